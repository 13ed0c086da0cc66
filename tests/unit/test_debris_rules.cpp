// The CPU rules of the debris system: which material row an option picks,
// the per-frame seed and the debris clock.
#include <gtest/gtest.h>

#include <cmath>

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
    EXPECT_EQ(fxdebris::MaterialIndex(c.option, c.defaultMaterial), c.row)
        << "option " << c.option << ", default " << c.defaultMaterial;
}

TEST(DebrisRules, SeedRepeatsEvery9973Frames) {
  EXPECT_FLOAT_EQ(fxdebris::DebrisSeed(1), 1.61803f);
  EXPECT_FLOAT_EQ(fxdebris::DebrisSeed(9972), 9972 * 0.61803f + 1.0f);
  EXPECT_FLOAT_EQ(fxdebris::DebrisSeed(9973), 1.0f);
  EXPECT_FLOAT_EQ(fxdebris::DebrisSeed(9973LL * 1000000 + 5), fxdebris::DebrisSeed(5));  // no overflow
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
