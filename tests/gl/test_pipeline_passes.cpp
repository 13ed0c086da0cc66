// The framework's pass shaders on real GL: each pass is drawn with RunPass
// on a tiny picture and compared with a CPU reference of its formula, and the
// behaviours the pipeline relies on are checked directly (mask modes and luma
// key, blur weights, smoothing rate and jump, motion threshold and decay,
// flow direction and bounds, spring bounds, warm-up, stabiliser takeover).
//
// Tolerances: targets are half floats (Mesa stores them rounded toward zero,
// so up to 1e-3 relative) or bytes (1/255); the references read the inputs as
// they were stored in the textures.
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "glsl/kBlurFS.h"
#include "glsl/kBlurFlatFS.h"
#include "glsl/kCopyFS.h"
#include "glsl/kFieldSmoothFS.h"
#include "glsl/kMaskFieldFS.h"
#include "glsl/kMotionFS.h"
#include "glsl/kPhysicsFS.h"
#include "glsl/kPhysicsSignalFS.h"
#include "glsl/kStabiliseFS.h"
#include "pass_fixture.h"
#include "pipeline/analysis_fields.h"
#include "pipeline/program_schedule.h"
#include "pipeline/targets.h"
#include "shaders/ride_constants.h"

namespace {

using passtest::Bilinear;
using passtest::Centre;
using passtest::Hash01;
using passtest::Image;
using passtest::ImagesNear;
using passtest::Luma;
using passtest::Mix;
using passtest::Smoothstep;
using passtest::Vec4;

constexpr float kHalfAbs = 1e-3f;  // absolute tolerance on half-float outputs of order 1
constexpr float kHalfRel = 2e-3f;

class PipelinePassGL : public passtest::PassTest {
 protected:
  // An analysis set of 480 x 16 with its programs compiled as the first
  // frame compiles them, and the viewport to restore after each pass.
  void StartFields(bool motionField) {
    glGetIntegerv(GL_VIEWPORT, viewport);
    fields.Init(motionField, /*inertiaField=*/false, schedule);
    schedule.Start();
    ASSERT_TRUE(fields.NeedPrograms(schedule));
    bool restarted = false;
    ASSERT_TRUE(fields.Allocate(16, restarted));
  }

