/*
 * Turns viewport sizes and host times into a frame's numbers. Nothing is stored here: the caller
 * keeps the last host time and hands RenderScale's result to EffectRenderSize.
 */
#include "pipeline/frame_rules.h"

#include <algorithm>
#include <cmath>

namespace fxpipe {

int AnalysisHeight(double viewportWidth, double viewportHeight) {
  // 1920 x 1080 gives 1080 * 480 / 1920 = 270 rows.
  const double h = std::max(1.0, viewportHeight) * kAnalysisWidth / std::max(1.0, viewportWidth);
  return static_cast<int>(std::lround(std::clamp(h, 16.0, static_cast<double>(kMaxAnalysisHeight))));
}

float RenderScale(fxparams::RenderScale option, int viewportWidth, int viewportHeight) {
  switch (option) {
    case fxparams::RenderScale::kFull:
      return 1.0f;
    case fxparams::RenderScale::kThreeQuarters:
      return 0.75f;
    case fxparams::RenderScale::kHalf:
      return 0.5f;
    case fxparams::RenderScale::kAuto:
    default:
      break;
  }
  const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
  if (pixels > 1.0) {
    // The root turns a ratio of areas into a factor per side: 7680 x 4320 gives sqrt(0.25) = 0.5.
    const double c = std::sqrt(8294400.0 / pixels);
    return c < 0.92 ? static_cast<float>(c) : 1.0f;
  }
  return 1.0f;
}

Size EffectRenderSize(int viewportWidth, int viewportHeight, float scale) {
  const float w = static_cast<float>(viewportWidth) * scale;
  const float h = static_cast<float>(viewportHeight) * scale;
  return {std::max(16, static_cast<int>(std::lroundf(w))), std::max(16, static_cast<int>(std::lroundf(h)))};
}

float FrameDt(double lastHostTime, double now) {
  // Tested before the clamp, which would turn a clock that ran backwards into a step of 1/240 s.
  if (lastHostTime < 0.0 || lastHostTime >= now) return 1.0f / 60.0f;
  return static_cast<float>(std::clamp(now - lastHostTime, 1.0 / 240.0, 1.0 / 15.0));
}

}  // namespace fxpipe
