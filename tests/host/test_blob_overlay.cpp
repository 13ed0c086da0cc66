// The Blobs overlay as a host sees it, through plugMain: the effect shader
// compiles on the driver, a bright disk is found, circled and labelled, and
// the picture comes back untouched where the overlay has nothing to draw or
// is mixed out.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "../blob_label_reader.h"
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
    ASSERT_EQ(host_->SetParameter(instance_, ParameterIndex(name), value), ffgl::kSuccess) << name;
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
  const qelhost::Image picture = Disk(kWidth, kHeight, 80.0f, 45.0f, 12.0f);
  const qelhost::Image out = Run(picture, 6);
  EXPECT_LE(MaxDifference(out, picture), 1);
}

// A bright disk on black with the default settings: detected, tracked and,
// within two frames of appearing, circled at 0.5 * Size * the box's larger
// extent (the disk's diameter, to a detection cell) and labelled 001 above
// and to the right of the circle.
TEST_F(BlobOverlayHost, BrightDiskIsCircledAndLabelledWithinTwoFrames) {
  const float cx = 80.0f, cy = 45.0f, radius = 12.0f, size = 1.2f;
  const qelhost::Image picture = Disk(kWidth, kHeight, cx, cy, radius);
  const qelhost::Image out = Run(picture, 2);

  // Radial profile of whiteness outside the disk, leaving out the label's
  // quarter: its peak is the circle.
  float sums[80] = {}, counts[80] = {};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float d = std::hypot(dx, dy);
      if (d < radius + 0.5f || d >= 30.0f || (dx > 0 && dy > 0)) continue;
      const int bin = static_cast<int>(d * 4.0f) - static_cast<int>(radius * 4.0f);
      sums[bin] += White(out, x, y);
      counts[bin] += 1;
    }
  int peak = 0;
  for (int bin = 0; bin < 80; ++bin)
    if (counts[bin] > 0 && sums[bin] / counts[bin] > sums[peak] / std::max(counts[peak], 1.0f)) peak = bin;
  const float ringRadius = radius + (peak + 0.5f) / 4.0f;
  const float ringLevel = sums[peak] / counts[peak];
  EXPECT_NEAR(ringRadius, size * radius, 1.5f);
  EXPECT_GT(ringLevel, 0.1f) << "no outline after two frames";

  // The label: its strength is the brightest pixel of its area; its exact
  // place follows the detected box, so it is searched around c + 0.72 r.
  float onLevel = 0.0f;
  const float lx = cx + 0.72f * size * radius, ly = cy + 0.72f * size * radius;
  for (int y = static_cast<int>(ly) + 2; y < static_cast<int>(ly) + 12; ++y)
    for (int x = static_cast<int>(lx) + 1; x < static_cast<int>(lx) + 28; ++x) onLevel = std::max(onLevel, White(out, x, y));
  EXPECT_GT(onLevel, 0.1f) << "no label after two frames";
  const auto level = [&](int x, int y) { return White(out, x, y); };
  bool found = false;
  for (float oy = -2.5f; oy <= 2.5f && !found; oy += 0.05f)
    for (float ox = -2.5f; ox <= 2.5f && !found; ox += 0.05f)
      found = bloblabel::ReadLabel(level, lx + ox, ly + oy, onLevel, 0.02f) == "001";
  EXPECT_TRUE(found) << "label 001 not found near " << lx << "," << ly << " at level " << onLevel;
}

}  // namespace