  GLint viewport[4] = {0, 0, 0, 0};
  fxpipe::AnalysisFields fields;
  fxpipe::ProgramSchedule schedule;
};

// ---------------------------------------------------------------------------
// The wiring contract: the uniforms each program exposes, by name and type.
// Scalars are floats (set with Set(name, float)); samplers take unit numbers.

TEST_F(PipelinePassGL, ProgramsExposeExactlyTheirUniforms) {
  struct Expected {
    const char* name;
    const char* source;
    std::map<std::string, GLenum> uniforms;
  };
  const GLenum f = GL_FLOAT, v2 = GL_FLOAT_VEC2, s2 = GL_SAMPLER_2D;
  const std::string maskSource = fxpipe::MaskFieldSource();
  const std::string inertiaSource = fxpipe::InertiaSource();
  const std::string rideCellsSource = fxpipe::RideCellsSource();
  const Expected programs[] = {
      {"mask",
       maskSource.c_str(),
       {{"inputTexture", s2}, {"maxUV", v2}, {"fieldTexel", v2}, {"maskMode", f}, {"lumaKey", f}}},
      {"blur", kBlurFS, {{"src", s2}, {"dir", v2}, {"passIndex", f}}},
      {"flat blur", kBlurFlatFS, {{"src", s2}}},
      {"field smoothing", kFieldSmoothFS, {{"curTex", s2}, {"prevTex", s2}, {"amin", f}, {"warm", f}}},
      {"motion",
       kMotionFS,
       {{"inputTexture", s2},
        {"prevTex", s2},
        {"maxUV", v2},
        {"fieldTexel", v2},
        {"sens", f},
        {"decay", f},
        {"warm", f}}},
      {"physics",
       kPhysicsFS,
       {{"fieldTex", s2},
        {"physTex", s2},
        {"physVTex", s2},
        {"signalTex", s2},
        {"fieldTexel", v2},
        {"fieldToSignal", v2},
        {"fieldToSignalOffset", v2},
        {"dt", f},
        {"warm", f},
        {"inertia", f}}},
      {"physics signal",
       kPhysicsSignalFS,
       {{"fieldTex", s2},
        {"physVTex", s2},
        {"fieldTexel", v2},
        {"signalToField", v2},
        {"signalToFieldOffset", v2}}},
      {"inertia", inertiaSource.c_str(), {{"physTex", s2}, {"aspYX", f}}},
      {"ride cells",
       rideCellsSource.c_str(),
       {{"physTex", s2}, {"peakTex", s2}, {"reach", GL_INT}, {"reachTexels", v2}, {"still", f}}},
      {"stabiliser",
       kStabiliseFS,
       {{"inputTexture", s2}, {"prevTex", s2}, {"maxUV", v2}, {"amin", f}, {"warm", f}}},
      {"copy", kCopyFS, {{"src", s2}}},
  };
  for (const Expected& expected : programs) {
    SCOPED_TRACE(expected.name);
    ffglex::FFGLShader& program = Program(expected.source);
    ASSERT_TRUE(program.IsReady());
    GLint count = 0;
    glGetProgramiv(program.GetGLID(), GL_ACTIVE_UNIFORMS, &count);
    std::map<std::string, GLenum> found;
    for (GLint i = 0; i < count; ++i) {
      char name[64];
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(program.GetGLID(), static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      found[name] = type;
    }
    EXPECT_EQ(found, expected.uniforms);
  }
}

// ---------------------------------------------------------------------------
// Mask pass

struct MaskSettings {
  float maxU, maxV;
  int fieldW, fieldH;
  float mode, key;
};

// A sample of a host input at (u, v), kept half a texel inside the picture
// (0..maxU, 0..maxV), as every pass that reads the host input does.
Vec4 InputSample(const Image& input, double u, double v, double maxU, double maxV) {
  const double hu = 0.5 / input.width, hv = 0.5 / input.height;
  return Bilinear(input, static_cast<float>(std::clamp(u, hu, std::max(maxU - hu, hu))),
                  static_cast<float>(std::clamp(v, hv, std::max(maxV - hv, hv))));
}

Image MaskReference(const Image& input, const MaskSettings& s) {
  const int mode = static_cast<int>(s.mode + 0.5f);
  return Image::Generate(s.fieldW, s.fieldH, [&](int x, int y) {
    const double ox = 0.25 / s.fieldW, oy = 0.25 / s.fieldH;
    double sumM = 0, sumLuma = 0;
    for (int k = 0; k < 4; ++k) {
      const double px = Centre(x, s.fieldW) + ((k & 1) ? ox : -ox);
      const double py = Centre(y, s.fieldH) + (k < 2 ? -oy : oy);
      const Vec4 c = InputSample(input, px * s.maxU, py * s.maxV, s.maxU, s.maxV);
      const double a = c[3];
      const double luma = a > 1e-4 ? Luma(c[0] / a, c[1] / a, c[2] / a) : 0.0;
      double m = a;
      if (mode == 1) m = Smoothstep(s.key - 0.04, s.key + 0.04, luma) * (a >= 1e-4 ? 1.0 : 0.0);
      if (mode == 2) m = 1.0;
      sumM += m;
      sumLuma += luma * a;
    }
    return Vec4{static_cast<float>(sumM * 0.25), 0, 0, static_cast<float>(sumLuma * 0.25)};
  });
}

void RunMask(ffglex::FFGLShader& program, const ffglex::RenderTarget& target, GLuint input,
             const MaskSettings& s) {
  passtest::PassTest::Run(target, program, {{"inputTexture", 0, input}}, [&](ffglex::FFGLShader& p) {
    p.Set("maxUV", s.maxU, s.maxV);
    p.Set("fieldTexel", 1.0f / static_cast<float>(s.fieldW), 1.0f / static_cast<float>(s.fieldH));
    p.Set("maskMode", s.mode);
    p.Set("lumaKey", s.key);
  });
}

TEST_F(PipelinePassGL, MaskMatchesReferenceInEveryModeWithinThePicture) {
  // A 12 x 10 texture whose picture is its lower-left 10 x 8 (maxUV < 1); the
  // padding is opaque white, so reading past the picture's edge shows.
  Image stored;
  const Image input = Image::Generate(12, 10, [](int x, int y) -> Vec4 {
    if (x >= 10 || y >= 8) return {1, 1, 1, 1};
    const float h = Hash01(1, x, y, 3);
    const float a = h < 0.15f ? 0.0f : h < 0.25f ? 5e-5f : Hash01(1, x, y, 4);
    return {Hash01(1, x, y, 0) * a, Hash01(1, x, y, 1) * a, Hash01(1, x, y, 2) * a, a};
  });
  ffglex::RenderTarget& inputTarget = TargetWith(input, &stored);
  ffglex::FFGLShader& program = Program(fxpipe::MaskFieldSource().c_str());
  const MaskSettings settings[] = {
      {10.0f / 12.0f, 0.8f, 8, 6, 0.0f, 0.12f},
      {10.0f / 12.0f, 0.8f, 8, 6, 1.0f, 0.12f},
      {10.0f / 12.0f, 0.8f, 8, 6, 1.0f, 0.45f},
      {10.0f / 12.0f, 0.8f, 8, 6, 1.0f, 0.0f},
      {10.0f / 12.0f, 0.8f, 8, 6, 2.0f, 0.12f},
      {10.0f / 12.0f, 0.8f, 16, 9, 0.9f, 0.3f},  // option value rounds to mode 1
  };
  for (const MaskSettings& s : settings) {
    SCOPED_TRACE(::testing::Message() << "mode " << s.mode << " key " << s.key << " field " << s.fieldW);
    ffglex::RenderTarget& field = Target(s.fieldW, s.fieldH);
    RunMask(program, field, inputTarget.GetTexture(), s);
    EXPECT_TRUE(ImagesNear(Read(field), MaskReference(stored, s), kHalfAbs, kHalfRel));
  }
}

TEST_F(PipelinePassGL, MaskModesAndLumaKeyOnUniformInputs) {
  struct Case {
    const char* what;
    Vec4 straight;  // un-premultiplied colour and alpha
    float mode, key;
    float wantR, wantA;
  };
  const Case cases[] = {
      {"alpha: opaque", {0.5f, 0.5f, 0.5f, 1.0f}, 0, 0.12f, 1.0f, 0.5f},
      {"alpha: partial", {0.5f, 0.5f, 0.5f, 0.3f}, 0, 0.12f, 0.3f, 0.15f},
      {"luma below key - 0.04", {0.07f, 0.07f, 0.07f, 1.0f}, 1, 0.12f, 0.0f, 0.07f},
      {"luma above key + 0.04", {0.17f, 0.17f, 0.17f, 1.0f}, 1, 0.12f, 1.0f, 0.17f},
      {"luma at the key", {0.12f, 0.12f, 0.12f, 1.0f}, 1, 0.12f, 0.5f, 0.12f},
      {"luma of the un-premultiplied colour", {0.6f, 0.6f, 0.6f, 0.25f}, 1, 0.12f, 1.0f, 0.15f},
      {"luma key ignores alpha below 1e-4", {0.9f, 0.9f, 0.9f, 5e-5f}, 1, 0.12f, 0.0f, 0.0f},
      {"key 0: black is half in", {0.0f, 0.0f, 0.0f, 1.0f}, 1, 0.0f, 0.5f, 0.0f},
      {"key 0: still nothing where alpha is below 1e-4", {0.0f, 0.0f, 0.0f, 5e-5f}, 1, 0.0f, 0.0f, 0.0f},
      {"luma key, coloured input", {0.0f, 0.0f, 1.0f, 1.0f}, 1, 0.3f, 0.0f, 0.114f},
      {"full frame over transparent input", {0.3f, 0.3f, 0.3f, 0.0f}, 2, 0.12f, 1.0f, 0.0f},
      {"full frame over opaque dark input", {0.0f, 0.0f, 0.0f, 1.0f}, 2, 0.12f, 1.0f, 0.0f},
  };
  ffglex::FFGLShader& program = Program(fxpipe::MaskFieldSource().c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float a = c.straight[3];
    ffglex::RenderTarget& input = TargetWith(
        Image(6, 4, {c.straight[0] * a, c.straight[1] * a, c.straight[2] * a, a}), nullptr, GL_RGBA32F);
    ffglex::RenderTarget& field = Target(8, 6);
    RunMask(program, field, input.GetTexture(), {0.5f, 0.75f, 8, 6, c.mode, c.key});
    const Image out = Read(field);
    EXPECT_TRUE(ImagesNear(out, Image(8, 6, {c.wantR, 0, 0, c.wantA}), 2e-3f, 2e-3f));
  }
}

// ---------------------------------------------------------------------------
// Blur passes

// The two blur passes on the CPU: horizontal (A -> B) then vertical (B -> A).
Image BlurReference(const Image& a, bool horizontal) {
  const float du = horizontal ? 1.0f / static_cast<float>(a.width) : 0.0f;
  const float dv = horizontal ? 0.0f : 1.0f / static_cast<float>(a.height);
  return Image::Generate(a.width, a.height, [&](int x, int y) {
    const float u = Centre(x, a.width), v = Centre(y, a.height);
    double small = 0, smallW = 0, large = 0, largeW = 0;
    for (int i = -4; i <= 4; ++i) {
      const double w = std::exp(-i * i / 8.0);
      const Vec4 s = Bilinear(a, u + du * static_cast<float>(i), v + dv * static_cast<float>(i));
      small += w * (horizontal ? s[0] : s[1]);
      smallW += w;
    }
    for (int i = -7; i <= 7; ++i) {
      const double w = std::exp(-i * i / 32.0);
      const Vec4 s = Bilinear(a, u + du * static_cast<float>(i * 3), v + dv * static_cast<float>(i * 3));
      large += w * (horizontal ? s[0] : s[2]);
      largeW += w;
    }
    const Vec4& c = a.At(x, y);
    return Vec4{c[0], static_cast<float>(small / smallW), static_cast<float>(large / largeW), c[3]};
  });
}

struct BlurTargets {
  ffglex::RenderTarget* a;
  ffglex::RenderTarget* b;
};

void RunBlurs(ffglex::FFGLShader& program, const BlurTargets& t) {
  const float w = static_cast<float>(t.a->GetWidth()), h = static_cast<float>(t.a->GetHeight());
  passtest::PassTest::Run(*t.b, program, {{"src", 0, t.a->GetTexture()}}, [&](ffglex::FFGLShader& p) {
    p.Set("dir", 1.0f / w, 0.0f);
    p.Set("passIndex", 0.0f);
  });
  passtest::PassTest::Run(*t.a, program, {{"src", 0, t.b->GetTexture()}}, [&](ffglex::FFGLShader& p) {
    p.Set("dir", 0.0f, 1.0f / h);
    p.Set("passIndex", 1.0f);
  });
}

TEST_F(PipelinePassGL, BlurOfAnImpulseGivesTheNormalisedGaussianWeights) {
  constexpr int kW = 64, kH = 48, kX = 32, kY = 24;
  Image impulse(kW, kH);
  impulse.At(kX, kY) = {1, 0, 0, 0};
  ffglex::RenderTarget& a = TargetWith(impulse, nullptr);
  ffglex::RenderTarget& b = Target(kW, kH);
  RunBlurs(Program(kBlurFS), {&a, &b});
  const Image out = Read(a);

  double smallSum = 0, largeSum = 0;
  for (int i = -4; i <= 4; ++i) smallSum += std::exp(-i * i / 8.0);
  for (int i = -7; i <= 7; ++i) largeSum += std::exp(-i * i / 32.0);
  double totalG = 0, totalB = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int dx = x - kX, dy = y - kY;
      const Vec4& t = out.At(x, y);
      totalG += t[1];
      totalB += t[2];
      // Small kernel: 9 x 9, sigma 2 texels.
      const double wantG = (std::abs(dx) <= 4 && std::abs(dy) <= 4)
                               ? std::exp(-dx * dx / 8.0) * std::exp(-dy * dy / 8.0) / (smallSum * smallSum)
                               : 0.0;
      // Large kernel: every third texel over 43, weight exp(-i^2/32) at 3i.
      const bool onGrid = dx % 3 == 0 && dy % 3 == 0 && std::abs(dx) <= 21 && std::abs(dy) <= 21;
      const double wantB = onGrid ? std::exp(-(dx / 3) * (dx / 3) / 32.0) *
                                        std::exp(-(dy / 3) * (dy / 3) / 32.0) / (largeSum * largeSum)
                                  : 0.0;
      ASSERT_NEAR(t[1], wantG, 1e-5 + 2e-3 * wantG) << "g at offset " << dx << ", " << dy;
      ASSERT_NEAR(t[2], wantB, 1e-6 + 2e-3 * wantB) << "b at offset " << dx << ", " << dy;
      ASSERT_NEAR(t[0], impulse.At(x, y)[0], kHalfAbs) << "r passes through";
    }
  }
  EXPECT_NEAR(totalG, 1.0, 3e-3);
  EXPECT_NEAR(totalB, 1.0, 3e-3);
}

