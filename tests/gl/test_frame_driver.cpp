// The frame driver on real GL, driven through the SDK's process call with a
// probe effect whose body shows what the effect pass sees: routes and the
// resolution they give, the stabilised input, the shared texture pool and
// the warm-up of the analysis pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/fx_base.h"
#include "instance_fixture.h"
#include "pipeline/targets.h"

namespace {

using gltest::Pixel;

// An effect with the framework's parameter block and a body chosen by the test.
class ProbeEffect : public gltest::Probe<FXBase> {
 public:
  explicit ProbeEffect(const std::string& body) { SetupEffect(body, false, 0, 2); }
  using FXBase::AnalysisFieldHeight;
  using FXBase::MaskField;
};

constexpr char kShowResolution[] =
    "void main() { fragColor = vec4( resolution / 255.0, beatClock / 16.0, 1.0 ); }\n";
constexpr char kShowInput[] = "void main() { fragColor = srcPM( i_uv / maxUV ); }\n";
constexpr char kShowBodyField[] = "void main() { fragColor = texture( physField, i_uv / maxUV ); }\n";

class FrameDriverTest : public gltest::InstanceTest<ProbeEffect> {
 protected:
  // A flat input picture of one premultiplied colour.
  GLuint MakeInput(int width, int height, Pixel colour) {
    return InstanceTest::MakeInput(width, height,
                                   std::vector<Pixel>(static_cast<std::size_t>(width * height), colour));
  }

  // One frame into the host target, as a host calls it: its framebuffer bound, viewport set.
  FFResult Frame(ProbeEffect& effect, GLuint input, int width, int height, double time) {
    BindHost();
    const FFResult result = Process(effect, input, width, height, time);
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(static_cast<GLuint>(draw), host_.GetFBO());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return result;
  }
};

TEST_F(FrameDriverTest, EachRouteShowsTheEffectTheSizeItRendersAt) {
  MakeHostTarget(64, 36);
  const GLuint input = MakeInput(64, 36, {0.5f, 0.5f, 0.5f, 1.0f});
  auto effect = Instantiate(kShowResolution);
  const struct {
    float option;
    float w, h;
  } routes[] = {{1, 64, 36}, {2, 48, 27}, {3, 32, 18}, {0, 64, 36}};
  for (const auto& r : routes) {
    effect->Set("Render_Scale", r.option);
    ASSERT_EQ(Frame(*effect, input, 64, 36, 1.0), ffgl::kSuccess);
    for (auto [x, y] : {std::pair{0, 0}, {63, 35}, {31, 17}}) {
      const Pixel p = ReadHost(x, y);
      EXPECT_NEAR(p[0], r.w / 255.0f, 0.4f / 255) << "option " << r.option;
      EXPECT_NEAR(p[1], r.h / 255.0f, 0.4f / 255) << "option " << r.option;
    }
  }
  // The reduced image lives in the pool only while it is used.
  EXPECT_FALSE(fxpipe::PoolEntries().empty());
  effect->DeInitGL();
  EXPECT_TRUE(fxpipe::PoolEntries().empty());
}

TEST_F(FrameDriverTest, BeatClockCountsBarsAcrossFrames) {
  MakeHostTarget(16, 16);
  const GLuint input = MakeInput(16, 16, {0, 0, 0, 1});
  auto effect = Instantiate(kShowResolution);
  const struct {
    float phase;
    float clock;
  } beats[] = {{0.5f, 0.5f}, {0.95f, 0.95f}, {0.02f, 1.02f}, {0.6f, 1.6f}, {0.2f, 1.2f}};
  for (const auto& b : beats) {
    effect->SetBeatInfo(120.0f, b.phase);
    ASSERT_EQ(Frame(*effect, input, 16, 16, 0.0), ffgl::kSuccess);
    EXPECT_NEAR(ReadHost(8, 8)[2] * 16.0f, b.clock, 1e-4f) << b.phase;
  }
  effect->DeInitGL();
}

// The effect reads the stabilised input when the stabiliser ran: a small
// alpha change moves only amin of the way (0.28 at 60 fps with Edge_Smooth 0.8).
TEST_F(FrameDriverTest, EffectSamplesTheStabilisedInputOnThePerson) {
  MakeHostTarget(32, 32);
  const float before = 102.0f / 255, after = 117.0f / 255;  // exact in 8 bits; a change below 0.1
  const GLuint steady = MakeInput(32, 32, {before, before, before, before});
  const GLuint flicker = MakeInput(32, 32, {after, after, after, after});
  for (float scope : {0.0f, 1.0f}) {
    auto effect = Instantiate(kShowInput);
    effect->Set("Scope", scope);
    double t = 1.0;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Frame(*effect, steady, 32, 32, t += 1.0 / 60), ffgl::kSuccess);
    ASSERT_EQ(Frame(*effect, flicker, 32, 32, t += 1.0 / 60), ffgl::kSuccess);
    const float alpha = ReadHost(16, 16)[3];
    if (scope < 0.5f)
      EXPECT_NEAR(alpha, after, 1.5f / 255) << "full frame: the host input as it is";
    else
      EXPECT_NEAR(alpha, before + 0.28f * (after - before), 1.5f / 255) << "person: the settled matte";
    effect->DeInitGL();
  }
}

