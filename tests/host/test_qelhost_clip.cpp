// The built-in demo clip: deterministic, premultiplied, and with the content
// the analysis needs (a soft matte over transparency, bright spots, motion).
#include <gtest/gtest.h>

#include <algorithm>

#include "qelhost/demo_clip.h"

namespace {

using qelhost::ClipVariant;
using qelhost::DemoClip;

TEST(DemoClip, FrameIsAPureFunctionOfItsNumber) {
  const DemoClip clip;
  const qelhost::Image first = clip.Render(42, 160, 90);
  (void)clip.Render(7, 160, 90);
  EXPECT_EQ(DemoClip().Render(42, 160, 90).rgba, first.rgba);
  EXPECT_NE(clip.Render(57, 160, 90).rgba, first.rgba);  // half a second later something moved
}

TEST(DemoClip, VariantsArePremultipliedWithTheirAlpha) {
  for (ClipVariant variant : {ClipVariant::kKeyed, ClipVariant::kDark, ClipVariant::kWalkers}) {
    SCOPED_TRACE(DemoClip::VariantName(variant));
    const qelhost::Image image = DemoClip(variant).Render(30, 320, 180);
    int transparent = 0, opaque = 0, partial = 0;
    bool premultiplied = true;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      const std::uint8_t a = image.rgba[i + 3];
      premultiplied = premultiplied && image.rgba[i] <= a && image.rgba[i + 1] <= a && image.rgba[i + 2] <= a;
      transparent += a == 0;
      opaque += a == 255;
      partial += a > 0 && a < 255;
    }
    EXPECT_TRUE(premultiplied);
    if (variant == ClipVariant::kKeyed) {
      EXPECT_GT(transparent, 320 * 180 / 2);  // mostly background
      EXPECT_GT(opaque, 1000);                // a body
      EXPECT_GT(partial, 100);                // with a soft edge
      EXPECT_EQ(image.Pixel(0, 0)[3], 0);
    } else {
      EXPECT_EQ(opaque, 320 * 180);
    }
  }
}

TEST(DemoClip, DescribedSpotsAreWhereTheyAreDrawn) {
  const DemoClip clip(ClipVariant::kDark);
  const int w = 640, h = 360;
  int checked = 0;
  for (long frame : {0L, 50L, 100L, 160L}) {
    const qelhost::Image image = clip.Render(frame, w, h);
    const qelhost::ClipTruth truth = clip.Describe(frame, w, h);
    ASSERT_EQ(truth.spots.size(), 5u);
    for (const qelhost::ClipSpot& spot : truth.spots) {
      const int x = static_cast<int>(spot.u * w), y = static_cast<int>(spot.v * h);
      if (spot.strength < 1.0 || x < 0 || x >= w || y < 0 || y >= h) continue;
      const std::uint8_t* p = image.Pixel(x, y);
      EXPECT_GE(std::min({p[0], p[1], p[2]}), 240) << "frame " << frame << " spot at " << x << "," << y;
      ++checked;
    }
    EXPECT_LT(truth.performerMinU, truth.performerMaxU);
    EXPECT_GT(truth.performerMaxV, 0.8);  // head near the top
  }
  EXPECT_GE(checked, 12);
  // The crossing spot is off screen between 4.5 s and 6 s of its cycle.
  EXPECT_FALSE(clip.Describe(160, w, h).spots[2].onScreen);
  EXPECT_TRUE(clip.Describe(60, w, h).spots[2].onScreen);
}

// The walking clip: the figures are drawn inside their described boxes over a
// street that only the grain and the slow drift change, and the green figure
// stands still for its second.
TEST(DemoClip, WalkersAreDrawnWhereDescribedOverAStillStreet) {
  const DemoClip clip(ClipVariant::kWalkers);
  const int w = 320, h = 180;
  const qelhost::Image empty = clip.Render(0, w, h);  // nobody on screen yet
  const qelhost::Image later = clip.Render(75, w, h);  // 2.5 s: green standing, red walking
  const qelhost::ClipTruth truth = clip.Describe(75, w, h);
  ASSERT_EQ(truth.figures.size(), 3u);
  EXPECT_FALSE(truth.figures[0].walking);
  EXPECT_TRUE(truth.figures[1].walking);
  EXPECT_EQ(clip.Describe(62, w, h).figures[0].minU, truth.figures[0].minU);  // 2.07 s: still standing
  const qelhost::ClipTruth start = clip.Describe(0, w, h);
  for (const qelhost::ClipFigure& f : start.figures) EXPECT_FALSE(f.onScreen);

  double inside = 0, outside = 0;
  int insideCount = 0, outsideCount = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      bool in = false, near = false;
      for (const qelhost::ClipFigure& f : truth.figures) {
        in = in || (f.onScreen && u >= f.minU && u <= f.maxU && v >= f.minV && v <= f.maxV);
        near = near || (f.onScreen && u >= f.minU - 0.02 && u <= f.maxU + 0.02 && v >= f.minV - 0.02 &&
                        v <= f.maxV + 0.02);
      }
      const int d = std::abs(later.Pixel(x, y)[1] - empty.Pixel(x, y)[1]);
      if (in) inside += d, ++insideCount;
      if (!near) outside += d, ++outsideCount;
    }
  EXPECT_GT(inside / insideCount, 20.0);   // people differ from the street
  EXPECT_LT(outside / outsideCount, 10.0);  // the street only by grain and drift
  EXPECT_GT(outside / outsideCount, 1.0);   // but it is not frozen
}

}  // namespace