TEST_F(PipelinePassGL, BlurMatchesReferenceOnEveryChannel) {
  // Distinct random data in all four channels: the horizontal pass must blur
  // r only, the vertical pass g (small) and b (large); r and a pass through.
  Image stored;
  const Image start = Image::Generate(40, 30, [](int x, int y) {
    return Vec4{Hash01(2, x, y, 0), Hash01(2, x, y, 1), Hash01(2, x, y, 2), Hash01(2, x, y, 3)};
  });
  ffglex::RenderTarget& a = TargetWith(start, &stored);
  ffglex::RenderTarget& b = Target(40, 30);
  RunBlurs(Program(kBlurFS), {&a, &b});
  const Image horizontal = Read(b);
  EXPECT_TRUE(ImagesNear(horizontal, BlurReference(stored, true), kHalfAbs, kHalfRel));
  EXPECT_TRUE(ImagesNear(Read(a), BlurReference(horizontal, false), kHalfAbs, kHalfRel));
}

// The full-frame scope's mask is 1 everywhere: there the flat program gives
// exactly what the blur gives, r and a carried over the same way included.
TEST_F(PipelinePassGL, FlatBlurIsTheBlurOfAMaskOfOne) {
  const Image start = Image::Generate(48, 27, [](int x, int y) { return Vec4{1, 0, 0, Hash01(3, x, y, 3)}; });
  Image blurred[2];
  int i = 0;
  for (const char* source : {kBlurFS, kBlurFlatFS}) {
    ffglex::RenderTarget& a = TargetWith(start, nullptr);
    ffglex::RenderTarget& b = Target(48, 27);
    RunBlurs(Program(source), {&a, &b});
    blurred[i++] = Read(a);
  }
  EXPECT_TRUE(ImagesNear(blurred[1], blurred[0], 0.0f, 0.0f));
  EXPECT_EQ(blurred[1].At(0, 0)[1], 1.0f);
}

// ---------------------------------------------------------------------------
// Field smoothing

TEST_F(PipelinePassGL, FieldSmoothingFollowsAtAminAndTakesJumpsAtOnce) {
  // Each texel gets its own change per channel, from none through the 0.06
  // and 0.35 knees to a full jump, in both directions.
  const float changes[] = {0.0f, 0.03f, 0.059f, 0.1f, 0.2f, 0.3f, 0.35f, 0.6f, -0.02f, -0.15f, -0.4f, -0.9f};
  constexpr int kW = 12, kH = 4;
  // Channel c of texel (x, y) changes by changes[(x + 3c) % 12], from a base
  // that leaves room for the change.
  auto picture = [&](bool changed) {
    return Image::Generate(kW, kH, [&](int x, int y) {
      Vec4 v;
      for (std::size_t c = 0; c < 4; ++c) {
        const float d = changes[(static_cast<std::size_t>(x) + 3 * c) % kW];
        v[c] = (d >= 0 ? 0.05f * static_cast<float>(y) : 1.0f - 0.05f * static_cast<float>(y)) +
               (changed ? d : 0.0f);
      }
      return v;
    });
  };
  Image prev, cur;
  ffglex::RenderTarget& prevTarget = TargetWith(picture(false), &prev);
  ffglex::RenderTarget& curTarget = TargetWith(picture(true), &cur);
  ffglex::FFGLShader& program = Program(kFieldSmoothFS);

  struct Setting {
    float amin, warm;
  };
  for (const Setting s :
       {Setting{0.28f, 1.0f}, Setting{0.0f, 1.0f}, Setting{1.0f, 1.0f}, Setting{0.28f, 0.0f}}) {
    SCOPED_TRACE(::testing::Message() << "amin " << s.amin << " warm " << s.warm);
    ffglex::RenderTarget& out = Target(kW, kH);
    Run(out, program, {{"curTex", 0, curTarget.GetTexture()}, {"prevTex", 1, prevTarget.GetTexture()}},
        [&](ffglex::FFGLShader& p) {
          p.Set("amin", s.amin);
          p.Set("warm", s.warm);
        });
    const Image want = Image::Generate(kW, kH, [&](int x, int y) {
      Vec4 r;
      for (std::size_t c = 0; c < 4; ++c) {
        const double cv = cur.At(x, y)[c], pv = prev.At(x, y)[c];
        const double a = std::clamp(s.amin + Smoothstep(0.06, 0.35, std::fabs(cv - pv)), 0.0, 1.0);
        r[c] = static_cast<float>(s.warm > 0.5f ? Mix(pv, cv, a) : cv);
      }
      return r;
    });
    const Image got = Read(out);
    EXPECT_TRUE(ImagesNear(got, want, kHalfAbs, kHalfRel));
    // The behaviours themselves, on channel r of row 0: a small change moves
    // by amin, a change of 0.35 or more is taken over at once.
    if (s.warm > 0.5f) {
      EXPECT_NEAR(got.At(1, 0)[0], cur.At(1, 0)[0] * s.amin, kHalfAbs) << "0.03 moves by amin";
      EXPECT_NEAR(got.At(6, 0)[0], cur.At(6, 0)[0], kHalfAbs) << "0.35 passes at once";
      EXPECT_NEAR(got.At(11, 0)[0], cur.At(11, 0)[0], kHalfAbs) << "-0.9 passes at once";
    }
  }
}

// ---------------------------------------------------------------------------
// Motion pass

struct MotionSettings {
  float maxU, maxV;
  float sens, decay, warm;
};

Image MotionReference(const Image& input, const Image& prev, const MotionSettings& s) {
  const int w = prev.width, h = prev.height;
  return Image::Generate(w, h, [&](int x, int y) {
    const double u = Centre(x, w), v = Centre(y, h), ox = 0.25 / w, oy = 0.25 / h;
    double lc = 0;
    for (int k = 0; k < 4; ++k) {
      const double px = u + ((k & 1) ? ox : -ox);
      const double py = v + (k < 2 ? -oy : oy);
      const Vec4 c = InputSample(input, px * s.maxU, py * s.maxV, s.maxU, s.maxV);
      lc += Luma(c[0], c[1], c[2]);
    }
    lc *= 0.25;
    const Vec4& p = prev.At(x, y);
    const double thr = Mix(0.14, 0.012, s.sens);
    const double raw = Smoothstep(thr, thr * 2.5 + 0.02, std::fabs(lc - p[2])) * s.warm;
    const auto r = [&](int dx, int dy) {
      return prev.At(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1))[0];
    };
    const double nb = 0.25 * (r(1, 0) + r(-1, 0) + r(0, 1) + r(0, -1));
    const double hist = std::max(raw, Mix(p[0], nb, 0.5) * s.decay);
    return Vec4{static_cast<float>(hist), static_cast<float>(raw), static_cast<float>(lc), 1.0f};
  });
}

void RunMotion(ffglex::FFGLShader& program, const ffglex::RenderTarget& out, GLuint input, GLuint prev,
               const MotionSettings& s) {
  passtest::PassTest::Run(out, program, {{"inputTexture", 0, input}, {"prevTex", 1, prev}},
                          [&](ffglex::FFGLShader& p) {
                            p.Set("maxUV", s.maxU, s.maxV);
                            p.Set("fieldTexel", 1.0f / static_cast<float>(out.GetWidth()),
                                  1.0f / static_cast<float>(out.GetHeight()));
                            p.Set("sens", s.sens);
                            p.Set("decay", s.decay);
                            p.Set("warm", s.warm);
                          });
}

