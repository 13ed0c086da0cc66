// The Blobs overlay where hosts and settings differ from the plain case,
// through plugMain: a host texture larger than the picture, a keyed layer
// over transparency, a reduced render scale and the inertia ride.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../blob_label_reader.h"
#include "host_fixture.h"

namespace {

using Settings = std::vector<std::pair<std::string, float>>;
using PictureAt = std::function<qelhost::Image(int frame)>;

class BlobOverlayOutput : public PluginHostTest {
 protected:
  // Renders `frames` frames of picture(n) at 30 frames per second through a
  // new instance with the settings and returns the last output. The input
  // texture is allocated at hardwareWidth x hardwareHeight (0: the picture's size).
  qelhost::Image Render(int width, int height, const Settings& settings, const PictureAt& picture, int frames,
                        int hardwareWidth = 0, int hardwareHeight = 0) {
    const FFInstanceID instance = MakeInstance(width, height);
    EXPECT_NE(instance, nullptr);
    if (!instance) return {};
    auto input = qelhost::InputTexture::Create(width, height, hardwareWidth, hardwareHeight);
    EXPECT_TRUE(input);
    for (const auto& [name, value] : settings)
      EXPECT_EQ(host_->SetParameter(instance, ParameterIndex(name), value), ffgl::kSuccess) << name;
    for (int n = 0; n < frames && input; ++n) {
      EXPECT_TRUE(input->Upload(picture(n)));
      EXPECT_EQ(host_->SetTime(instance, n / 30.0), ffgl::kSuccess);
      EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
    }
    qelhost::Image out = framebuffer_->ReadPixels();
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
    return out;
  }
};

// A smooth, dim picture at 80 % alpha: nothing in it is bright enough to be
// a blob, and resampling it at any scale changes it by little.
qelhost::Image SmoothPicture(int w, int h) {
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const float a = 0.8f;
      p[0] = static_cast<std::uint8_t>(std::lround(255.0f * a * (0.1f + 0.3f * y / h)));
      p[1] = static_cast<std::uint8_t>(std::lround(255.0f * a * (0.15f + 0.2f * x / w)));
      p[2] = static_cast<std::uint8_t>(std::lround(255.0f * a * 0.3f));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  return picture;
}

// A host texture larger than the picture (padded with opaque magenta) gives
// the picture of an exactly sized one: no pass lets the padding into the
// edge, at reduced render scales with the stabiliser.
TEST_F(BlobOverlayOutput, PaddedInputGivesThePictureOfAnExactInput) {
  const int w = 160, h = 90;
  struct Case {
    const char* name;
    Settings settings;
    PictureAt picture;
    int frames;
  };
  const PictureAt still = [&](int) { return SmoothPicture(w, h); };
  const Case cases[] = {
      {"Person, 50%", {{"Scope", 1.0f}, {"Render_Scale", 3.0f}}, still, 3},
      {"Person, 75%", {{"Scope", 1.0f}, {"Render_Scale", 2.0f}}, still, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qelhost::Image exact = Render(w, h, c.settings, c.picture, c.frames);
    const qelhost::Image padded = Render(w, h, c.settings, c.picture, c.frames, w + 37, h + 11);
    EXPECT_LE(MaxDifference(exact, padded), 2);
  }
}

// A keyed disk composited over another layer: outside the disk the input is
// transparent. The outline there is premultiplied white at every coverage
// (rgb = alpha), and a solid fill gives the transparent part inside the
// outline coverage of its own.
TEST_F(BlobOverlayOutput, OverlayOverATransparentLayerIsWhiteAndFillsShow) {
  const int w = 160, h = 90;
  const float cx = 80.0f, cy = 45.0f, radius = 12.0f, size = 1.6f;
  const PictureAt keyed = [&](int) { return Disk(w, h, cx, cy, radius, true); };
  const auto outside = [&](int x, int y) { return std::hypot(x + 0.5f - cx, y + 0.5f - cy) > radius + 1.5f; };

  const qelhost::Image outline = Render(w, h, {{"Labels", 0.0f}, {"Fill", 0.0f}, {"Size", size}}, keyed, 3);
  int covered = 0, partial = 0, notWhite = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = outline.Pixel(x, y);
      if (!outside(x, y) || p[3] == 0) continue;
      ++covered;
      if (p[3] > 25 && p[3] < 230) ++partial;
      if (std::abs(p[0] - p[3]) > 2 || std::abs(p[1] - p[3]) > 2 || std::abs(p[2] - p[3]) > 2) ++notWhite;
    }
  EXPECT_GT(covered, 40) << "no outline over the transparent part";
  EXPECT_GT(partial, 10) << "no partly covered outline pixels to check";
  EXPECT_EQ(notWhite, 0) << "of " << covered << " outline pixels over transparency";

  // Inside the outline (radius 19 px), off the disk: the solid fill's own
  // coverage, 0.55 of the blob's alpha.
  // The blob's alpha fades in by a fifth of the way per frame: 0.79 after
  // the seven tracking updates of eight frames.
  const qelhost::Image filled = Render(w, h, {{"Labels", 0.0f}, {"Fill", 2.0f}, {"Size", size}}, keyed, 8);
  const std::uint8_t* p = filled.Pixel(static_cast<int>(cx) - 16, static_cast<int>(cy));
  EXPECT_GT(p[3], 80) << "fill over transparency";
  EXPECT_LE(p[3], 143) << "fill over transparency";
  EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]);
}

