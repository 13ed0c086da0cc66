// The effect clock late in a long set, on the GPU: the expressions through
// which the shaders use `time` (the overlay grain, a hash of the time, and the
// rim tube's drifting noise) still change every frame after 10 days, and the
// fold of the clock makes no jump.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common_library_fixture.h"
#include "sdk/ffglqs.h"

namespace {

using shadertest::Inputs;
using shadertest::Vec4;

// r: the overlay grain's hash of the time; g: the rim tube's noise, drifting
// with the time (both as the effect shaders write them).
constexpr char kClockBody[] =
    "void main()\n"
    "{\n"
    "    float grainHash = hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0);\n"
    "    float rimNoise = fbm2(i_uv * 7.0 + vec2(0.0, 0.1 * time));\n"
    "    fragColor = vec4(grainHash, rimNoise, 0.0, 1.0);\n"
    "}\n";

constexpr double kTenDays = 10.0 * 24.0 * 3600.0;
constexpr double kFrame = 1.0 / 60.0;

class EffectClockGL : public shadertest::ShaderLibraryTest {
 protected:
  std::vector<Vec4> Frame(float time) {
    Inputs in;
    in.uniforms = [time](ffglex::FFGLShader& s) { s.Set("time", time); };
    return Render(16, 16, in);
  }
  // Share of texels whose grain hash differs, and the largest change of the noise.
  static void Compare(const std::vector<Vec4>& a, const std::vector<Vec4>& b, double* grainChanged,
                      float* noiseStep) {
    int changed = 0;
    *noiseStep = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i][0] != b[i][0]) ++changed;
      *noiseStep = std::max(*noiseStep, std::fabs(a[i][1] - b[i][1]));
    }
    *grainChanged = static_cast<double>(changed) / static_cast<double>(a.size());
  }
};

TEST_F(EffectClockGL, AfterTenDaysGrainAndNoiseStillMoveEveryFrame) {
  ASSERT_TRUE(Build(kClockBody));
  // The fault the fold mends: as a float, seconds since construction no
  // longer tell frames apart after 10 days, so the grain froze.
  const float raw0 = static_cast<float>(kTenDays), raw1 = static_cast<float>(kTenDays + kFrame);
  EXPECT_EQ(raw0, raw1);

  std::vector<Vec4> previous = Frame(static_cast<float>(ffglqs::FoldEffectClock(kTenDays)));
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(::testing::Message() << "frame " << k);
    const std::vector<Vec4> now = Frame(static_cast<float>(ffglqs::FoldEffectClock(kTenDays + k * kFrame)));
    double grainChanged = 0;
    float noiseStep = 0;
    Compare(previous, now, &grainChanged, &noiseStep);
    EXPECT_GT(grainChanged, 0.9) << "fresh grain every frame";
    EXPECT_GT(noiseStep, 0.0f) << "the rim noise drifts every frame";
    EXPECT_LT(noiseStep, 0.02f) << "and only a little";
    previous = now;
  }
}

TEST_F(EffectClockGL, TheFoldMakesNoJump) {
  ASSERT_TRUE(Build(kClockBody));
  // The first turn after 10 days: up to kEffectClockFold, then back down.
  const double period = 2.0 * ffglqs::kEffectClockFold;
  const double turn =
      std::ceil((kTenDays - ffglqs::kEffectClockFold) / period) * period + ffglqs::kEffectClockFold;
  float ordinary = 0;
  {
    double unused = 0;
    Compare(Frame(static_cast<float>(ffglqs::FoldEffectClock(turn - 10.0))),
            Frame(static_cast<float>(ffglqs::FoldEffectClock(turn - 10.0 + kFrame))), &unused, &ordinary);
  }
  // Frames at an offset of 0.3 frame from the turn: two frames exactly
  // either side of it would see the same folded time.
  std::vector<Vec4> previous = Frame(static_cast<float>(ffglqs::FoldEffectClock(turn - 1.7 * kFrame)));
  for (int k = -1; k <= 2; ++k) {
    SCOPED_TRACE(::testing::Message() << "frame " << k << " around the turn");
    const std::vector<Vec4> now =
        Frame(static_cast<float>(ffglqs::FoldEffectClock(turn + (k + 0.3) * kFrame)));
    double grainChanged = 0;
    float noiseStep = 0;
    Compare(previous, now, &grainChanged, &noiseStep);
    EXPECT_LE(noiseStep, 2.0f * ordinary + 1e-6f) << "no bigger step than an ordinary frame's";
    EXPECT_GT(grainChanged, 0.9);
    previous = now;
  }
}

}  // namespace