TEST_F(PipelinePassGL, MotionMatchesReferenceWithinThePicture) {
  Image input, prev;
  // Picture in the lower-left 10 x 8 of a 12 x 10 texture; white padding.
  ffglex::RenderTarget& inputTarget = TargetWith(
      Image::Generate(12, 10,
                      [](int x, int y) -> Vec4 {
                        if (x >= 10 || y >= 8) return {1, 1, 1, 1};
                        const float a = Hash01(3, x, y, 3);
                        return {Hash01(3, x, y, 0) * a, Hash01(3, x, y, 1) * a, Hash01(3, x, y, 2) * a, a};
                      }),
      &input);
  ffglex::RenderTarget& prevTarget =
      TargetWith(Image::Generate(8, 6,
                                 [](int x, int y) {
                                   return Vec4{Hash01(4, x, y, 0), Hash01(4, x, y, 1), Hash01(4, x, y, 2), 1};
                                 }),
                 &prev);
  ffglex::FFGLShader& program = Program(kMotionFS);
  for (const MotionSettings& s : {MotionSettings{10.0f / 12.0f, 0.8f, 0.5f, 0.9f, 1.0f},
                                  MotionSettings{10.0f / 12.0f, 0.8f, 1.0f, 0.81f, 1.0f},
                                  MotionSettings{10.0f / 12.0f, 0.8f, 0.0f, 0.5f, 0.0f}}) {
    SCOPED_TRACE(::testing::Message() << "sens " << s.sens << " decay " << s.decay << " warm " << s.warm);
    ffglex::RenderTarget& out = Target(8, 6);
    RunMotion(program, out, inputTarget.GetTexture(), prevTarget.GetTexture(), s);
    // The threshold's smoothstep is steep (up to 40 per unit luma): allow for it.
    EXPECT_TRUE(ImagesNear(Read(out), MotionReference(input, prev, s), 4e-3f, kHalfRel));
  }
}

TEST_F(PipelinePassGL, MotionThresholdFollowsSensitivityAndWarmUp) {
  // A still grey input (luma 128/255) against a history whose stored luma is
  // lower by a per-texel change; the thresholds are thr and 2.5 thr + 0.02.
  const float luma = 128.0f / 255.0f;
  const float changes[] = {0.0f, 0.011f, 0.06f, 0.1f, 0.13f, 0.2f, 0.4f, 0.5f};
  constexpr int kW = 8;
  Image input, prev;
  ffglex::RenderTarget& inputTarget = TargetWith(Image(4, 4, {luma, luma, luma, 1}), &input, GL_RGBA8);
  ffglex::RenderTarget& prevTarget = TargetWith(Image::Generate(kW, 1,
                                                                [&](int x, int) {
                                                                  return Vec4{0, 0, luma - changes[x], 1};
                                                                }),
                                                &prev);
  ffglex::FFGLShader& program = Program(kMotionFS);
  struct Case {
    float sens, warm;
    int firstFull;  // first change index with raw = 1
    int lastStill;  // last change index with raw = 0
  };
  // sens 0: thr 0.14, full from 0.37. sens 0.5: thr 0.076, full from 0.21.
  // sens 1: thr 0.012, full from 0.05. warm 0: never.
  for (const Case c :
       {Case{0.0f, 1, 6, 4}, Case{0.5f, 1, 6, 2}, Case{1.0f, 1, 2, 1}, Case{1.0f, 0, kW, kW - 1}}) {
    SCOPED_TRACE(::testing::Message() << "sens " << c.sens << " warm " << c.warm);
    const MotionSettings s{1, 1, c.sens, 0.9f, c.warm};
    ffglex::RenderTarget& out = Target(kW, 1);
    RunMotion(program, out, inputTarget.GetTexture(), prevTarget.GetTexture(), s);
    const Image got = Read(out);
    EXPECT_TRUE(ImagesNear(got, MotionReference(input, prev, s), 4e-3f, kHalfRel));
    for (int x = 0; x < kW; ++x) {
      if (x <= c.lastStill) {
        EXPECT_EQ(got.At(x, 0)[1], 0.0f) << "change " << changes[x];
      }
      if (x >= c.firstFull) {
        EXPECT_EQ(got.At(x, 0)[1], 1.0f) << "change " << changes[x];
      }
    }
  }
}

TEST_F(PipelinePassGL, MotionTrailOfAStillInputSpreadsAndDecaysByDecayPerFrame) {
  // A still input and a history holding one hot texel: raw motion stays 0,
  // the trail spreads to the neighbours and its total fades by `decay` each
  // frame, run on a ping-pong pair as the pipeline does.
  constexpr int kN = 16;
  constexpr float kDecay = 0.9f;
  const float luma = 100.0f / 255.0f;
  Image input;
  ffglex::RenderTarget& inputTarget = TargetWith(Image(kN, kN, {luma, luma, luma, 1}), &input, GL_RGBA8);
  Image start(kN, kN, {0, 0, luma, 1});
  start.At(8, 8)[0] = 1.0f;
  Image history;
  ffglex::RenderTarget* pair[2] = {&TargetWith(start, &history), &Target(kN, kN)};
  ffglex::FFGLShader& program = Program(kMotionFS);
  const MotionSettings s{1, 1, 0.5f, kDecay, 1.0f};
  int current = 0;
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    RunMotion(program, *pair[current ^ 1], inputTarget.GetTexture(), pair[current]->GetTexture(), s);
    current ^= 1;
    const Image got = Read(*pair[current]);
    EXPECT_TRUE(ImagesNear(got, MotionReference(input, history, s), 2e-3f, kHalfRel));
    double total = 0, raw = 0;
    for (const Vec4& t : got.texels) total += t[0], raw += t[1];
    EXPECT_EQ(raw, 0.0);
    EXPECT_NEAR(total, std::pow(kDecay, frame), 5e-3);
    EXPECT_LT(got.At(8, 8)[0], history.At(8, 8)[0]) << "the hot texel spreads out";
    EXPECT_GT(got.At(8 + frame, 8)[0], 0.0f) << "the trail reaches " << frame << " texels";
    history = got;
  }
  // A uniform trail only fades: r goes down by exactly `decay` per frame.
  Image uniform;
  ffglex::RenderTarget& flat = TargetWith(Image(kN, kN, {0.8f, 0, luma, 1}), &uniform);
  ffglex::RenderTarget& next = Target(kN, kN);
  RunMotion(program, next, inputTarget.GetTexture(), flat.GetTexture(), s);
  EXPECT_TRUE(
      ImagesNear(Read(next), Image(kN, kN, {uniform.At(0, 0)[0] * kDecay, 0, luma, 1}), 1e-3f, 1e-3f));
}

TEST_F(PipelinePassGL, MotionPassRunsOnlyWhileWantedAndResumesFromRest) {
  // The set's own motion pass: skipped while nothing reads the field, then
  // resumed without the stale trail of before the pause.
  ASSERT_NO_FATAL_FAILURE(StartFields(/*motionField=*/true));
  Image dark, bright;
  ffglex::RenderTarget& darkInput = TargetWith(Image(8, 8, {0.05f, 0.05f, 0.05f, 1}), &dark, GL_RGBA8);
  ffglex::RenderTarget& brightInput = TargetWith(Image(8, 8, {0.9f, 0.9f, 0.9f, 1}), &bright, GL_RGBA8);
  auto frameOn = [&](const ffglex::RenderTarget& input, bool wanted) {
    fxpipe::AnalysisFields::Frame frame;
    frame.input = input.GetTexture();
    frame.motionWanted = wanted;
    fields.RunFields(*quad_, frame);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  };
  auto trail = [&] {
    float most = 0.0f;
    for (const Vec4& t : Read(fields.Motion().Current()).texels) most = std::max(most, t[0]);
    return most;
  };
  // A flicker after the warm-up leaves a trail.
  for (int n = 0; n < 4; ++n) frameOn(n % 2 ? brightInput : darkInput, true);
  ASSERT_GT(trail(), 0.5f);
  // Not wanted: the field is left as it is.
  const int index = fields.Motion().Index();
  frameOn(darkInput, false);
  frameOn(brightInput, false);
  EXPECT_EQ(fields.Motion().Index(), index);
  EXPECT_GT(trail(), 0.5f);
  // Wanted again: the first frames are a warm-up from rest, so the old trail
  // and the change of input during the pause leave nothing.
  frameOn(brightInput, true);
  EXPECT_EQ(trail(), 0.0f);
  frameOn(brightInput, true);
  EXPECT_EQ(trail(), 0.0f);
  fields.Release();
}

