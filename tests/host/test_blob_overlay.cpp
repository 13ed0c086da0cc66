// The Blobs overlay as a host sees it, through plugMain: the effect shader
// compiles on the driver, the picture comes back untouched where the overlay
// has nothing to draw or is mixed out.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host_fixture.h"

namespace {

class BlobOverlayHost : public PluginHostTest {
 protected:
  static constexpr int kWidth = 160, kHeight = 90;

  void SetUp() override {
    PluginHostTest::SetUp();
    if (HasFatalFailure()) return;
    // Instantiation compiles the assembled effect source: it fails on a
    // shader the driver rejects.
    instance_ = MakeInstance(kWidth, kHeight);
    ASSERT_NE(instance_, nullptr);
    // A padded allocation, as many hosts hand pictures over (maxUV < 1).
    input_ = qelhost::InputTexture::Create(kWidth, kHeight, kWidth + 32, kHeight + 6);
    ASSERT_TRUE(input_);
  }

  void Set(const std::string& name, float value) {
    for (FFUInt32 i = 0; i < host_->NumParameters(); ++i) {
      if (host_->ParameterName(i) == name) {
        ASSERT_EQ(host_->SetParameter(instance_, i, value), ffgl::kSuccess) << name;
        return;
      }
    }
    FAIL() << "no parameter " << name;
  }

  // Sends the picture for `frames` frames at 30 frames per second and
  // returns the last output.
  qelhost::Image Run(const qelhost::Image& picture, int frames) {
    EXPECT_TRUE(input_->Upload(picture));
    for (int frame = 0; frame < frames; ++frame) {
      EXPECT_EQ(host_->SetTime(instance_, (frameClock_++) / 30.0), ffgl::kSuccess);
      EXPECT_EQ(host_->ProcessFrame(instance_, *framebuffer_, input_.get()), ffgl::kSuccess);
    }
    return framebuffer_->ReadPixels();
  }

  FFInstanceID instance_ = nullptr;
  std::unique_ptr<qelhost::InputTexture> input_;
  int frameClock_ = 0;
};

// Largest difference of any channel of any pixel.
int MaxDifference(const qelhost::Image& a, const qelhost::Image& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i])));
  return worst;
}

// A keyed picture with nothing bright: transparent on the left, a half
// transparent band, opaque on the right, colours varying over the picture.
qelhost::Image DimKeyedPicture(int w, int h) {
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const int a = x < w / 4 ? 0 : (x < w / 2 ? 128 : 255);
      p[0] = static_cast<std::uint8_t>(a * (40 + y) / 255);
      p[1] = static_cast<std::uint8_t>(a * (20 + x / 2) / 255);
      p[2] = static_cast<std::uint8_t>(a * 60 / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  return picture;
}

// An opaque black picture with a white disk of radius `radius` pixels.
qelhost::Image BrightDisk(int w, int h, float cx, float cy, float radius) {
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const bool in = std::hypot(x + 0.5f - cx, y + 0.5f - cy) < radius;
      p[0] = p[1] = p[2] = in ? 255 : 0;
      p[3] = 255;
    }
  return picture;
}

// With nothing to detect the overlay draws nothing, and the finish gives the
// input back at every alpha, with the default settings (Mix 1).
TEST_F(BlobOverlayHost, NothingDetectedGivesTheInputBack) {
  const qelhost::Image picture = DimKeyedPicture(kWidth, kHeight);
  const qelhost::Image out = Run(picture, 4);
  EXPECT_LE(MaxDifference(out, picture), 1);
}

// Mix 0 gives the input back even where blobs are found and drawn.
TEST_F(BlobOverlayHost, MixZeroGivesTheInputBackOverBlobs) {
  Set("Mix", 0.0f);
  Set("Volume_3D", 1.0f);
  const qelhost::Image picture = BrightDisk(kWidth, kHeight, 80.0f, 45.0f, 12.0f);
  const qelhost::Image out = Run(picture, 6);
  EXPECT_LE(MaxDifference(out, picture), 1);
}

}  // namespace
