// Reference pictures of every route of the frame pipeline: the plugin's
// output on the built-in keyed clip is compared with PNGs captured earlier
// (tests/data/golden/routes). A change to a pass that is meant to keep the
// pictures must pass this unchanged; a change that is meant to alter them
// regenerates the references and says so:
//
//   scripts/update-goldens.sh            (or QEL_GOLDEN_UPDATE=1 on this test)
//
// The effect clock must follow the host's time (FX_DEMO_CLOCK, read once per
// process) for the pictures to be a pure function of the frames; the ctest
// entry GoldenRoutes.WithDemoClock sets it, and the test skips without it.
// The host waits for the GPU after every frame (glFinish) so that the blob
// read-back is collected on the same frame in every run.
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"
#include "qelhost/png_raw.h"

namespace {

constexpr int kWidth = 160, kHeight = 90;
constexpr int kFrames = 8;
constexpr int kCapturedFrames[] = {3, 7};

// Parameter indices of the plugin's table.
constexpr FFUInt32 kStyle = 4, kFill = 5, kSize = 6, kVolume3D = 12;
constexpr FFUInt32 kStudio3D = 14, kInertia = 20, kScope = 21, kRenderScale = 24;

struct GoldenRoute {
  const char* name;
  std::vector<std::pair<FFUInt32, float>> settings;
  int tolerance;  // largest difference per byte allowed, in 1/255
};

void PrintTo(const GoldenRoute& c, std::ostream* os) { *os << c.name; }

std::string GoldenPath(const std::string& route, int frame) {
  return std::string(QEL_GOLDEN_DIR) + "/routes/" + route + "_f" + std::to_string(frame) + ".png";
}

class GoldenRoutesTest : public PluginHostTest, public ::testing::WithParamInterface<GoldenRoute> {};

TEST_P(GoldenRoutesTest, OutputMatchesTheReferencePictures) {
  if (!std::getenv("FX_DEMO_CLOCK")) GTEST_SKIP() << "needs FX_DEMO_CLOCK (run GoldenRoutes.WithDemoClock)";
  const GoldenRoute& route = GetParam();
  FFInstanceID instance = MakeInstance(kWidth, kHeight);
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(host_->SetParameter(instance, kRenderScale, 1.0f),
            ffgl::kSuccess);  // "Full" unless the route says
  for (auto [index, value] : route.settings)
    ASSERT_EQ(host_->SetParameter(instance, index, value), ffgl::kSuccess);

  auto input = qelhost::InputTexture::Create(kWidth, kHeight);
  ASSERT_TRUE(input);
  qelhost::DemoClip clip(qelhost::ClipVariant::kKeyed);
  const int* captured = std::begin(kCapturedFrames);
  for (int frame = 0; frame < kFrames; ++frame) {
    ASSERT_TRUE(input->Upload(clip.Render(frame, kWidth, kHeight)));
    ASSERT_EQ(host_->SetTime(instance, frame / 30.0), ffgl::kSuccess);
    ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
    glFinish();
    if (captured == std::end(kCapturedFrames) || frame != *captured) continue;
    ++captured;

    const qelhost::Image out = framebuffer_->ReadPixels();
    const std::string path = GoldenPath(route.name, frame);
    std::string error;
    if (Updating()) {
      ASSERT_TRUE(qelhost::WriteRawPng(path, out, &error)) << error;
      continue;
    }
    const auto golden = qelhost::ReadRawPng(path, &error);
    ASSERT_TRUE(golden) << error << " (scripts/update-goldens.sh writes the reference pictures)";
    ASSERT_EQ(golden->width, out.width);
    ASSERT_EQ(golden->height, out.height);
    int worst = 0;
    long differing = 0;
    std::string where;  // the first few pixels beyond the tolerance
    for (std::size_t i = 0; i < out.rgba.size(); ++i) {
      const int d = std::abs(static_cast<int>(out.rgba[i]) - static_cast<int>(golden->rgba[i]));
      worst = std::max(worst, d);
      if (d <= route.tolerance) continue;
      if (++differing <= 5) {
        const std::size_t pixel = i / 4;
        where += " (" + std::to_string(pixel % kWidth) + ", " + std::to_string(pixel / kWidth) +
                 ") channel " + std::to_string(i % 4) + " by " + std::to_string(d) + ";";
      }
    }
    EXPECT_EQ(differing, 0) << route.name << " frame " << frame << ": " << differing
                            << " bytes beyond the tolerance, largest difference " << worst
                            << "/255; first at (x, y from the bottom):" << where;
  }
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Routes, GoldenRoutesTest,
                         ::testing::Values(GoldenRoute{"direct", {}, 0},
                                           GoldenRoute{"scale50", {{kRenderScale, 3.0f}}, 0},
                                           GoldenRoute{"person", {{kScope, 1.0f}}, 0},
                                           GoldenRoute{"studio3d", {{kStudio3D, 1.0f}}, 0},
                                           GoldenRoute{"inertia0", {{kInertia, 0.0f}}, 0},
                                           GoldenRoute{"inertia2", {{kInertia, 2.0f}}, 0},
                                           GoldenRoute{"relief", {{kScope, 1.0f}, {kVolume3D, 1.0f}}, 0},
                                           GoldenRoute{"marks", {{kStyle, 1.0f}, {kFill, 3.0f}, {kSize, 1.6f}}, 0}),
                         [](const ::testing::TestParamInfo<GoldenRoute>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
