// The host's frame records, input textures and read-back, checked with an
// in-process fake plugin that copies the picture of its input to the host's
// framebuffer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

#include "host_fixture.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

// Sends frames through the plugin host to an in-process plugin and checks both ends of the trip.
// FakePlugMain notes the record's contents in g_seen, then blits input 0 into the host
// framebuffer, so a test can compare the record through g_seen and the picture through ReadPixels.
// The tests share g_seen, and a process call that carries a record overwrites it, so it has to be
// read before the next such call.
struct SeenFrame {
  FFUInt32 numInputTextures = 0;
  bool arrayIsNull = false;
  bool firstIsNull = false;
  FFGLTextureStruct first{};
  GLuint hostFbo = 0;
};
SeenFrame g_seen;
// Only the address is used, as a non-null instance handle; the value is never read.
int g_instance = 0;

// Copies the Width x Height picture at the bottom left of input 0 into the
// host framebuffer, restoring what it binds.
void CopyInputToHost(const ProcessOpenGLStruct& record) {
  // The order matters: the array pointer is tested before its first entry is read. Returning here
  // leaves the host framebuffer as the host cleared it.
  if (record.numInputTextures < 1 || !record.inputTextures || !record.inputTextures[0]) return;
  const FFGLTextureStruct& in = *record.inputTextures[0];
  GLint previousRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in.Handle, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.HostFBO);
  // Width and Height give the picture, not the allocation, so a 37 x 23 picture in a 64 x 32
  // texture is copied without its padding.
  const auto w = static_cast<GLint>(in.Width), h = static_cast<GLint>(in.Height);
  // Equal source and destination rectangles mean no scaling and no flip, which the byte-for-byte
  // comparison of the round trip relies on.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  glDeleteFramebuffers(1, &fbo);
}

// Codes without a branch of their own fall through to success, so the host's other calls pass. A
// null record fails before g_seen is touched.
FFMixed FF_CALL FakePlugMain(FFUInt32 code, FFMixed input, FFInstanceID) {
  if (code == ffgl::kInstantiateGL) return qelhost::MixedPointer(&g_instance);
  if (code == ffgl::kProcessOpenGL) {
    const auto* record = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
    if (!record) return qelhost::MixedUInt(ffgl::kFail);
    // Starting from a fresh value keeps fields of an earlier frame from passing for this one's
    // when the input is null.
    g_seen = SeenFrame{};
    g_seen.numInputTextures = record->numInputTextures;
    g_seen.arrayIsNull = record->inputTextures == nullptr;
    // True only for an existing array whose first entry is null; a null array gives false here and
    // is reported by arrayIsNull alone.
    g_seen.firstIsNull = !g_seen.arrayIsNull && record->numInputTextures > 0 && !record->inputTextures[0];
    if (!g_seen.arrayIsNull && !g_seen.firstIsNull && record->numInputTextures > 0) {
      // Copied by value because the tests look at it after the process call has returned.
      g_seen.first = *record->inputTextures[0];
    }
    g_seen.hostFbo = record->HostFBO;
    CopyInputToHost(*record);
  }
  return qelhost::MixedUInt(ffgl::kSuccess);
}

// A picture whose every pixel differs from its neighbours, premultiplied.
qelhost::Image Gradient(int w, int h) {
  qelhost::Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = image.Pixel(x, y);
      // Alpha is written first because the colour lines below take their limit from it.
      p[3] = static_cast<std::uint8_t>(128 + (x + y) % 128);
      // The remainder by alpha + 1 keeps colour at or below alpha: at (30, 0) alpha is 158 and red
      // is 210 % 159 = 51.
      p[0] = static_cast<std::uint8_t>((x * 7) % (p[3] + 1));
      p[1] = static_cast<std::uint8_t>((y * 11) % (p[3] + 1));
      p[2] = static_cast<std::uint8_t>((x * y) % (p[3] + 1));
    }
  }
  return image;
}

class Frames : public FakePluginTest {
 protected:
  void SetUp() override { Start(&FakePlugMain, kWidth, kHeight); }

  static constexpr int kWidth = 37, kHeight = 23;  // odd sizes: no accidental row alignment
};