TEST_F(PipelinePassGL, ForegroundDrawsOnceHiddenWhenEverythingIsCompiledAndLeavesNothing) {
  // Never chosen: a hidden update of the model, a few passes a frame, once
  // the schedule has nothing left to compile (not in the first frame, not
  // while programs are pending), its targets gone again after it, and never
  // a second one.
  ASSERT_NO_FATAL_FAILURE(StartFields(/*motionField=*/false));
  Image grey;
  ffglex::RenderTarget& input = TargetWith(Image(8, 8, {0.4f, 0.4f, 0.4f, 1}), &grey, GL_RGBA8);
  const fxpipe::ForegroundModel::Frame frame{input.GetTexture()};
  auto warmUp = [&] {
    const bool done = fields.WarmUpForegroundIfDue(*quad_, frame, schedule);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return done;
  };
  EXPECT_FALSE(warmUp()) << "the first frame draws only what it needs";
  schedule.FirstFrameDrawn();
  EXPECT_FALSE(warmUp()) << "programs still to compile";
  schedule.Finish();
  int steps = 0;
  while (warmUp() && steps < 100) ++steps;
  EXPECT_GT(steps, 1) << "spread over frames";
  EXPECT_LT(steps, 10);
  EXPECT_FALSE(warmUp()) << "once";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  fields.Release();

  // Switched on half-way through: a model started afresh, the warm-up's
  // passes no part of its history; after the last step no target is left.
  fxpipe::ForegroundModel model;
  EXPECT_FALSE(model.WarmUpStep(*quad_, 8, 8, frame));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  const auto closed = [&] { return Read(model.Field()).texels; };
  ASSERT_TRUE(model.Run(*quad_, 8, 8, frame));
  const auto afterSwitch = closed();
  fxpipe::ForegroundModel fresh;
  ASSERT_TRUE(fresh.Run(*quad_, 8, 8, frame));
  EXPECT_EQ(Read(fresh.Field()).texels, afterSwitch);
  fresh.Release();
  bool done = false;
  for (int n = 0; n < 10 && !done; ++n) done = model.WarmUpStep(*quad_, 8, 8, frame);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  EXPECT_TRUE(done);
  EXPECT_FALSE(model.Field().Exists()) << "the targets go again";
  model.Release();
}

TEST_F(PipelinePassGL, PhysicsRunsOnlyWhileWantedAndResumesFromRest) {
  // The set's body physics: skipped while nothing reads the body field, then
  // resumed from rest (velocity and displacement 0 through the warm-up)
  // instead of from the stale fields of before the pause.
  ASSERT_NO_FATAL_FAILURE(StartFields(/*motionField=*/false));
  // A bright bar that jumps between two places: the body moves.
  Image left(16, 8, {0, 0, 0, 1}), right(16, 8, {0, 0, 0, 1}), stored;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) left.At(x + 2, y) = right.At(x + 9, y) = {1, 1, 1, 1};
  ffglex::RenderTarget& leftInput = TargetWith(left, &stored, GL_RGBA8);
  ffglex::RenderTarget& rightInput = TargetWith(right, &stored, GL_RGBA8);
  auto frameOn = [&](const ffglex::RenderTarget& input, bool wanted) {
    fxpipe::AnalysisFields::Frame frame;
    frame.input = input.GetTexture();
    frame.maskMode = fxparams::MaskMode::kLumaKey;  // the bar is the body
    fields.RunFields(*quad_, frame);
    const fxpipe::BodyFields body =
        fields.RunPhysics(*quad_, 1.0f / 60.0f, 1.0f, false, viewport, {viewport[2], viewport[3]}, wanted);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return body.body;
  };
  auto largest = [&](GLuint body) {
    ffglex::RenderTarget probe;
    EXPECT_TRUE(probe.Initialise(fxpipe::kAnalysisWidth, 16, GL_RGBA32F));
    ffglex::FFGLShader& copy = Program(kCopyFS);
    Run(probe, copy, {{"src", 0, body}});
    float most = 0.0f;
    for (const Vec4& t : Read(probe).texels)
      most = std::max({most, std::fabs(t[0]), std::fabs(t[1]), std::fabs(t[2]), std::fabs(t[3])});
    probe.Release();
    return most;
  };
  GLuint body = 0;
  for (int n = 0; n < 8; ++n) body = frameOn(n % 2 ? rightInput : leftInput, true);
  ASSERT_GT(largest(body), 0.0f);
  const float before = largest(body);
  // Not wanted: nothing is drawn, the body field stays as it was.
  EXPECT_EQ(frameOn(leftInput, false), body);
  EXPECT_EQ(largest(body), before);
  // Wanted again: the first two frames are a warm-up from rest.
  EXPECT_EQ(largest(frameOn(rightInput, true)), 0.0f);
  EXPECT_EQ(largest(frameOn(leftInput, true)), 0.0f);
  fields.Release();
}

// ---------------------------------------------------------------------------
// Physics passes

struct PhysicsSettings {
  float dt, warm, inertia;
};

struct PhysicsOut {
  Image v;  // spring field, attachment 0
  Image p;  // body field, attachment 1
};

PhysicsOut PhysicsReference(const Image& field, const Image& phys, const Image& physV,
                            const PhysicsSettings& s) {
  const int w = field.width, h = field.height;
  const float ex = 1.0f / static_cast<float>(w), ey = 1.0f / static_cast<float>(h);
  auto sig = [&](float u, float v) {
    const Vec4 f = Bilinear(field, u, v);
    return f[1] * 0.75 + f[3] * 0.25;
  };
  auto prevSig = [&](float u, float v) {
    const Vec4 f = Bilinear(physV, u, v);
    return f[2] * 0.75 + f[3] * 0.25;
  };
  PhysicsOut out{Image(w, h), Image(w, h)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float u = Centre(x, w), v = Centre(y, h);
      const Vec4 F = field.At(x, y), Pp = phys.At(x, y), Vp = physV.At(x, y);
      double sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
      for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
          const float qu = u + static_cast<float>(i) * ex * 1.5f, qv = v + static_cast<float>(j) * ey * 1.5f;
          const double gx = (sig(qu + ex, qv) - sig(qu - ex, qv)) / (2.0 * ex);
          const double gy = (sig(qu, qv + ey) - sig(qu, qv - ey)) / (2.0 * ey);
          const double t = (sig(qu, qv) - prevSig(qu, qv)) / s.dt;
          const double wgt = std::exp(-(i * i + j * j) * 0.25);
          sxx += gx * gx * wgt;
          sxy += gx * gy * wgt;
          syy += gy * gy * wgt;
          sxt += gx * t * wgt;
          syt += gy * t * wgt;
        }
      }
      const double tr = sxx + syy, lambda = tr * 0.02 + 0.001;
      const double det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
      double vnx = -((syy + lambda) * sxt - sxy * syt) / std::max(det, 1e-6);
      double vny = -((sxx + lambda) * syt - sxy * sxt) / std::max(det, 1e-6);
      vnx = std::clamp(vnx, -4.0, 4.0);
      vny = std::clamp(vny, -4.0, 4.0);
      const double gate = Smoothstep(0.03, 0.09, std::hypot(vnx, vny));
      vnx *= gate;
      vny *= gate;
      const double c1 = Smoothstep(20, 200, tr) * s.warm;

      double nx = 0, ny = 0, nw = 0;
      for (int k = 0; k < 8; ++k) {
        const double an = 6.2831853 * k / 8.0;
        const float qu = u + static_cast<float>(std::cos(an)) * ex * 2.5f;
        const float qv = v + static_cast<float>(std::sin(an)) * ey * 2.5f;
        const double wgt = 0.3 + Bilinear(field, qu, qv)[1];
        const Vec4 pq = Bilinear(phys, qu, qv);
        nx += pq[0] * wgt;
        ny += pq[1] * wgt;
        nw += wgt;
      }
      nx /= nw;
      ny /= nw;

      const double keep = std::exp(-s.dt * Mix(4.0, 1.5, Smoothstep(0.3, 0.7, F[1])));
      const double velx = Mix(Mix(nx, Pp[0], 0.35) * keep, vnx, c1 * 0.6) * s.warm;
      const double vely = Mix(Mix(ny, Pp[1], 0.35) * keep, vny, c1 * 0.6) * s.warm;
      const double accx = std::clamp((velx - Pp[0]) / s.dt, -6.0, 6.0);
      const double accy = std::clamp((vely - Pp[1]) / s.dt, -6.0, 6.0);
      const double k = 101.0, c = 2.0 * 0.35 * std::sqrt(k);
      const double svx = Vp[0] + (-k * Pp[2] - c * Vp[0] - accx * 3.0 * s.inertia) * s.dt;
      const double svy = Vp[1] + (-k * Pp[3] - c * Vp[1] - accy * 3.0 * s.inertia) * s.dt;
      const double dx = std::clamp(Pp[2] + svx * s.dt, -0.08, 0.08);
      const double dy = std::clamp(Pp[3] + svy * s.dt, -0.08, 0.08);
      out.v.At(x, y) = {static_cast<float>(svx * s.warm), static_cast<float>(svy * s.warm), F[1], F[3]};
      out.p.At(x, y) = {static_cast<float>(velx), static_cast<float>(vely), static_cast<float>(dx * s.warm),
                        static_cast<float>(dy * s.warm)};
    }
  }
  return out;
}

