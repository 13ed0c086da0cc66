// What a host may hand over besides the usual: values that are not numbers,
// string buffers it did not clear, viewports far taller than wide and input
// records that name no usable texture. The plugin answers each sensibly,
// leaves no GL error behind and carries on with the next good call.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

namespace {

using qelhost::MixedPointer;

// ---- Values that are not numbers ----

TEST_F(PluginHostTest, RangedParametersRefuseValuesThatAreNotFinite) {
  FFInstanceID instance = MakeInstance(32, 18);
  ASSERT_NE(instance, nullptr);
  const float kNotFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
  int ranged = 0;
  for (const auto& p : host_->DescribeParameters()) {
    if (p.type != ffgl::kTypeStandard) continue;
    ++ranged;
    for (float value : kNotFinite) {
      EXPECT_EQ(host_->SetParameter(instance, p.index, value), ffgl::kFail) << p.name << " " << value;
      EXPECT_EQ(host_->GetParameter(instance, p.index), p.defaultValue) << p.name << " " << value;
    }
  }
  EXPECT_EQ(ranged, 17);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// One frame's Inertia of NaN used to leave NaN in the spring field, which
// fed on itself long after the default came back.
TEST_F(PluginHostTest, ANonFiniteInertiaForOneFrameLeavesNoTrace) {
  constexpr int kW = 64, kH = 36, kFrames = 8;
  const FFUInt32 inertia = ParameterIndex("Inertia");
  const FFUInt32 scope = ParameterIndex("Scope");
  const FFUInt32 mix = ParameterIndex("Mix");
  const qelhost::DemoClip clip;
  auto render = [&](bool sendNaN) {
    FFInstanceID instance = MakeInstance(kW, kH);
    EXPECT_NE(instance, nullptr);
    auto input = qelhost::InputTexture::Create(kW, kH);
    // The body rides with inertia on the person; Mix 0 shows the displaced
    // input alone, without the overlay of blobs.
    host_->SetParameter(instance, scope, 1.0f);
    host_->SetParameter(instance, mix, 0.0f);
    for (int n = 0; n < kFrames; ++n) {
      if (sendNaN && n == 3) host_->SetParameter(instance, inertia, std::numeric_limits<float>::quiet_NaN());
      if (sendNaN && n == 4) host_->SetParameter(instance, inertia, 1.0f);
      input->Upload(clip.Render(n, kW, kH));
      host_->SetTime(instance, n / qelhost::DemoClip::kFramesPerSecond);
      EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
    }
    qelhost::Image out = framebuffer_->ReadPixels();
    host_->Deinstantiate(instance);
    return out;
  };
  const qelhost::Image clean = render(false);
  const qelhost::Image touched = render(true);
  EXPECT_EQ(MaxDifference(clean, touched), 0);
}

// ---- Strings into the host's buffers ----

TEST_F(PluginHostTest, StringAnswersEndWithinTheHostsBufferAndWriteNothingPastIt) {
  FFInstanceID instance = MakeInstance(16, 16);
  ASSERT_NE(instance, nullptr);
  const struct {
    FFUInt32 code;
    FFUInt32 index;
    bool fromInstance;
    FFUInt32 maxToWrite;
    const char* text;  // expected, followed by its nul; null: the call fails
  } cases[] = {
      {ffgl::kGetParameterDisplayName, 24, false, 32, "Render Scale"},
      {ffgl::kGetParameterDisplayName, 24, true, 32, "Render Scale"},
      {ffgl::kGetParameterDisplayName, 24, false, 13, "Render Scale"},
      {ffgl::kGetParameterDisplayName, 24, false, 12, "Render Scal"},
      {ffgl::kGetParameterDisplayName, 24, false, 6, "Rende"},
      {ffgl::kGetParameterDisplayName, 24, false, 1, ""},
      {ffgl::kGetParameterDisplayName, 24, false, 0, nullptr},
      {ffgl::kGetParameterDisplayName, 25, false, 32, nullptr},
      {ffgl::kGetParameterGroup, 0, false, 32, ""},
      {ffgl::kGetParameterGroup, 24, false, 1, ""},
      {ffgl::kGetParameterGroup, 24, false, 0, nullptr},
      {ffgl::kGetParameterGroup, 25, false, 32, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qelhost::CodeName(c.code) + " index " + std::to_string(c.index) + " max " +
                 std::to_string(c.maxToWrite));
    std::array<char, 40> buffer;
    buffer.fill('X');  // a host's uncleared buffer
    GetParameterStringStruct record{};
    record.parameterNumber = c.index;
    record.buffer.address = buffer.data();
    record.buffer.maxToWrite = c.maxToWrite;
    const FFMixed answer = host_->Call(c.code, MixedPointer(&record), c.fromInstance ? instance : nullptr);
    if (!c.text) {
      EXPECT_EQ(answer.UIntValue, ffgl::kFail);
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char ch) { return ch == 'X'; }));
      continue;
    }
    EXPECT_EQ(answer.UIntValue, ffgl::kSuccess);
    const std::size_t length = std::strlen(c.text);
    EXPECT_EQ(std::string(buffer.data(), length), c.text);
    EXPECT_EQ(buffer[length], '\0');
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(c.maxToWrite), buffer.end(),
                            [](char ch) { return ch == 'X'; }))
        << "written past maxToWrite";
  }
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// ---- Frames the host hands over oddly ----

