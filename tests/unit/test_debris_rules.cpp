// The CPU rules of the debris system: which material row an option picks,
// the per-frame seed and the debris clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "debris/debris_material.h"

namespace {

TEST(DebrisRules, MaterialOptionPicksItsRowAndAutoPicksTheDefault) {
  const struct {
    int option;
    int defaultMaterial;
    int row;
  } cases[] = {
      {2, 0, 0},   // "Fragment"
      {11, 0, 9},  // "Digital"
      {7, 3, 5},   // "Gas Fire" whatever the default
      {1, 0, 0},   // "Auto" in this plugin behaves as "Fragment"
      {1, 4, 4},   // "Auto" follows the effect's default
      {0, 6, 6},   // never asked while debris is off, still a valid row
      {12, 0, 9},  // beyond the last option: clamped
      {-3, 0, 0},  // below: the default
      {1, 42, 9},  // a default out of range is clamped too
      {1, -1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fxdebris::MaterialIndex(static_cast<fxparams::Material>(c.option), c.defaultMaterial), c.row)
        << "option " << c.option << ", default " << c.defaultMaterial;
}

TEST(DebrisRules, SeedRepeatsEvery9973FramesAndStaysSmall) {
  // The first frames step by 0.61803 from 1, as they always did.
  for (int n = 0; n <= 11; ++n) EXPECT_EQ(fxdebris::DebrisSeed(n), static_cast<float>(n) * 0.61803f + 1.0f) << n;
  EXPECT_FLOAT_EQ(fxdebris::DebrisSeed(9973), 1.0f);
  EXPECT_FLOAT_EQ(fxdebris::DebrisSeed(9973LL * 1000000 + 5), fxdebris::DebrisSeed(5));  // no overflow
  // Late in the cycle the seed stays below 8, where the hashes' products
  // (up to about 1.7 x 456.21 x seed) keep a float's fraction, and every
  // frame of the cycle still has a seed of its own.
  std::vector<float> seeds;
  for (int n = 0; n < 9973; ++n) {
    const float seed = fxdebris::DebrisSeed(n);
    ASSERT_GE(seed, 1.0f) << n;
    ASSERT_LT(seed, 8.0f) << n;
    seeds.push_back(seed);
  }
  std::sort(seeds.begin(), seeds.end());
  EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

TEST(DebrisRules, ClockWrapsAt4096Seconds) {
  EXPECT_FLOAT_EQ(fxdebris::AdvanceDebrisClock(0.0f, 1.0f / 60), 1.0f / 60);
  EXPECT_NEAR(fxdebris::AdvanceDebrisClock(4095.99f, 0.02f), 0.01f, 1e-3f);
  EXPECT_FLOAT_EQ(fxdebris::AdvanceDebrisClock(4095.0f, 1.0f), 0.0f);
  float clock = 4090.0f;
  for (int i = 0; i < 1000; ++i) {
    clock = fxdebris::AdvanceDebrisClock(clock, 1.0f / 15);
    ASSERT_GE(clock, 0.0f);
    ASSERT_LT(clock, 4096.0f);
  }
}

}  // namespace