TEST_F(FrameDriverTest, AnalysisPairsWarmUpAfterAllocationAndAfterCleanUp) {
  MakeHostTarget(48, 27);
  const GLuint input = MakeInput(48, 27, {0.2f, 0.2f, 0.2f, 1.0f});
  auto effect = Instantiate(kShowInput);
  ASSERT_EQ(Frame(*effect, input, 48, 27, 0.0), ffgl::kSuccess);
  EXPECT_EQ(effect->AnalysisFieldHeight(), 270);
  EXPECT_EQ(effect->MaskField().Warmup(), 1);
  ASSERT_EQ(Frame(*effect, input, 48, 27, 0.1), ffgl::kSuccess);
  EXPECT_EQ(effect->MaskField().Warmup(), 0);

  // A resize of the same aspect keeps the set; another aspect reallocates it.
  effect->SetViewport({0, 0, 96, 54});
  ASSERT_EQ(Frame(*effect, input, 48, 27, 0.2), ffgl::kSuccess);
  EXPECT_EQ(effect->MaskField().Warmup(), 0);
  effect->SetViewport({0, 0, 48, 48});
  ASSERT_EQ(Frame(*effect, input, 48, 27, 0.3), ffgl::kSuccess);
  EXPECT_EQ(effect->AnalysisFieldHeight(), 480);
  EXPECT_EQ(effect->MaskField().Warmup(), 1);

  // GL clean-up forgets every target; the next initialisation starts again.
  effect->DeInitGL();
  EXPECT_EQ(effect->AnalysisFieldHeight(), 0);
  ASSERT_EQ(effect->InitGL({0, 0, 48, 27}), ffgl::kSuccess);
  ASSERT_EQ(Frame(*effect, input, 48, 27, 0.4), ffgl::kSuccess);
  EXPECT_EQ(effect->AnalysisFieldHeight(), 270);
  EXPECT_EQ(effect->MaskField().Warmup(), 1);
  effect->DeInitGL();
}

TEST_F(FrameDriverTest, FrameWithoutInputFailsBeforeAnyGLWork) {
  MakeHostTarget(16, 16);
  auto effect = Instantiate(kShowInput);
  ProcessOpenGLStruct none{0, nullptr, host_.GetFBO()};
  FFGLTextureStruct* nullInput[] = {nullptr};
  ProcessOpenGLStruct absent{1, nullInput, host_.GetFBO()};
  EXPECT_EQ(effect->ProcessOpenGL(none), ffgl::kFail);
  EXPECT_EQ(effect->ProcessOpenGL(absent), ffgl::kFail);
  EXPECT_EQ(effect->AnalysisFieldHeight(), 0);  // nothing was allocated
  effect->DeInitGL();
}

// A non-finite Inertia that reaches the store (the host cannot send one) is
// 0 to the physics: the body field goes on exactly as after a frame at 0,
// instead of carrying NaN from frame to frame.
TEST_F(FrameDriverTest, NonFiniteInertiaDrivesThePhysicsLikeZero) {
  constexpr int kW = 64, kH = 16;  // a wide output keeps the analysis field at 120 rows
  MakeHostTarget(kW, kH);
  // A bright disk that moves right, one input per frame.
  std::vector<GLuint> inputs;
  for (int n = 0; n < 7; ++n) {
    std::vector<Pixel> texels(static_cast<std::size_t>(kW * kH), Pixel{0.0f, 0.0f, 0.0f, 0.0f});
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (std::hypot(x - (14.0 + 3.0 * n), y - 8.0) < 6.0)
          texels[static_cast<std::size_t>(y * kW + x)] = {0.9f, 0.9f, 0.9f, 1.0f};
    inputs.push_back(InstanceTest::MakeInput(kW, kH, texels));
  }
  auto run = [&](float inertiaAtFrame3) {
    auto effect = Instantiate(kShowBodyField);
    effect->Set("Scope", 1.0f);
    std::vector<Pixel> field;
    for (int n = 0; n < 7; ++n) {
      effect->Store("Inertia", n == 3 ? inertiaAtFrame3 : 1.0f);
      EXPECT_EQ(Frame(*effect, inputs[static_cast<std::size_t>(n)], kW, kH, n / 30.0), ffgl::kSuccess);
    }
    for (int y = 0; y < kH; y += 2)
      for (int x = 0; x < kW; x += 2) field.push_back(ReadHost(x, y));
    effect->DeInitGL();
    return field;
  };
  const std::vector<Pixel> atZero = run(0.0f);
  float moving = 0.0f;
  for (const Pixel& p : atZero) moving = std::max({moving, std::fabs(p[0]), std::fabs(p[2]), std::fabs(p[3])});
  EXPECT_GT(moving, 0.0f) << "the disk should move the body field";
  for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
    const std::vector<Pixel> field = run(value);
    int differing = 0;
    for (std::size_t i = 0; i < field.size(); ++i)
      if (field[i] != atZero[i]) ++differing;
    EXPECT_EQ(differing, 0) << "Inertia " << value << ": body field samples differ from a frame at 0";
  }
}

