// Frames through every route of the effect pass, on the built-in clip, as a
// host drives them: the context contract after every call, the host's
// framebuffer receiving the picture, and the failure answer of a frame
// without input.
#include <algorithm>
#include <cstdlib>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

namespace {

struct RouteCase {
  const char* name;
  int width, height;
  float renderScale;  // option index
  float scope;        // 0 full frame, 1 person
  float edgeSmooth;
  float inertia;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class FrameRoutesTest : public PluginHostTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(FrameRoutesTest, ContractHoldsAndTheHostReceivesThePicture) {
  const RouteCase& c = GetParam();
  FFInstanceID instance = MakeInstance(c.width, c.height);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(host_->SetParameter(instance, 24, c.renderScale), ffgl::kSuccess);
  ASSERT_EQ(host_->SetParameter(instance, 21, c.scope), ffgl::kSuccess);
  ASSERT_EQ(host_->SetParameter(instance, 19, c.edgeSmooth), ffgl::kSuccess);
  ASSERT_EQ(host_->SetParameter(instance, 20, c.inertia), ffgl::kSuccess);

  // The picture sits in a larger texture, as many hosts hand it over.
  const int hw = c.width + 24, hh = c.height + 8;
  auto input = qelhost::InputTexture::Create(c.width, c.height, hw, hh);
  ASSERT_TRUE(input);
  qelhost::DemoClip clip(qelhost::ClipVariant::kDark);
  framebuffer_->SetClearColour(1.0f, 0.0f, 1.0f, 1.0f);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(input->Upload(clip.Render(frame, c.width, c.height)));
    EXPECT_EQ(host_->SetTime(instance, frame / 30.0), ffgl::kSuccess);
    EXPECT_EQ(host_->SetBeatInfo(instance, 120.0f, 0.1f * frame), ffgl::kSuccess);
    ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
  }
  // Every pixel was written (no magenta clear colour left, no input padding
  // sampled), and the dark clip keeps its opaque alpha.
  const qelhost::Image out = framebuffer_->ReadPixels();
  int cleared = 0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const std::uint8_t* p = out.Pixel(x, y);
      if (p[0] > 200 && p[1] < 40 && p[2] > 200) ++cleared;
    }
  EXPECT_EQ(cleared, 0) << c.name;
  EXPECT_EQ(out.Pixel(out.width / 2, out.height / 2)[3], 255) << c.name;
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, FrameRoutesTest,
    ::testing::Values(RouteCase{"direct", 96, 54, 1, 0, 0.8f, 1},
                      RouteCase{"reduced75", 96, 54, 2, 0, 0.8f, 1},
                      RouteCase{"reduced50min16", 20, 20, 3, 0, 0.8f, 1},
                      RouteCase{"stabilisedPerson", 96, 54, 0, 1, 0.8f, 1},
                      RouteCase{"personReduced", 96, 54, 3, 1, 0.8f, 0},
                      RouteCase{"personNoSmoothing", 64, 64, 0, 1, 0.0f, 2},
                      RouteCase{"largeOutputInertiaPass", 2048, 2048, 1, 0, 0.8f, 1}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// Output stretched from a reduced image stays close to the input picture.
TEST_F(PluginHostTest, ReducedScaleStretchesTheEffectOverTheViewport) {
  const int w = 64, h = 36;
  FFInstanceID instance = MakeInstance(w, h);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(host_->SetParameter(instance, 24, 2.0f), ffgl::kSuccess);  // 75%
  auto input = qelhost::InputTexture::Create(w, h);
  ASSERT_TRUE(input);
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 4);  // smooth ramps survive the 75% round trip
      p[1] = static_cast<std::uint8_t>(y * 7);
      p[2] = 90;
      p[3] = 255;
    }
  ASSERT_TRUE(input->Upload(picture));
  ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
  const qelhost::Image out = framebuffer_->ReadPixels();
  int worst = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(out.Pixel(x, y)[k] - picture.Pixel(x, y)[k]));
  EXPECT_LE(worst, 8);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

}  // namespace
