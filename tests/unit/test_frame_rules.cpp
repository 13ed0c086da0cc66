// Numeric rules of the frame pipeline: analysis size, render scale, effect
// size, time step, bar clock and route choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pipeline/frame_rules.h"

namespace {

using fxpipe::AnalysisHeight;
using fxpipe::EffectRenderSize;
using fxpipe::EffectRoute;
using fxpipe::RenderScale;

TEST(AnalysisSize, FollowsTheViewportAspectFrom16To960Rows) {
  const struct {
    double w, h;
    int height;
  } cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {4000, 100, 16}, {0, 0, 480},
               {1280, 720, 270},  {640, 480, 360},   {1, 1, 480},     {480, 0, 16},
               {480, 960, 960},   {16, 1024, 960},   {8, 2048, 960},  {1, 16384, 960}};
  for (const auto& c : cases) EXPECT_EQ(AnalysisHeight(c.w, c.h), c.height) << c.w << "x" << c.h;
}

TEST(RenderScale, OptionsAndTheAutomaticRule) {
  const struct {
    int option;
    int w, h;
    float scale;
    int effectW, effectH;
  } cases[] = {
      {0, 1920, 1080, 1.0f, 1920, 1080},    // Auto: full size up to ~9.8 Mpx
      {0, 3840, 2160, 1.0f, 3840, 2160},
      {0, 5120, 2880, 0.75f, 3840, 2160},   // Auto caps at the pixel count of 3840 x 2160
      {0, 7680, 4320, 0.5f, 3840, 2160},
      {0, 0, 0, 1.0f, 16, 16},              // empty viewport
      {-1, 7680, 4320, 0.5f, 3840, 2160},   // an index that names no option: automatic
      {9, 7680, 4320, 0.5f, 3840, 2160},    // unknown option: automatic
      {1, 7680, 4320, 1.0f, 7680, 4320},    // Full
      {2, 1920, 1080, 0.75f, 1440, 810},    // 75%
      {3, 20, 20, 0.5f, 16, 16},            // 50%, at least 16
      {3, 1921, 1081, 0.5f, 961, 541},      // rounded to nearest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " " << c.w << "x" << c.h);
    const float s = RenderScale(static_cast<fxparams::RenderScale>(c.option), c.w, c.h);
    EXPECT_FLOAT_EQ(s, c.scale);
    const auto size = EffectRenderSize(c.w, c.h, s);
    EXPECT_EQ(size.width, c.effectW);
    EXPECT_EQ(size.height, c.effectH);
  }
}

TEST(FrameDt, FromTheHostClockClampedTo240And15Hz) {
  const struct {
    double last, now;
    float dt;
  } cases[] = {
      {-1.0, 5.0, 1.0f / 60},     // first frame
      {5.0, 4.0, 1.0f / 60},      // time jumped backwards
      {5.0, 5.0, 1.0f / 60},      // time did not advance
      {5.0, 5.5, 1.0f / 15},      // long step
      {5.0, 5.001, 1.0f / 240},   // short step
      {5.0, 5.02, 0.02f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(fxpipe::FrameDt(c.last, c.now), c.dt) << c.last << " -> " << c.now;
}

TEST(BarClock, CountsABarWhenThePhaseWraps) {
  fxpipe::BarClock clock;
  EXPECT_FLOAT_EQ(clock.Advance(0.6f), 0.6f);
  EXPECT_FLOAT_EQ(clock.Advance(0.2f), 0.2f);   // a drop of 0.4: not a new bar
  EXPECT_FLOAT_EQ(clock.Advance(0.95f), 0.95f);
  EXPECT_FLOAT_EQ(clock.Advance(0.02f), 1.02f); // wrapped once
  EXPECT_FLOAT_EQ(clock.Advance(0.5f), 1.5f);
}

// A show of days: 100,000 bars in eighths. The clock never jumps, stays
// within the fold, and still resolves a thousandth of a bar at the end.
TEST(BarClock, StaysContinuousAndFineAtALateClock) {
  fxpipe::BarClock clock;
  float last = clock.Advance(0.0f);
  float largestStep = 0.0f, highest = last, lowest = last;
  for (long long bar = 0; bar < 100000; ++bar) {
    for (int eighth = 1; eighth <= 8; ++eighth) {
      const float value = clock.Advance(static_cast<float>(eighth % 8) / 8.0f);
      largestStep = std::max(largestStep, std::abs(value - last));
      highest = std::max(highest, value);
      lowest = std::min(lowest, value);
      last = value;
    }
  }
  EXPECT_LE(largestStep, 0.125f + 1e-3f);
  EXPECT_GE(lowest, 0.0f);
  EXPECT_LE(highest, static_cast<float>(fxpipe::kBarClockFold));
  EXPECT_GT(highest, static_cast<float>(fxpipe::kBarClockFold) - 0.2f)
      << "the first stretch runs up unchanged";
  // 100,000 bars: 12 fold periods of 8192 bars and 1696 bars more, on the way up.
  EXPECT_NEAR(last, 1696.0f, 1e-3f);
  const float later = clock.Advance(0.001f);
  EXPECT_NEAR(later - last, 0.001f, 2e-4f);
}

TEST(RouteChoice, DebrisThenReducedScaleThenDirect) {
  struct Case {
    int material;
    float debris, scale;
    bool debrisReady, reducedReady;
    EffectRoute route;
    int probesExpected;  // how many of the two set-ups may run
  };
  const Case cases[] = {
      {1, 0.35f, 1.0f, true, true, EffectRoute::Debris, 1},
      {1, 0.35f, 0.5f, true, true, EffectRoute::Debris, 1},        // debris wins over reduced scale
      {0, 0.35f, 0.5f, true, true, EffectRoute::ReducedScale, 1},  // material "None": no debris set-up
      {2, 0.001f, 0.5f, true, true, EffectRoute::ReducedScale, 1}, // amount at 0.001: off
      {2, 0.5f, 0.5f, false, true, EffectRoute::ReducedScale, 2},  // debris could not be prepared
      {0, 0.0f, 0.999f, true, true, EffectRoute::Direct, 0},
      {0, 0.0f, 0.75f, true, false, EffectRoute::Direct, 1},       // no reduced image: direct
  };
  for (const auto& c : cases) {
    int probes = 0;
    const EffectRoute route = fxpipe::ChooseRoute(
        static_cast<fxparams::Material>(c.material), c.debris, c.scale,
        [&] {
          ++probes;
          return c.debrisReady;
        },
        [&] {
          ++probes;
          return c.reducedReady;
        });
    EXPECT_EQ(route, c.route) << c.material << " " << c.debris << " " << c.scale;
    EXPECT_EQ(probes, c.probesExpected) << c.material << " " << c.debris << " " << c.scale;
  }
}

}  // namespace