// A size the GL cannot allocate fails as a result, without an error left
// pending for the host.
TEST_F(FrameDriverTest, RenderTargetAboveTheGLLimitFailsWithoutAGLError) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ffglex::RenderTarget target;
  EXPECT_FALSE(target.Initialise(maxSize + 1, 16, GL_RGBA16F));
  EXPECT_FALSE(target.Initialise(16, maxSize + 1, GL_RGBA8));
  EXPECT_FALSE(target.Exists());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(target.Initialise(16, 16, GL_RGBA8));
  target.Release();
}

class TexturePoolTest : public FrameDriverTest {};

TEST_F(TexturePoolTest, HoldersShareAnEntryPerContextAndSize) {
  fxpipe::PoolEntry* a = nullptr;
  fxpipe::PoolEntry* b = nullptr;
  fxpipe::PoolEntry* c = nullptr;
  ASSERT_TRUE(fxpipe::PoolAcquire(a, 48, 27));
  ASSERT_TRUE(fxpipe::PoolAcquire(b, 48, 27));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->holders, 2);
  ASSERT_TRUE(fxpipe::PoolAcquire(c, 32, 18));
  EXPECT_NE(c, a);

  // Another context never gets an entry of this one, even at equal size.
  std::string error;
  auto other = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(other) << error;
  fxpipe::PoolEntry* d = nullptr;
  ASSERT_TRUE(fxpipe::PoolAcquire(d, 48, 27));
  EXPECT_NE(d, a);
  fxpipe::PoolRelease(d);
  ASSERT_TRUE(context_->MakeCurrent());

  // Switching size moves the holder; the last holder deletes the entry.
  ASSERT_TRUE(fxpipe::PoolAcquire(b, 32, 18));
  EXPECT_EQ(b, c);
  EXPECT_EQ(a->holders, 1);
  fxpipe::PoolRelease(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(fxpipe::PoolEntries().size(), 1u);
  fxpipe::PoolRelease(b);
  fxpipe::PoolRelease(c);
  fxpipe::PoolRelease(c);  // an empty holder: nothing happens
  EXPECT_TRUE(fxpipe::PoolEntries().empty());
}

TEST_F(TexturePoolTest, TwoInstancesAtOneReducedSizeShareTheirImage) {
  MakeHostTarget(40, 40);
  const GLuint input = MakeInput(40, 40, {0.3f, 0.3f, 0.3f, 1.0f});
  auto first = Instantiate(kShowInput);
  auto second = Instantiate(kShowInput);
  first->Set("Render_Scale", 3);
  second->Set("Render_Scale", 3);
  ASSERT_EQ(Frame(*first, input, 40, 40, 0.0), ffgl::kSuccess);
  ASSERT_EQ(Frame(*second, input, 40, 40, 0.0), ffgl::kSuccess);
  ASSERT_EQ(fxpipe::PoolEntries().size(), 1u);
  EXPECT_EQ(fxpipe::PoolEntries()[0]->holders, 2);
  first->DeInitGL();
  ASSERT_EQ(fxpipe::PoolEntries().size(), 1u);
  EXPECT_EQ(fxpipe::PoolEntries()[0]->holders, 1);
  ASSERT_EQ(Frame(*second, input, 40, 40, 0.1), ffgl::kSuccess);
  EXPECT_NEAR(ReadHost(20, 20)[0], 0.3f, 2.0f / 255);
  second->DeInitGL();
  EXPECT_TRUE(fxpipe::PoolEntries().empty());
}

}  // namespace