// Inputs as stored (half floats) and both fields written.
struct PhysicsRun {
  Image field, phys, physV;
  PhysicsOut out;
};

class PhysicsGL : public PipelinePassGL {
 protected:
  // The signal pass (with its margin of 4 texels) and the one pass that
  // writes both fields, as the pipeline runs them.
  PhysicsRun RunPhysics(const Image& field, const Image& phys, const Image& physV, const PhysicsSettings& s,
                        GLenum inputFormat = GL_RGBA16F) {
    PhysicsRun run;
    ffglex::RenderTarget& f = TargetWith(field, &run.field, inputFormat);
    ffglex::RenderTarget& p = TargetWith(phys, &run.phys, inputFormat);
    ffglex::RenderTarget& v = TargetWith(physV, &run.physV, inputFormat);
    const float w = static_cast<float>(field.width), h = static_cast<float>(field.height), m = 4.0f;
    ffglex::RenderTarget& signal = Target(field.width + 8, field.height + 8, GL_RGBA32F);
    ffglex::RenderTarget& outV = Target(field.width, field.height);
    ffglex::RenderTarget& outP = Target(field.width, field.height);
    fxpipe::DualTarget both;
    EXPECT_TRUE(both.Attach(outV, outP));
    Run(signal, Program(kPhysicsSignalFS), {{"fieldTex", 0, f.GetTexture()}, {"physVTex", 1, v.GetTexture()}},
        [&](ffglex::FFGLShader& prog) {
          prog.Set("fieldTexel", 1.0f / w, 1.0f / h);
          prog.Set("signalToField", (w + 2 * m) / w, (h + 2 * m) / h);
          prog.Set("signalToFieldOffset", m / w, m / h);
        });
    RunInto(both.GetFBO(), field.width, field.height, Program(kPhysicsFS),
            {{"fieldTex", 0, f.GetTexture()},
             {"physTex", 1, p.GetTexture()},
             {"physVTex", 2, v.GetTexture()},
             {"signalTex", 3, signal.GetTexture()}},
            [&](ffglex::FFGLShader& prog) {
              prog.Set("fieldTexel", 1.0f / w, 1.0f / h);
              prog.Set("fieldToSignal", w / (w + 2 * m), h / (h + 2 * m));
              prog.Set("fieldToSignalOffset", m / (w + 2 * m), m / (h + 2 * m));
              prog.Set("dt", s.dt);
              prog.Set("warm", s.warm);
              prog.Set("inertia", s.inertia);
            });
    both.Release();
    run.out = {Read(outV), Read(outP)};
    return run;
  }
};

PhysicsOut Reference(const PhysicsRun& run, const PhysicsSettings& s) {
  return PhysicsReference(run.field, run.phys, run.physV, s);
}

// A soft body: mask blur and luma as smooth blobs, with structure everywhere
// but flat patches too; the previous signal is the same picture shifted.
Vec4 SoftBody(int x, int y, float shiftX, float shiftY) {
  const float fx = static_cast<float>(x) - shiftX, fy = static_cast<float>(y) - shiftY;
  const float g = 0.5f + 0.45f * std::sin(fx * 0.55f) * std::cos(fy * 0.4f);
  const float a = 0.5f + 0.3f * std::cos(fx * 0.3f + fy * 0.2f);
  return {std::clamp(g, 0.0f, 1.0f) > 0.5f ? 1.0f : 0.0f, std::clamp(g, 0.0f, 1.0f), 0.0f, a};
}

