// The small numeric rules of the frame pipeline, kept free of GL so they can
// be checked exactly: analysis size, render scale and effect size, the frame
// time step, the bar clock and the choice of the effect pass route.
#pragma once

#include "params/param_table.h"

namespace fxpipe {

inline constexpr int kAnalysisWidth = 480;

// At most twice as many analysis rows as columns. Every landscape, square
// and 9:16 portrait output keeps its exact aspect (1080 x 1920 gives 853
// rows); only narrower outputs, such as LED strips of 16 x 1024 that would
// ask for 30720 rows (beyond the largest texture a GL driver may allocate),
// get 960 rows, so the field's cells are taller than wide there. Everything
// samples the field in uv, so only its vertical detail changes, and a strip
// has little width to find blobs in anyway. The bound also keeps the eleven
// half-float analysis targets within about 40 MB and the per-frame cost of
// the passes within twice that of a square output, far below every GL 4.1
// driver's texture size limit (16384 or more).
inline constexpr int kMaxAnalysisHeight = 2 * kAnalysisWidth;

// Analysis height for a host viewport of wv x hv: 480 wide, the viewport's
// aspect, at least 16 and at most kMaxAnalysisHeight rows; a zero size
// counts as 1.
int AnalysisHeight(double viewportWidth, double viewportHeight);

// Render scale from the Render_Scale option: Full 1, 75% 0.75, 50% 0.5,
// otherwise (Auto, or a value that names no option) automatic: outputs above
// about 9.8 million pixels render with the pixel count of 3840 x 2160.
float RenderScale(fxparams::RenderScale option, int viewportWidth, int viewportHeight);

struct Size {
  int width;
  int height;
};
// W' x H': the viewport scaled by s, each at least 16.
Size EffectRenderSize(int viewportWidth, int viewportHeight, float scale);

// Time step from the host time: 1/60 s when the time did not advance (or on
// the first frame), else the step clamped to 1/240 .. 1/15 s.
float FrameDt(double lastHostTime, double now);

// Host bars elapsed: counts a bar each time the phase wraps around. Shaders
// read it as a 32-bit float, which past a few thousand bars no longer holds
// the phase finely (at 65536 bars, steps of 1/128 bar). Like the effect
// clock, the value the shaders see therefore runs from 0 up to kBarClockFold
// bars, then back down to 0, and so on: it never jumps, and the first
// kBarClockFold bars are unchanged. The count itself is whole and exact.
inline constexpr double kBarClockFold = 4096.0;

class BarClock {
 public:
  float Advance(float barPhase) {
    if (barPhase < lastPhase_ - 0.5f) ++bars_;
    lastPhase_ = barPhase;
    const double elapsed = static_cast<double>(bars_ % kFoldPeriod) + static_cast<double>(barPhase);
    return static_cast<float>(elapsed <= kBarClockFold ? elapsed : 2.0 * kBarClockFold - elapsed);
  }

 private:
  static constexpr long long kFoldPeriod = 2 * static_cast<long long>(kBarClockFold);
  long long bars_ = 0;
  float lastPhase_ = 0.0f;
};

// A render scale at or above this is the full size.
inline constexpr float kFullScale = 0.999f;

// Debris is possible when a material is chosen and the amount is on.
inline bool DebrisPossible(fxparams::Material material, float debrisAmount) {
  return material != fxparams::Material::kNone && debrisAmount > fxparams::kAmountOff;
}

enum class EffectRoute { Debris, ReducedScale, Direct };

// Debris when it is possible (DebrisPossible) and the debris targets could
// be prepared; else reduced scale when s < kFullScale and the reduced image
// could be had; else direct. The two probes run only when their route is
// still possible, in that order.
template <typename PrepareDebris, typename SetupReduced>
EffectRoute ChooseRoute(fxparams::Material material, float debrisAmount, float scale,
                        PrepareDebris&& prepareDebris, SetupReduced&& setupReduced) {
  if (DebrisPossible(material, debrisAmount) && prepareDebris()) return EffectRoute::Debris;
  if (scale < kFullScale && setupReduced()) return EffectRoute::ReducedScale;
  return EffectRoute::Direct;
}

}  // namespace fxpipe
