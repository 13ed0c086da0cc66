// SDK layer rules that need no GL: parameter storage, display text, the
// one-time loader verdict and the per-frame clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "blobs/imag_blobs.h"
#include "platform/platform.h"
#include "sdk/gl_loader.h"
#include "sdk/host_time.h"
#include "sdk/params.h"

namespace {

TEST(ParamStorage, OptionValuesRoundToAnOptionOrFallBackToTheFirst) {
  ffglqs::ParamOption scale("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);
  const struct {
    float sent;
    float stored;
  } cases[] = {
      {2.0f, 2.0f}, {3.0f, 3.0f}, {2.6f, 3.0f}, {1.4f, 1.0f}, {7.0f, 0.0f}, {4.0f, 0.0f}, {3.6f, 0.0f},
      {-1.0f, 0.0f}, {-0.4f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::infinity(), 0.0f},
  };
  for (const auto& c : cases) {
    scale.SetValue(c.sent);
    EXPECT_EQ(scale.GetValue(), c.stored) << "sent " << c.sent;
  }
}

TEST(ParamStorage, RangedValuesAreStoredAsSentAndBooleansAsZeroOrOne) {
  ffglqs::ParamRange maxBlobs("Max_Blobs", 8.0f, {1.0f, 16.0f});
  EXPECT_EQ(maxBlobs.GetValue(), 8.0f);
  maxBlobs.SetValue(40.0f);  // not clamped: the host keeps values in range
  EXPECT_EQ(maxBlobs.GetValue(), 40.0f);

  ffglqs::ParamBool labels("Labels", true);
  EXPECT_EQ(labels.GetValue(), 1.0f);
  labels.SetValue(0.2f);
  EXPECT_EQ(labels.GetValue(), 0.0f);
  labels.SetValue(0.7f);
  EXPECT_EQ(labels.GetValue(), 1.0f);
}

TEST(ParamStorage, DisplayTextIsPrintfFloatCutTo16Characters) {
  IMAG_Blobs effect;
  EXPECT_STREQ(effect.GetParameterDisplay(2), "8.000000");
  effect.SetFloatParameter(2, 123456789.0f);
  EXPECT_STREQ(effect.GetParameterDisplay(2), "123456792.000000");  // exactly 16 characters
  effect.SetFloatParameter(2, -1.0e20f);
  EXPECT_EQ(std::string(effect.GetParameterDisplay(2)).size(), 16u);
  EXPECT_EQ(effect.GetParameterDisplay(25), nullptr);
}

TEST(ParamLookup, FindsByExactInternalName) {
  IMAG_Blobs effect;
  ASSERT_NE(effect.GetParam("Render_Scale"), nullptr);
  EXPECT_EQ(effect.GetParam("Render Scale"), nullptr);
  EXPECT_EQ(effect.GetParam("render_scale"), nullptr);
  EXPECT_EQ(effect.GetParam("Render_Scale")->GetDisplayName(), "Render Scale");
}

TEST(GLLoader, AFailedLoadStaysFailedAndIsNotRetried) {
  int attempts = 0;
  ffglex::OnceLoader failing([&] {
    ++attempts;
    return false;
  });
  EXPECT_EQ(failing.State(), ffglex::GLLoadState::NotTried);
  EXPECT_FALSE(failing.Ensure());
  EXPECT_FALSE(failing.Ensure());
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(failing.State(), ffglex::GLLoadState::Failed);

  ffglex::OnceLoader loading([&] {
    ++attempts;
    return true;
  });
  EXPECT_TRUE(loading.Ensure());
  EXPECT_TRUE(loading.Ensure());
  EXPECT_EQ(attempts, 2);
}

TEST(FrameClock, CountsFramesAndFollowsTheMonotonicClock) {
  if (platform::GetEnv("FX_DEMO_CLOCK")) GTEST_SKIP() << "runs without FX_DEMO_CLOCK";
  IMAG_Blobs effect;
  effect.SetHostTime(1000.0);  // ignored without the demo clock
  effect.UpdateClock();
  const float first = effect.GetTime();
  EXPECT_EQ(effect.GetFrame(), 1);
  EXPECT_GE(first, 0.0f);
  EXPECT_LT(first, 5.0f);
  effect.UpdateClock();
  EXPECT_EQ(effect.GetFrame(), 2);
  EXPECT_GE(effect.GetTime(), first);
  EXPECT_NEAR(effect.GetDeltaTime(), effect.GetTime() - first, 1e-6f);
}

// The clock the shaders see folds back and forth over 0 .. 4096 s: unchanged
// at first, never a jump, and within the range where a float keeps
// sub-millisecond steps however long the instance lives.
TEST(FrameClock, EffectClockFoldsBackAndForthOverItsRange) {
  const struct {
    double seconds;
    double clock;
  } cases[] = {
      {-3.0, 0.0},      {0.0, 0.0},      {12.5, 12.5},        {4095.5, 4095.5},
      {4096.0, 4096.0}, {4100.0, 4092.0}, {8191.0, 1.0},       {8192.0, 0.0},
      {8193.0, 1.0},    {864000.0, 3840.0}, {864512.0, 3840.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ffglqs::FoldEffectClock(c.seconds), c.clock) << c.seconds;
}

// Hosts send FF_SET_TIME in seconds or in milliseconds; the plugin's time is
// seconds either way, told from the steps between the times sent.
TEST(HostTime, SecondsOrMillisecondsToldFromTheSteps) {
  ffglqs::HostTimeUnits seconds, milliseconds;
  for (int n = 0; n < 30; ++n) {
    EXPECT_NEAR(seconds.ToSeconds(12.0 + n / 30.0), 12.0 + n / 30.0, 1e-12) << n;
    const double sent = 12000.0 + n * 1000.0 / 30.0;
    const double got = milliseconds.ToSeconds(sent);
    // Seconds until five forward steps have shown the unit.
    EXPECT_NEAR(got, n >= ffglqs::HostTimeUnits::kDecidingSteps ? sent / 1000.0 : sent, 1e-12) << n;
  }
  EXPECT_FALSE(seconds.Milliseconds());
  EXPECT_TRUE(milliseconds.Milliseconds());

  // A timeline scrubbed back and forth keeps its unit: steps back do not
  // count, and a few long steps forward leave the median where it was.
  for (const double sent : {3.0, 40.0, 40.02, 5.0, 5.02, 5.04, 90.0, 90.02})
    EXPECT_EQ(seconds.ToSeconds(sent), sent);
  EXPECT_FALSE(seconds.Milliseconds());
  for (const double sent : {500.0, 60000.0, 60016.0, 2000.0, 2016.0})
    EXPECT_DOUBLE_EQ(milliseconds.ToSeconds(sent), sent / 1000.0);
  EXPECT_TRUE(milliseconds.Milliseconds());

  // A time that is not a number changes nothing.
  EXPECT_TRUE(std::isnan(seconds.ToSeconds(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(seconds.ToSeconds(90.04), 90.04);
}

// Runs in its own ctest entry with FX_DEMO_CLOCK set (see tests/CMakeLists.txt).
TEST(DemoClock, FollowsHostTimeModulo4096WithClampedStep) {
  if (!platform::GetEnv("FX_DEMO_CLOCK")) GTEST_SKIP() << "needs FX_DEMO_CLOCK";
  IMAG_Blobs effect;
  const struct {
    double host;
    float time;
    float delta;
  } steps[] = {
      {0.1, 0.1f, 0.1f},         // from 0
      {0.2, 0.2f, 0.1f},         // forwards
      {0.15, 0.15f, 0.0f},       // backwards: no negative step
      {3.0, 3.0f, 0.25f},        // a jump forwards is clamped
      {4097.5, 1.5f, 0.0f},      // wraps at 4096 s
      {-1.0, 4095.0f, 0.25f},    // a negative host time wraps into range
  };
  for (const auto& step : steps) {
    effect.SetHostTime(step.host);
    effect.UpdateClock();
    EXPECT_NEAR(effect.GetTime(), step.time, 1e-4f) << "host " << step.host;
    EXPECT_NEAR(effect.GetDeltaTime(), step.delta, 1e-4f) << "host " << step.host;
  }
}

}  // namespace