TEST_F(PhysicsGL, BothFieldsMatchReference) {
  constexpr int kW = 24, kH = 16;
  const Image field = Image::Generate(kW, kH, [](int x, int y) { return SoftBody(x, y, 0, 0); });
  const Image phys = Image::Generate(kW, kH, [](int x, int y) {
    return Vec4{Hash01(5, x, y, 0) * 2 - 1, Hash01(5, x, y, 1) * 2 - 1, (Hash01(5, x, y, 2) - 0.5f) * 0.16f,
                (Hash01(5, x, y, 3) - 0.5f) * 0.16f};
  });
  const Image physV = Image::Generate(kW, kH, [](int x, int y) {
    const Vec4 before = SoftBody(x, y, 0.6f, -0.3f);
    return Vec4{Hash01(6, x, y, 0) - 0.5f, Hash01(6, x, y, 1) - 0.5f, before[1], before[3]};
  });
  for (const PhysicsSettings s : {PhysicsSettings{1.0f / 60, 1, 1}, PhysicsSettings{1.0f / 240, 1, 0.5f},
                                  PhysicsSettings{1.0f / 15, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "dt " << s.dt << " inertia " << s.inertia);
    const PhysicsRun run = RunPhysics(field, phys, physV, s);
    const PhysicsOut want = Reference(run, s);
    EXPECT_TRUE(ImagesNear(run.out.v, want.v, 5e-3f, 3e-3f)) << "spring field V";
    EXPECT_TRUE(ImagesNear(run.out.p, want.p, 5e-3f, 3e-3f)) << "body field P";
  }
}

TEST_F(PhysicsGL, MovingEdgeGivesVelocityOfItsDirectionAndBoundedSize) {
  // A straight ramp that moved by `shift` texels across itself since last
  // frame, with P and V at rest, so vel = 0.6 vn. Over a straight edge the
  // regularised LK finds vn = speed / 1.02 across the edge, clamped to 4 uv/s
  // per axis and faded out by the length of vn below 0.03 to 0.09 uv/s (noise
  // gate). Float textures here: sub-texel shifts are finer than half floats
  // resolve.
  constexpr int kN = 48;
  const float diagonal = std::sqrt(0.5f);
  struct Case {
    const char* what;
    float dirX, dirY;  // unit direction of the motion
    float shift;       // texels
    float dt;
  };
  const Case cases[] = {
      {"right", 1, 0, 1, 1.0f / 60},
      {"left", -1, 0, 1, 1.0f / 60},
      {"up", 0, 1, 1, 1.0f / 60},
      {"down", 0, -1, 1, 1.0f / 60},
      {"fast right: clamped to 4 uv/s", 1, 0, 1, 1.0f / 240},
      {"slow right: partly gated", 1, 0, 0.05f, 1.0f / 60},
      {"creeping right: gated out", 1, 0, 0.015f, 1.0f / 60},
      {"slow diagonal: gated by the length of vn", diagonal, diagonal, 0.06f, 1.0f / 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rising by 1.5 over 14 texels across the motion, centred on texel
    // (24, 24): steep enough for full confidence (tr > 200) and straight over
    // the whole LK window.
    auto along = [&](float x, float y) { return x * c.dirX + y * c.dirY; };
    const float centre = along(24.0f, 24.0f);
    auto ramp = [&](float t) { return std::clamp((t - centre) / 14.0f + 0.5f, 0.0f, 1.0f) * 1.5f; };
    const Image field = Image::Generate(kN, kN, [&](int x, int y) {
      const float s = ramp(along(static_cast<float>(x), static_cast<float>(y)) - c.shift);
      return Vec4{1, s, 0, s};
    });
    const Image physV = Image::Generate(kN, kN, [&](int x, int y) {
      const float s = ramp(along(static_cast<float>(x), static_cast<float>(y)));
      return Vec4{0, 0, s, s};
    });
    const PhysicsOut got = RunPhysics(field, Image(kN, kN), physV, {c.dt, 1, 1}, GL_RGBA32F).out;

    const double speed = c.shift / kN / c.dt / 1.02;
    const double vnX = std::clamp(speed * c.dirX, -4.0, 4.0), vnY = std::clamp(speed * c.dirY, -4.0, 4.0);
    const double gate = Smoothstep(0.03, 0.09, std::hypot(vnX, vnY));
    const Vec4 mid = got.p.At(24, 24);
    EXPECT_NEAR(mid[0], 0.6 * vnX * gate, 0.03 * std::fabs(0.6 * vnX * gate) + 1e-3);
    EXPECT_NEAR(mid[1], 0.6 * vnY * gate, 0.03 * std::fabs(0.6 * vnY * gate) + 1e-3);
    for (const Vec4& t : got.p.texels) {
      ASSERT_LE(std::fabs(t[0]), 2.4f + 2e-3f);
      ASSERT_LE(std::fabs(t[1]), 2.4f + 2e-3f);
      ASSERT_GE(t[0] * c.dirX + t[1] * c.dirY, -1e-3f) << "never against the motion";
    }
  }
}

TEST_F(PhysicsGL, UniformInputGivesNoFlowAndVelocityOnlyDecays) {
  // No gradient: tr = 0 and no flow, even when the brightness changed. A
  // uniform velocity is kept by exp(-dt * 1.5) inside the body and
  // exp(-dt * 4) outside.
  constexpr int kN = 12;
  constexpr float kDt = 1.0f / 60;
  struct Case {
    const char* what;
    float maskG, prevSignal;
    double keepRate;
  };
  const Case cases[] = {
      {"inside the body, steady", 0.9f, 0.9f * 0.75f + 0.2f * 0.25f, 1.5},
      {"inside the body, brightness jump", 0.9f, 0.1f, 1.5},
      {"empty space", 0.05f, 0.05f * 0.75f + 0.2f * 0.25f, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image field(kN, kN, {1, c.maskG, 0, 0.2f});
    const Image phys(kN, kN, {0.5f, -0.3f, 0, 0});
    const Image physV(kN, kN, {0, 0, c.prevSignal, c.prevSignal});
    const PhysicsOut got = RunPhysics(field, phys, physV, {kDt, 1, 1}).out;
    const double keep = std::exp(-kDt * c.keepRate);
    for (const Vec4& t : got.p.texels) {
      ASSERT_NEAR(t[0], 0.5 * keep, 1e-3);
      ASSERT_NEAR(t[1], -0.3 * keep, 1e-3);
    }
  }
}

TEST_F(PhysicsGL, SpringDisplacementStaysWithinBoundsUnderExtremeDrive) {
  // Displacement at its limits, huge spring velocities and accelerations far
  // beyond the clamp: D never leaves +-0.08 and follows the reference.
  constexpr int kN = 16;
  const Image field = Image::Generate(kN, kN, [](int x, int y) { return SoftBody(x * 3, y * 3, 0, 0); });
  const Image phys = Image::Generate(kN, kN, [](int x, int y) {
    return Vec4{(Hash01(7, x, y, 0) - 0.5f) * 8, (Hash01(7, x, y, 1) - 0.5f) * 8,
                Hash01(7, x, y, 2) < 0.5f ? 0.08f : -0.08f, Hash01(7, x, y, 3) < 0.5f ? 0.08f : -0.08f};
  });
  const Image physV = Image::Generate(kN, kN, [](int x, int y) {
    return Vec4{(Hash01(8, x, y, 0) - 0.5f) * 100, (Hash01(8, x, y, 1) - 0.5f) * 100, 0, 1};
  });
  for (const float dt : {1.0f / 240, 1.0f / 15}) {
    SCOPED_TRACE(::testing::Message() << "dt " << dt);
    const PhysicsSettings s{dt, 1, 1};
    const PhysicsRun run = RunPhysics(field, phys, physV, s);
    const PhysicsOut& got = run.out;
    int atLimit = 0;
    for (const Vec4& t : got.p.texels) {
      ASSERT_LE(std::fabs(t[2]), 0.08f + 1e-4f);
      ASSERT_LE(std::fabs(t[3]), 0.08f + 1e-4f);
      atLimit += std::fabs(t[2]) > 0.0799f;
    }
    EXPECT_GT(atLimit, 0) << "the drive reaches the limit";
    EXPECT_TRUE(ImagesNear(got.p, Reference(run, s).p, 5e-3f, 3e-3f, {false, false, true, true}));
  }
}

TEST_F(PhysicsGL, WarmUpIgnoresHistory) {
  // warm = 0: no velocity, no displacement, no spring velocity, whatever the
  // history; V still records this frame's signal for the next frame.
  constexpr int kW = 16, kH = 10;
  const Image field = Image::Generate(kW, kH, [](int x, int y) { return SoftBody(x, y, 0, 0); });
  const Image phys = Image::Generate(kW, kH, [](int x, int y) {
    return Vec4{Hash01(9, x, y, 0) * 2 - 1, Hash01(9, x, y, 1) * 2 - 1, 0.05f, -0.05f};
  });
  const Image physV = Image::Generate(kW, kH, [](int x, int y) {
    return Vec4{Hash01(9, x, y, 2), -1, 0, 0};
  });
  const PhysicsOut got = RunPhysics(field, phys, physV, {1.0f / 60, 0, 1}).out;
  const Image wantV = Image::Generate(kW, kH, [&](int x, int y) {
    return Vec4{0, 0, field.At(x, y)[1], field.At(x, y)[3]};
  });
  EXPECT_TRUE(ImagesNear(got.v, wantV, kHalfAbs, kHalfRel));
  EXPECT_TRUE(ImagesNear(got.p, Image(kW, kH), 0.0f, 0.0f));
}

// ---------------------------------------------------------------------------
// Inertia pass

TEST_F(PipelinePassGL, InertiaIsTheNineTapGoldenAngleDisc) {
  constexpr int kW = 24, kH = 16;
  Image phys;
  ffglex::RenderTarget& physTarget =
      TargetWith(Image::Generate(kW, kH,
                                 [](int x, int y) {
                                   return Vec4{Hash01(10, x, y, 0), Hash01(10, x, y, 1),
                                               (Hash01(10, x, y, 2) - 0.5f) * 0.16f,
                                               (Hash01(10, x, y, 3) - 0.5f) * 0.16f};
                                 }),
                 &phys);
  ffglex::FFGLShader& program = Program(fxpipe::InertiaSource().c_str());
  for (const float aspYX : {0.5625f, 1.0f, 16.0f / 9.0f}) {
    SCOPED_TRACE(::testing::Message() << "aspYX " << aspYX);
    ffglex::RenderTarget& out = Target(kW, kH);
    Run(out, program, {{"physTex", 0, physTarget.GetTexture()}},
        [&](ffglex::FFGLShader& p) { p.Set("aspYX", aspYX); });
    const Image want = Image::Generate(kW, kH, [&](int x, int y) {
      double sx = 0, sy = 0, weights = 0;
      for (int k = 0; k < 9; ++k) {
        const double an = 2.39996 * k, r = k == 0 ? 0.0 : 0.04 * std::sqrt(k / 8.0), w = k == 0 ? 2.0 : 1.0;
        const double u = std::clamp(Centre(x, kW) + std::cos(an) * r * aspYX, 0.0, 1.0);
        const double v = std::clamp(Centre(y, kH) + std::sin(an) * r, 0.0, 1.0);
        const Vec4 t = Bilinear(phys, static_cast<float>(u), static_cast<float>(v));
        sx += t[2] * w;
        sy += t[3] * w;
        weights += w;
      }
      return Vec4{static_cast<float>(sx / weights), static_cast<float>(sy / weights), 0, 1};
    });
    EXPECT_TRUE(ImagesNear(Read(out), want, 2e-4f, kHalfRel));
  }
}

// The ride's still map: a cell marked still must be one where the disc gives
// less than the still edge at every point, or the picture would change.
TEST_F(PipelinePassGL, RideStillMapHidesNoRide) {
  constexpr int kW = 240, kH = 135, kCell = fxshaders::kRideCell;
  constexpr int kCellsX = (kW + kCell - 1) / kCell, kCellsY = (kH + kCell - 1) / kCell;
  // Small displacements everywhere, and a few texels far above the edge.
  Image phys;
  ffglex::RenderTarget& physTarget = TargetWith(
      Image::Generate(
          kW, kH,
          [](int x, int y) {
            const bool kick = (x == 60 && y == 30) || (x == 171 && y == 100) || (x == 239 && y == 0);
            const float scale = kick ? 0.2f : 0.0015f;
            return Vec4{0, 0, (Hash01(12, x, y, 2) - 0.5f) * scale, (Hash01(12, x, y, 3) - 0.5f) * scale};
          }),
      &phys);
  ffglex::FFGLShader& program = Program(fxpipe::RideCellsSource().c_str());
  ffglex::RenderTarget& peaks = Target(kCellsX, kCellsY);
  Run(peaks, program, {{"physTex", 0, physTarget.GetTexture()}},
      [](ffglex::FFGLShader& p) { p.SetInt("reach", 0); });
  for (const float aspYX : {0.5625f, 1.0f, 16.0f / 9.0f}) {
    SCOPED_TRACE(::testing::Message() << "aspYX " << aspYX);
    ffglex::RenderTarget& cells = Target(kCellsX, kCellsY);
    Run(cells, program, {{"peakTex", 0, peaks.GetTexture()}}, [&](ffglex::FFGLShader& p) {
      const fxshaders::RideReach reach = fxshaders::RideReachTexels(aspYX, kW, kH);
      p.SetInt("reach", 1);
      p.Set("reachTexels", reach.x, reach.y);
      p.Set("still", reach.still);
    });
    const Image map = Read(cells);
    int still = 0;
    for (int cy = 0; cy < kCellsY; ++cy) {
      for (int cx = 0; cx < kCellsX; ++cx) {
        if (map.At(cx, cy)[0] > 0.5f) continue;
        ++still;
        // Points over the whole cell, its edges included.
        for (int j = 0; j <= 8; ++j) {
          for (int i = 0; i <= 8; ++i) {
            const double u = std::min((cx * kCell + i * kCell / 8.0) / kW, 1.0);
            const double v = std::min((cy * kCell + j * kCell / 8.0) / kH, 1.0);
            double sx = 0, sy = 0, weights = 0;
            for (int k = 0; k < 9; ++k) {
              const double an = 2.39996 * k, w = k == 0 ? 2.0 : 1.0;
              const double r = k == 0 ? 0.0 : fxshaders::kRideRadius * std::sqrt(k / 8.0);
              const Vec4 t =
                  Bilinear(phys, static_cast<float>(std::clamp(u + std::cos(an) * r * aspYX, 0.0, 1.0)),
                           static_cast<float>(std::clamp(v + std::sin(an) * r, 0.0, 1.0)));
              sx += t[2] * w;
              sy += t[3] * w;
              weights += w;
            }
            ASSERT_LT(std::hypot(sx, sy) / weights, fxshaders::kRideStill)
                << "cell " << cx << ", " << cy << " marked still at " << u << ", " << v;
          }
        }
      }
    }
    // Most of the picture is still, and the kicks are not.
    EXPECT_GT(still, kCellsX * kCellsY / 2);
    EXPECT_GT(map.At(60 / kCell, 30 / kCell)[0], 0.5f);
    EXPECT_GT(map.At(239 / kCell, 0)[0], 0.5f);
  }
}

// ---------------------------------------------------------------------------
// Stabiliser

TEST_F(PipelinePassGL, StabiliserSettlesFlickerAndTakesLargeChangesAtOnce) {
  // Premultiplied bytes: current input and previous stabilised frame.
  struct Case {
    const char* what;
    int c[4];
    int p[4];
  };
  const Case cases[] = {
      {"small flicker down", {160, 80, 40, 204}, {170, 85, 43, 217}},
      {"small flicker up", {102, 51, 0, 217}, {96, 48, 0, 204}},
      {"steady", {100, 50, 25, 200}, {100, 50, 25, 200}},
      {"half-way change", {128, 128, 128, 128}, {191, 191, 191, 191}},
      {"person steps in", {200, 100, 50, 255}, {0, 0, 0, 0}},
      {"person leaves", {0, 0, 0, 0}, {200, 100, 50, 255}},
      {"fading out keeps the last colour", {5, 1, 1, 5}, {68, 136, 204, 230}},
      {"faint but present input keeps its own colour", {6, 2, 0, 8}, {68, 136, 204, 230}},
      {"fading out over a faint previous frame", {1, 1, 1, 2}, {3, 6, 9, 12}},
      {"both transparent", {3, 2, 1, 4}, {0, 0, 0, 0}},
      {"not premultiplied input stays valid", {250, 40, 40, 128}, {250, 40, 40, 128}},
  };
  constexpr int kW = sizeof cases / sizeof cases[0];
  auto bytes = [](const int(&b)[4]) {
    return Vec4{b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
  };
  Image cur, prev;
  ffglex::RenderTarget& curTarget =
      TargetWith(Image::Generate(kW, 1, [&](int x, int) { return bytes(cases[x].c); }), &cur, GL_RGBA8);
  ffglex::RenderTarget& prevTarget =
      TargetWith(Image::Generate(kW, 1, [&](int x, int) { return bytes(cases[x].p); }), &prev, GL_RGBA8);
  ffglex::FFGLShader& program = Program(kStabiliseFS);

  struct Setting {
    float amin, warm;
  };
  for (const Setting s : {Setting{0.28f, 1}, Setting{0.0f, 1}, Setting{0.28f, 0}}) {
    SCOPED_TRACE(::testing::Message() << "amin " << s.amin << " warm " << s.warm);
    ffglex::RenderTarget& out = Target(kW, 1, GL_RGBA8);
    Run(out, program, {{"inputTexture", 0, curTarget.GetTexture()}, {"prevTex", 1, prevTarget.GetTexture()}},
        [&](ffglex::FFGLShader& p) {
          p.Set("maxUV", 1.0f, 1.0f);
          p.Set("amin", s.amin);
          p.Set("warm", s.warm);
        });
    const Image got = Read(out);
    const Image want = Image::Generate(kW, 1, [&](int x, int) {
      const Vec4 c = cur.At(x, 0), p = prev.At(x, 0);
      const double k = std::clamp(s.amin + Smoothstep(0.1, 0.45, std::fabs(c[3] - p[3])), 0.0, 1.0);
      const double a = s.warm > 0.5f ? Mix(p[3], c[3], k) : c[3];
      Vec4 out{0, 0, 0, static_cast<float>(a)};
      for (std::size_t i = 0; i < 3; ++i) {
        double colour = c[3] > 0.02 ? c[i] / c[3] : p[3] > 0.001 ? p[i] / p[3] : 0.0;
        out[i] = static_cast<float>(std::min(colour, 1.0) * a);
      }
      return out;
    });
    EXPECT_TRUE(ImagesNear(got, want, 2.5e-3f, 0.0f));
    for (int x = 0; x < kW; ++x)
      for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(got.At(x, 0)[i], got.At(x, 0)[3]) << cases[x].what;
    if (s.warm < 0.5f) {
      // Warm-up passes a valid premultiplied input unchanged wherever its
      // alpha is above 0.02 (below, the colour still comes from prevTex).
      for (int x = 0; x < kW; ++x) {
        const Vec4& c = cur.At(x, 0);
        if (c[0] > c[3] || c[1] > c[3] || c[2] > c[3] || c[3] <= 0.02f) continue;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got.At(x, 0)[i], c[i], 2.5e-3) << cases[x].what;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Copy

TEST_F(PipelinePassGL, CopyReadsSourceAtUvAndStretchesBilinearly) {
  Image src;
  ffglex::RenderTarget& source = TargetWith(
      Image::Generate(4, 3,
                      [](int x, int y) {
                        return Vec4{Hash01(11, x, y, 0), Hash01(11, x, y, 1), Hash01(11, x, y, 2), 1};
                      }),
      &src);
  ffglex::FFGLShader& program = Program(kCopyFS);
  for (const auto& [w, h] : {std::pair{4, 3}, std::pair{10, 7}}) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    ffglex::RenderTarget& out = Target(w, h);
    Run(out, program, {{"src", 0, source.GetTexture()}});
    const Image want =
        Image::Generate(w, h, [&](int x, int y) { return Bilinear(src, Centre(x, w), Centre(y, h)); });
    EXPECT_TRUE(ImagesNear(Read(out), want, 1e-3f, 1e-3f));
  }
}

}  // namespace