TEST_F(Frames, PaddedInputRoundTripsThroughTheRecordAndReadBack) {
  std::string error;
  // The allocation is larger than the picture in both directions, so mixing up the picture and
  // hardware sizes in the record would show.
  auto input = qelhost::InputTexture::Create(kWidth, kHeight, 64, 32, &error);
  ASSERT_TRUE(input) << error;
  const qelhost::Image picture = Gradient(kWidth, kHeight);
  ASSERT_TRUE(input->Upload(picture));
  // Gradient's alpha stays below 255 at this size, so any pixel left at this opaque green fails
  // the comparison.
  target_->SetClearColour(0.f, 1.f, 0.f, 1.f);

  ASSERT_EQ(host_->ProcessFrame(instance_, *target_, input.get()), ffgl::kSuccess);
  EXPECT_TRUE(host_->ContractViolations().empty()) << host_->ViolationReport();
  EXPECT_EQ(g_seen.numInputTextures, 1u);
  EXPECT_EQ(g_seen.first.Width, static_cast<FFUInt32>(kWidth));
  EXPECT_EQ(g_seen.first.Height, static_cast<FFUInt32>(kHeight));
  EXPECT_EQ(g_seen.first.HardwareWidth, 64u);
  EXPECT_EQ(g_seen.first.HardwareHeight, 32u);
  EXPECT_EQ(g_seen.first.Handle, input->Handle());
  EXPECT_EQ(g_seen.hostFbo, target_->Framebuffer());

  const qelhost::Image out = target_->ReadPixels();
  ASSERT_EQ(out.width, kWidth);
  ASSERT_EQ(out.height, kHeight);
  EXPECT_EQ(out.rgba, picture.rgba);  // same bytes, same (bottom-up) row order

  // The picture sits at the bottom left of the allocation; the rest is padding.
  std::vector<std::uint8_t> texels(64 * 32 * 4);
  // The texture itself is read because the blit leaves the padding out of the framebuffer.
  glBindTexture(GL_TEXTURE_2D, input->Handle());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // The row stride is the allocation's 64 texels, not the picture's 37: texel (5, 7) starts at
  // byte (7 * 64 + 5) * 4 = 1812.
  auto texel = [&](int x, int y) { return &texels[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
  EXPECT_EQ(std::vector<std::uint8_t>(texel(5, 7), texel(5, 7) + 4),
            std::vector<std::uint8_t>(picture.Pixel(5, 7), picture.Pixel(5, 7) + 4));
  // The first texel right of the picture, the first above it, and the far corner of the
  // allocation.
  for (auto [x, y] : {std::pair{kWidth, 0}, std::pair{0, kHeight}, std::pair{63, 31}}) {
    EXPECT_EQ(std::vector<std::uint8_t>(texel(x, y), texel(x, y) + 4),
              std::vector<std::uint8_t>(qelhost::InputTexture::kDefaultPadding.begin(),
                                        qelhost::InputTexture::kDefaultPadding.end()))
        << "texel " << x << "," << y;
  }
}

TEST_F(Frames, ClearColourShowsWhereThePluginDrewNothing) {
  target_->SetClearColour(1.f, 0.f, 1.f, 1.f);
  // With a null input the plugin draws nothing, so only the clear remains.
  ASSERT_EQ(host_->ProcessFrame(instance_, *target_, nullptr), ffgl::kSuccess);
  const qelhost::Image out = target_->ReadPixels();
  const std::uint8_t* p = out.Pixel(kWidth - 1, kHeight - 1);
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST_F(Frames, MissingInputsReachThePluginAsHostsSendThem) {
  // A null input pointer in a one-entry array.
  ASSERT_EQ(host_->ProcessFrame(instance_, *target_, nullptr), ffgl::kSuccess);
  EXPECT_EQ(g_seen.numInputTextures, 1u);
  EXPECT_FALSE(g_seen.arrayIsNull);
  EXPECT_TRUE(g_seen.firstIsNull);
  // No inputs at all.
  ASSERT_EQ(host_->Process(instance_, {}, target_->Framebuffer()), ffgl::kSuccess);
  EXPECT_EQ(g_seen.numInputTextures, 0u);
  EXPECT_TRUE(g_seen.arrayIsNull);
  // No record.
  EXPECT_EQ(host_->Process(instance_, nullptr), ffgl::kFail);
  // The refused null record returns kFail yet must not count as a contract violation.
  EXPECT_TRUE(host_->ContractViolations().empty()) << host_->ViolationReport();
}

TEST(InputTexture, RejectsAnAllocationSmallerThanThePicture) {
  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  EXPECT_FALSE(qelhost::InputTexture::Create(32, 32, 16, 32, &error));
  // A zero picture size is refused, while a zero allocation size is valid and means the picture's
  // own size, as the 8 x 8 case below shows.
  EXPECT_FALSE(qelhost::InputTexture::Create(0, 8, 0, 0, &error));
  auto input = qelhost::InputTexture::Create(8, 8, 0, 0, &error);
  ASSERT_TRUE(input) << error;
  EXPECT_EQ(input->Record().HardwareWidth, 8u);
  EXPECT_FALSE(input->Upload(qelhost::Image(8, 9)));  // wrong picture size
}

}  // namespace