// The origin near (lx, ly), searched over x offsets from x0 to x1 and y
// offsets within 4 pixels in tenths of a pixel, where the label reads as
// `text`; false when it is nowhere. The label's level is its brightest pixel.
bool FindLabel(const qelhost::Image& out, float lx, float ly, float x0, float x1, const std::string& text,
               float* foundX, float* foundY) {
  const auto level = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < out.width && y < out.height ? White(out, x, y) : 0.0f;
  };
  for (float oy = -4.0f; oy <= 4.0f; oy += 0.1f)
    for (float ox = x0; ox <= x1; ox += 0.1f) {
      float onLevel = 0.0f;
      for (int y = static_cast<int>(ly + oy) + 2; y < static_cast<int>(ly + oy) + 11; ++y)
        for (int x = static_cast<int>(lx + ox) + 1; x < static_cast<int>(lx + ox) + 28; ++x)
          onLevel = std::max(onLevel, level(x, y));
      if (onLevel > 0.5f && bloblabel::ReadLabel(level, lx + ox, ly + oy, onLevel, 0.02f) == text) {
        *foundX = lx + ox;
        *foundY = ly + oy;
        return true;
      }
    }
  return false;
}

// A keyed disk that moves right and turns back sharply: with the default Inertia 1
// the picture rides, lagging and overshooting, but the overlay is placed by
// the tracked box: the label reads back as the blob's id where it stands
// without the ride.
TEST_F(BlobOverlayOutput, LabelOfAMovingBlobReadsBackUnderTheRide) {
  const int w = 320, h = 180, frames = 13;
  const float radius = 20.0f, size = 1.2f, cy = 70.0f;
  const auto centreX = [](int n) { return 60.0f + 10.0f * static_cast<float>(n < 8 ? n : 16 - n); };
  // A keyed performer: the body the ride follows is the disk's matte.
  const PictureAt moving = [&](int n) { return Disk(w, h, centreX(n), cy, radius, true); };
  const Settings still = {
      {"Inertia", 0.0f}, {"Scope", 1.0f}, {"Size", size}, {"Blob_Smooth", 0.0f}, {"Fill", 0.0f}};
  Settings riding = still;
  riding[0].second = 1.0f;

  // Without the ride: the label is near c + 0.72 r of the last disks.
  const float lx = centreX(frames - 1) + 0.72f * size * radius, ly = cy + 0.72f * size * radius;
  float x = 0.0f, y = 0.0f;
  ASSERT_TRUE(FindLabel(Render(w, h, still, moving, frames), lx, ly, -20.0f, 20.0f, "001", &x, &y));
  const qelhost::Image out = Render(w, h, riding, moving, frames);
  float onLevel = 0.0f;
  for (int py = static_cast<int>(y) + 2; py < static_cast<int>(y) + 11; ++py)
    for (int px = static_cast<int>(x) + 1; px < static_cast<int>(x) + 28; ++px)
      onLevel = std::max(onLevel, White(out, px, py));
  const auto level = [&](int px, int py) { return White(out, px, py); };
  EXPECT_EQ(bloblabel::ReadLabel(level, x, y, onLevel, 0.02f), "001") << "at " << x << "," << y;
}

// At Render Scale 50 % the overlay keeps its sizes in output pixels: the
// outline's width (its whiteness summed across it) and the label's height
// are those of the full-size render.
TEST_F(BlobOverlayOutput, OverlaySizesAreInOutputPixelsAtHalfRenderScale) {
  const int w = 320, h = 180;
  const float cx = 160.0f, cy = 80.0f, radius = 14.0f, size = 1.2f;
  const PictureAt disk = [&](int) { return Disk(w, h, cx, cy, radius); };
  struct Measure {
    float outlineWidth = 0.0f;
    int labelRows = 0;
  };
  const auto measure = [&](const qelhost::Image& out) {
    Measure m;
    // Left of the disk on its centre row, where only the outline is.
    for (int x = static_cast<int>(cx - radius * size - 8.0f); x < static_cast<int>(cx - radius - 1.0f); ++x)
      m.outlineWidth += White(out, x, static_cast<int>(cy));
    // The label's second and third characters, clear of the outline: rows
    // at least half as white as the label's brightest.
    const float lx = cx + 0.72f * size * radius, ly = cy + 0.72f * size * radius;
    float rows[28] = {}, brightest = 0.0f;
    for (int k = 0; k < 28; ++k) {
      for (int x = static_cast<int>(lx) + 9; x < static_cast<int>(lx) + 34; ++x)
        rows[k] = std::max(rows[k], White(out, x, static_cast<int>(ly) - 4 + k));
      brightest = std::max(brightest, rows[k]);
    }
    for (float row : rows) m.labelRows += row > 0.5f * brightest && brightest > 0.1f ? 1 : 0;
    return m;
  };
  const Measure full = measure(Render(w, h, {{"Render_Scale", 1.0f}}, disk, 3));
  const Measure half = measure(Render(w, h, {{"Render_Scale", 3.0f}}, disk, 3));
  EXPECT_GT(full.outlineWidth, 0.2f);
  EXPECT_NEAR(half.outlineWidth, full.outlineWidth, 0.35f * full.outlineWidth);
  EXPECT_GT(full.labelRows, 6);
  EXPECT_NEAR(half.labelRows, full.labelRows, 2);
}

}  // namespace