enum class InputKind { kGood, kDeletedName, kNeverMadeName, kTexture3D, kHardwareAboveLimit };

struct OddFrameCase {
  const char* name;
  int width, height;  // host viewport
  InputKind input;
  bool renders;  // else the frame fails and the framebuffer keeps the host's colour
};

void PrintTo(const OddFrameCase& c, std::ostream* os) { *os << c.name; }

class OddFrameTest : public PluginHostTest, public ::testing::WithParamInterface<OddFrameCase> {};

// The frame answers as the case says, leaves no GL error behind (the fixture
// checks the contract after every call), draws nothing when it fails, and a
// good frame after it renders as usual.
TEST_P(OddFrameTest, AnswersLeavesNoGLErrorAndTheNextGoodFrameRenders) {
  const OddFrameCase& c = GetParam();
  FFInstanceID instance = MakeInstance(c.width, c.height);
  ASSERT_NE(instance, nullptr);
  // Scope "Person": the stabiliser reads the input at its allocated size too.
  ASSERT_EQ(host_->SetParameter(instance, ParameterIndex("Scope"), 1.0f), ffgl::kSuccess);

  auto good = qelhost::InputTexture::Create(c.width, c.height);
  ASSERT_TRUE(good);
  const qelhost::DemoClip clip(qelhost::ClipVariant::kDark);
  ASSERT_TRUE(good->Upload(clip.Render(0, c.width, c.height)));

  GLint maxTextureSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  FFGLTextureStruct record = good->Record();
  GLuint made = 0;
  switch (c.input) {
    case InputKind::kGood:
      break;
    case InputKind::kDeletedName:
      glGenTextures(1, &made);
      glBindTexture(GL_TEXTURE_2D, made);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDeleteTextures(1, &made);
      record.Handle = made;
      made = 0;
      break;
    case InputKind::kNeverMadeName:
      record.Handle = 0x7FFF0000u;
      break;
    case InputKind::kTexture3D: {
      glGenTextures(1, &made);
      glBindTexture(GL_TEXTURE_3D, made);
      glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, c.width, c.height, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_3D, 0);
      record.Handle = made;
      break;
    }
    case InputKind::kHardwareAboveLimit:
      record.HardwareWidth = static_cast<FFUInt32>(maxTextureSize) + 1;
      break;
  }
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  framebuffer_->SetClearColour(1.0f, 0.0f, 1.0f, 1.0f);
  auto countClearColour = [&] {
    const qelhost::Image out = framebuffer_->ReadPixels();
    int cleared = 0;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
      if (out.rgba[i] == 255 && out.rgba[i + 1] == 0 && out.rgba[i + 2] == 255) ++cleared;
    return cleared;
  };
  const FFGLTextureStruct* inputs[] = {&record};
  framebuffer_->Bind();
  framebuffer_->Clear();
  const FFUInt32 result = host_->Process(instance, inputs, framebuffer_->Framebuffer());
  EXPECT_EQ(result, c.renders ? ffgl::kSuccess : ffgl::kFail);
  EXPECT_TRUE(host_->ContractViolations().empty()) << host_->ViolationReport();
  host_->ClearContractViolations();
  if (result != ffgl::kSuccess) {
    EXPECT_EQ(countClearColour(), c.width * c.height) << "the frame drew";
  }

  for (int n = 1; n <= 2; ++n) {
    ASSERT_TRUE(good->Upload(clip.Render(n, c.width, c.height)));
    host_->SetTime(instance, n / qelhost::DemoClip::kFramesPerSecond);
    EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, good.get()), ffgl::kSuccess) << "good frame " << n;
  }
  EXPECT_EQ(countClearColour(), 0) << "the good frame left the host's colour";
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
  if (made) glDeleteTextures(1, &made);
}

INSTANTIATE_TEST_SUITE_P(
    HostRecords, OddFrameTest,
    ::testing::Values(OddFrameCase{"ledStrip16x1024", 16, 1024, InputKind::kGood, true},
                      OddFrameCase{"ledStrip8x2048", 8, 2048, InputKind::kGood, true},
                      OddFrameCase{"deletedTextureName", 48, 27, InputKind::kDeletedName, false},
                      OddFrameCase{"neverMadeTextureName", 48, 27, InputKind::kNeverMadeName, false},
                      OddFrameCase{"texture3D", 48, 27, InputKind::kTexture3D, false},
                      OddFrameCase{"hardwareWidthAboveGLLimit", 48, 27, InputKind::kHardwareAboveLimit, false}),
    [](const ::testing::TestParamInfo<OddFrameCase>& info) { return std::string(info.param.name); });

}  // namespace
