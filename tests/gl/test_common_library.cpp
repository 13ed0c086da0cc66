// The guarded math and the common shader library on real GL: each helper is
// evaluated for a table of inputs and compared with a CPU reference of its
// formula. Bodies use the plain built-in names, so the substitution into the
// guarded versions is exercised as well.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common_library_fixture.h"

namespace {

using shadertest::FloatTexture;
using shadertest::Inputs;
using shadertest::Near4;
using shadertest::Smooth;
using shadertest::Vec4;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A table of cases becomes two textures one row high, with case i at texel i, so a single draw
// evaluates the whole table and result i belongs to case i. A test calls Build first, then
// RunCases or Render on the program it built.
class CommonLibraryGL : public shadertest::ShaderLibraryTest {
 protected:
  // Renders one texel per case: testIn = a, testIn2 = b.
  std::vector<Vec4> RunCases(const std::vector<Vec4>& a, const std::vector<Vec4>& b, Inputs in = {}) {
    // The case count comes from a alone, so a non-empty b needs one entry per entry of a. An empty
    // b is replaced by the same number of zero texels.
    const int n = static_cast<int>(a.size());
    FloatTexture ta(n, 1, a), tb(n, 1, b.empty() ? std::vector<Vec4>(a.size()) : b);
    // in is this call's own copy and holds plain pointers to ta and tb, which live only until the
    // return. The draw therefore has to happen inside this function.
    in.testIn = &ta;
    in.testIn2 = &tb;
    return Render(n, 1, in);
  }

  // One texel per case (testIn = a, testIn2 = b), each within abs + rel * |want| of its want.
  template <class Case, std::size_t N>
  void ExpectCases(const Case (&cases)[N], float abs, float rel) {
    // Case may be a test's own local struct as long as it has what, a, b and want. Its a and b are
    // split into two columns here because each feeds a different texture.
    std::vector<Vec4> a, b;
    for (const Case& c : cases) {
      a.push_back(c.a);
      b.push_back(c.b);
    }
    const std::vector<Vec4> got = RunCases(a, b);
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(Near4(got[i], cases[i].want, abs, rel)) << cases[i].what;
  }
};

// Each lane of a result takes its value from a different overload, for example pow on float, vec2,
// vec3 and vec4. A wanted value repeated in all lanes therefore checks the overloads against each
// other. Adding 0.5 before int() keeps a selector read back slightly low, such as 2.9999, from
// choosing the function before it.
TEST_F(CommonLibraryGL, GuardedMathAtItsGuards) {
  // a.x selects the function, a.y / a.z are its arguments.
  ASSERT_TRUE(Build(shadertest::CaseBody(R"(
vec4 testCase(vec4 a, vec4 b)
{
    int fn = int(a.x + 0.5);
    float x = a.y, y = a.z;
    if (fn == 0) return vec4(pow(x, y), pow(vec2(x), vec2(y)).y, pow(vec3(x), vec3(y)).z, pow(vec4(x), vec4(y)).w);
    if (fn == 1) return vec4(sqrt(x), sqrt(vec2(x)).y, sqrt(vec3(x)).z, sqrt(vec4(x)).w);
    if (fn == 2) return vec4(log(x), log(vec3(x)).z, log2(x), log2(vec3(x)).y);
    if (fn == 3) return vec4(atan(x, y), atan(x), atan (y, x), 0.0);
    if (fn == 4) return vec4(normalize(vec2(x, y)), normalize(vec4(x, y, 0.0, 0.0)).xy);
    if (fn == 5) return vec4(normalize(vec3(x, 0.0, y)), 0.0);
    if (fn == 6) return vec4(smoothstep(x, y, b.x), smoothstep(x, y, b.yzw));
    return vec4(smoothstep(vec2(x, y), vec2(y, x), b.xy), smoothstep(vec4(x), vec4(y), b).zw);
}
)")));
  // An empty {} for b zero-fills it, so rows that do not use b can leave it out. Only the
  // smoothstep selectors, 6 and 7, read it.
  struct Case {
    const char* what;
    Vec4 a, b, want;
  };
  // Arguments at or below zero are expected to act as 1e-30, giving about -69.08 for log and
  // -99.66 for log2 instead of infinity or NaN. The same floor explains the pow row: a base of -4
  // becomes 1e-30, and its power 0.5 is 1e-15.
  const float logFloor = std::log(1e-30f), log2Floor = std::log2(1e-30f);
  const float halfPi = 1.5707964f, pi = 3.1415927f;
  // GLSL leaves smoothstep undefined when the first edge is not below the second, so those rows
  // pin the library's own choice. Equal edges make a step that includes the edge: with both at
  // 0.5, 0.49 gives 0 and 0.5 gives 1. Reversed edges fall: from 1 to 0 at 0.25, t is 0.75 and the
  // result 0.84375. A zero vec3 normalizes to (0, 0, 1), while a zero vec2 or vec4 stays zero.
  const Case cases[] = {
      {"pow 2^3", {0, 2, 3, 0}, {}, {8, 8, 8, 8}},
      {"pow of 0 and of a negative base", {0, -4, 0.5f, 0}, {}, {1e-15f, 1e-15f, 1e-15f, 1e-15f}},
      {"pow 0^0", {0, 0, 0, 0}, {}, {1, 1, 1, 1}},
      {"sqrt 9", {1, 9, 0, 0}, {}, {3, 3, 3, 3}},
      {"sqrt of a negative", {1, -4, 0, 0}, {}, {0, 0, 0, 0}},
      {"log e", {2, 2.7182817f, 0, 0}, {}, {1, 1, std::log2(2.7182817f), std::log2(2.7182817f)}},
      {"log of 0", {2, 0, 0, 0}, {}, {logFloor, logFloor, log2Floor, log2Floor}},
      {"log of a negative", {2, -3, 0, 0}, {}, {logFloor, logFloor, log2Floor, log2Floor}},
      {"atan(1, 0) and atan(0, 1)", {3, 1, 0, 0}, {}, {halfPi, std::atan(1.0f), 0, 0}},
      {"atan(0, -1)", {3, 0, -1, 0}, {}, {pi, 0, -halfPi, 0}},
      {"atan at the origin", {3, 0, 0, 0}, {}, {0, 0, 0, 0}},
      {"atan below the guard", {3, 1e-21f, -1e-21f, 0}, {}, {0, 1e-21f, 0, 0}},
      {"normalize (3, 4)", {4, 3, 4, 0}, {}, {0.6f, 0.8f, 0.6f, 0.8f}},
      {"normalize zero vec2 and vec4", {4, 0, 0, 0}, {}, {0, 0, 0, 0}},
      {"normalize below the guard", {4, 1e-25f, 0, 0}, {}, {0, 0, 0, 0}},
      {"normalize (3, 0, 4)", {5, 3, 4, 0}, {}, {0.6f, 0, 0.8f, 0}},
      {"normalize zero vec3 is up", {5, 0, 0, 0}, {}, {0, 0, 1, 0}},
      {"smoothstep inside", {6, 0, 2, 0}, {0.5f, 1, 3, 0}, {Smooth(0, 2, 0.5f), 0.5f, 1, 0}},
      {"smoothstep a = b is a step", {6, 0.5f, 0.5f, 0}, {0.49f, 0.5f, 0.7f, 0}, {0, 1, 1, 0}},
      {"smoothstep a > b falls", {6, 1, 0, 0}, {0.25f, 0, 2, 0}, {Smooth(1, 0, 0.25f), 1, 0, 1}},
      {"smoothstep vector edges",
       {7, 0, 1, 0},
       {0.25f, 0.25f, 2, 0.5f},
       {Smooth(0, 1, 0.25f), Smooth(1, 0, 0.25f), 1, 0.5f}},
      {"smoothstep vector a = b", {7, 0.5f, 0.5f, 0}, {0.5f, 0.2f, 0.5f, 0.4f}, {1, 0, 1, 0}},
  };
  // The relative part matters for the large logarithms: at -99.66 it allows about 0.01, where the
  // absolute 1e-5 alone would be tighter than float precision there.
  ExpectCases(cases, 1e-5f, 1e-4f);
}

TEST_F(CommonLibraryGL, LogAndLog2OfVec2OrVec4DoNotCompile) {
  // Plain GLSL accepts log and log2 on these vector types, so a failed build shows that the names
  // do not fall through to the unguarded built-ins. Adding such overloads to the library means
  // changing this test.
  EXPECT_FALSE(Build("void main() { fragColor = vec4(log(vec2(1.0)), 0.0, 1.0); }"));
  EXPECT_FALSE(Build("void main() { fragColor = log2(vec4(1.0)); }"));
  // A body whose entry point is not spelt exactly "void main()" clashes with the wrapper.
  EXPECT_FALSE(Build("void main( ) { fragColor = vec4(0.0); }"));
}

TEST_F(CommonLibraryGL, PassThroughBodyCompilesWithAndWithoutMake3D) {
  // The input through the framework unchanged.
  const char* passThrough = "void main()\n{\n    fragColor = safePM(srcPM(i_uv / maxUV));\n}\n";
  EXPECT_TRUE(Build(passThrough, true));
  EXPECT_TRUE(Build(passThrough, false));  // no Studio_3D uniform in the header then
  // The body opens with a line comment, so it builds only if its line breaks survive the wrapping;
  // otherwise the comment would swallow main.
  EXPECT_TRUE(
      Build("// no generic ride: uses inertiaD itself\nvoid main() { fragColor = vec4(inertiaD(fxUV0), 0.0, "
            "1.0); }"));
}

// Like GLSL fract, this rounds towards minus infinity, so negative input gives a positive
// fraction: -0.36085 becomes 0.63915. A tiny negative such as -1e-9 rounds to exactly 1 in float,
// which is why the comparison below has to treat 0 and 1 as neighbours.
float Fract(float x) { return x - std::floor(x); }

// The hashes in float, in the order of their formulas: (hash11, hash21,
// hash22) or (hash32, 0).
Vec4 CpuHashes(float px, float py, bool hash32) {
  // These three scaled fractions start both hash32 and hash22. The hash32 branch changes them in
  // place and returns, so hash22 below still finds them untouched.
  float r[3] = {Fract(px * 0.1031f), Fract(py * 0.1030f), Fract(px * 0.0973f)};
  if (hash32) {
    // hash32 dots with the yxz swizzle where the others use yzx.
    const float d = r[0] * (r[1] + 33.33f) + r[1] * (r[0] + 33.33f) + r[2] * (r[2] + 33.33f);
    for (float& c : r) c += d;
    return {Fract((r[0] + r[1]) * r[2]), Fract((r[0] + r[2]) * r[1]), Fract((r[1] + r[2]) * r[0]), 0};
  }
  // For px = 1 the steps give 0.1031, then 0.1031 * 33.4331 = 3.44695, then twice its square =
  // 23.763, so hash11 is about 0.763.
  float p = Fract(px * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  // hash21 scales all three components by the same 0.1031, unlike r, so it needs its own array.
  float q[3] = {Fract(px * 0.1031f), Fract(py * 0.1031f), Fract(px * 0.1031f)};
  // The dot product must be complete before any component is raised by it; adding inside the sum
  // would feed changed values into later terms.
  const float dq = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& c : q) c += dq;
  const float dr = r[0] * (r[1] + 33.33f) + r[1] * (r[2] + 33.33f) + r[2] * (r[0] + 33.33f);
  for (float& c : r) c += dr;
  return {Fract(p), Fract((q[0] + q[1]) * q[2]), Fract((r[0] + r[1]) * r[2]), Fract((r[0] + r[2]) * r[1])};
}

TEST_F(CommonLibraryGL, HashesFollowTheirFormulas) {
  ASSERT_TRUE(Build(shadertest::CaseBody(R"(
vec4 testCase(vec4 a, vec4 b)
{
    if (a.z > 0.5) return vec4(hash32(a.xy), 0.0);
    return vec4(hash11(a.x), hash21(a.xy), hash22(a.xy));
}
)")));
  // The origin hashes to 0 in every channel, and the other points cover negative, fractional and
  // larger coordinates. Each point yields two texels, with a.z = 0 for the four scalar and vec2
  // lanes and a.z = 1 for hash32.
  const float points[][2] = {{0, 0}, {1, 2}, {-3.5f, 7.25f}, {12.3f, -4.1f}, {0.37f, 0.91f}, {40, 3}};
  std::vector<Vec4> a;
  for (const auto& p : points) {
    a.push_back({p[0], p[1], 0, 0});
    a.push_back({p[0], p[1], 1, 0});
  }
  const std::vector<Vec4> got = RunCases(a, {});
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Vec4 want = CpuHashes(a[i][0], a[i][1], a[i][2] > 0.5f);
    // hash32 fills only three channels; the fourth is a constant 0 on both sides and is left out.
    for (std::size_t c = 0; c < (a[i][2] > 0.5f ? 3u : 4u); ++c) {
      // Distance on the unit circle: fract may wrap a value near 1 to near 0.
      const float d = std::fabs(got[i][c] - want[c]);
      // A result of 0.9995 against 0.0003 differs by 0.9992 but lies only 0.0008 away around the
      // circle. The tolerance is wide because hash11 takes the fraction of values up to about
      // 2357, where neighbouring floats are already 0.00024 apart.
      EXPECT_LT(std::min(d, 1.0f - d), 2e-3f)
          << "point " << a[i][0] << ", " << a[i][1] << " set " << a[i][2] << " channel " << c;
    }
  }
}

TEST_F(CommonLibraryGL, HashesAndNoiseStayInTheirRanges) {
  // One texel per position over a wide span, negative and large coordinates included.
  ASSERT_TRUE(Build(R"(
uniform int which;
void main()
{
    vec2 p = (gl_FragCoord.xy - 32.0) * 7.31 + vec2(0.37, -0.61);
    if (which == 0) fragColor = vec4(hash11(p.x), hash21(p), hash22(p));
    else if (which == 1) fragColor = vec4(hash32(p), vnoise(p * 0.173));
    else fragColor = vec4(snoise(vec3(p * 0.091, 1.3)), fbm2(p * 0.05), fbm3(vec3(p * 0.05, 0.7)), vnoise(floor(p)) - hash21(floor(p)));
}
)"));
  // Rows are the values of which and columns the channels. Only snoise is signed; the last channel
  // of set 2 is a difference that should be exactly zero.
  const Vec4 lo[] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, 0, 0, 0}};
  const Vec4 hi[] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0}};
  for (int which = 0; which < 3; ++which) {
    Inputs in;
    in.uniforms = [which](ffglex::FFGLShader& s) { s.SetInt("which", which); };
    const std::vector<Vec4> got = Render(64, 64, in);
    for (std::size_t c = 0; c < 4; ++c) {
      float mn = kInf, mx = -kInf, sum = 0;
      for (const Vec4& v : got) {
        // This has to come before the minimum and maximum: std::min(mn, NaN) returns mn, so a NaN
        // would otherwise pass through both unnoticed.
        ASSERT_TRUE(std::isfinite(v[c]));
        mn = std::min(mn, v[c]);
        mx = std::max(mx, v[c]);
        sum += v[c];
      }
      SCOPED_TRACE(testing::Message() << "set " << which << " channel " << c);
      if (which == 2 && c == 3) {
        // Value noise equals the hash at the lattice points.
        EXPECT_NEAR(mn, 0.0f, 1e-6f);
        EXPECT_NEAR(mx, 0.0f, 1e-6f);
        // The spread check below would fail here, since it asks for more than a quarter of a range
        // that is zero wide.
        continue;
      }
      EXPECT_GE(mn, lo[which][c]);
      EXPECT_LE(mx, hi[which][c]);
      // Not stuck: the values spread around the middle of the range.
      EXPECT_GT(mx - mn, 0.25f * (hi[which][c] - lo[which][c]));
      // For a 0..1 channel the mean of the 4096 texels must lie between 0.38 and 0.62; for snoise
      // the middle is 0.
      EXPECT_NEAR(sum / static_cast<float>(got.size()), 0.5f * (lo[which][c] + hi[which][c]), 0.12f);
    }
  }
}

TEST_F(CommonLibraryGL, CoordinatesStayFiniteAtZeroHeight) {
  ASSERT_TRUE(Build(shadertest::CaseBody(R"(
vec4 testCase(vec4 a, vec4 b)
{
    int fn = int(a.x + 0.5);
    if (fn == 0) return vec4(ASPECT(), PX(), toP(vec2(0.5, 0.25)));
    if (fn == 1) return vec4(toUV(toP(vec2(0.3, 0.7))), rot2(PI * 0.5) * vec2(1.0, 0.0));
    return vec4(rot2(0.3) * vec2(0.0, 2.0), TAU, 0.0);
}
)")));
  struct Case {
    float w, h;
    Vec4 want0;
  };
  // The height is floored at 1, not merely kept from zero. At 640 x 0 the aspect is 640 / 1 and PX
  // is 1, and at 0.5 x 0.25 the aspect is 0.5 where a plain division would give 2. toP scales only
  // x by the aspect, so y stays 0.25 throughout.
  const Case cases[] = {{1920, 1080, {1920.0f / 1080, 1.0f / 1080, 0.5f * 1920 / 1080, 0.25f}},
                        {640, 0, {640, 1, 320, 0.25f}},
                        {0.5f, 0.25f, {0.5f, 1, 0.25f, 0.25f}}};
  for (const Case& c : cases) {
    Inputs in;
    in.uniforms = [&c](ffglex::FFGLShader& s) { s.Set("resolution", c.w, c.h); };
    const std::vector<Vec4> got = RunCases({{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}, {}, in);
    EXPECT_TRUE(Near4(got[0], c.want0)) << c.w << " x " << c.h;
    // toUV must undo toP at each size, including zero height. The last two lanes fix the direction
    // of rot2: a quarter turn takes (1, 0) to (0, 1), counter-clockwise.
    EXPECT_TRUE(Near4(got[1], {0.3f, 0.7f, 0, 1}, 1e-5f)) << c.w << " x " << c.h;
  }
  Inputs in;
  const std::vector<Vec4> got = RunCases({{2, 0, 0, 0}}, {}, in);
  // rot2(0.3) takes (0, 2) to about (-0.591, 1.911), which depends on no resolution, so none is
  // set.
  EXPECT_TRUE(Near4(got[0], {-2 * std::sin(0.3f), 2 * std::cos(0.3f), 6.28318530718f, 0}));
}

TEST_F(CommonLibraryGL, InputAndMaskFollowScopeAndMaskSource) {
  // The picture is the left 5 of 10 texels (maxUV.x 0.5); the right half is
  // garbage that must never be read.
  const std::vector<Vec4> pixels = {{0, 0, 0, 0},                  // transparent
                                    {0.25f, 0.2f, 0.15f, 0.5f},    // premultiplied, half covered
                                    {0.05f, 0.05f, 0.05f, 1},      // dark, below the luma key
                                    {0.12f, 0.12f, 0.12f, 1},      // on the luma key
                                    {3e-5f, 3e-5f, 3e-5f, 5e-5f},  // coverage below 1e-4
                                    {9, 9, 9, 9},
                                    {9, 9, 9, 9},
                                    {9, 9, 9, 9},
                                    {9, 9, 9, 9},
                                    {9, 9, 9, 9}};
  // With maxUV.x at 0.5, a picture coordinate of (i + 0.5) / 5 lands on (i + 0.5) / 10, the centre
  // of texel i. Any read past the picture would bring in the value 9, far from every wanted
  // colour.
  FloatTexture input(10, 1, pixels);
  ASSERT_TRUE(Build(R"(
void main()
{
    float i = floor(gl_FragCoord.x);
    vec2 uv = vec2((i + 0.5) / 5.0, 0.5);
    if (i > 4.5) uv.x = -0.7;  // clamped to the picture's left edge
    fragColor = vec4(srcRGB(uv), maskAt(uv));
}
)"));
  // srcRGB is expected to undo the premultiplication: texel 1 becomes (0.5, 0.4, 0.3). At coverage
  // 1e-4 or less the result is black, so texel 4 gives 0 rather than 0.6.
  auto straight = [&](std::size_t i) {
    const Vec4& c = pixels[i];
    return c[3] > 1e-4f ? Vec4{c[0] / c[3], c[1] / c[3], c[2] / c[3], 0} : Vec4{0, 0, 0, 0};
  };
  auto luma = [](const Vec4& s) { return 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2]; };
  struct Mode {
    float scope, maskSource;
  };
  for (const Mode m : {Mode{0, 0}, Mode{0, 1}, Mode{1, 0}, Mode{1, 1}}) {
    Inputs in;
    in.inputTexture = &input;
    in.uniforms = [&m](ffglex::FFGLShader& s) {
      s.Set("maxUV", 0.5f, 1.0f);
      s.Set("Scope", m.scope);
      s.Set("Mask_Source", m.maskSource);
      s.Set("Luma_Key", 0.12f);
    };
    const std::vector<Vec4> got = Render(6, 1, in);
    for (std::size_t x = 0; x < got.size(); ++x) {
      // The sixth output texel samples at -0.7 and must repeat texel 0.
      const std::size_t i = x < 5 ? x : 0;
      const Vec4 s = straight(i);
      float mask = 1.0f;
      // With Scope 0 the mask is 1 whatever the source. Otherwise source 0 takes the coverage and
      // source 1 a smooth key from 0.08 to 0.16 around Luma_Key: straight luma 0.05 gives 0 and
      // 0.12 gives 0.5. Half-covered texel 1 has straight luma 0.4185 and so a mask of 1, since
      // coverage only gates the key and does not scale it.
      if (m.scope >= 0.5f)
        mask = m.maskSource >= 0.5f ? Smooth(0.08f, 0.16f, luma(s)) * (pixels[i][3] >= 1e-4f ? 1.0f : 0.0f)
                                    : pixels[i][3];
      EXPECT_TRUE(Near4(got[x], {s[0], s[1], s[2], mask}, 1e-5f, 1e-5f))
          << "texel " << x << " scope " << m.scope << " mask source " << m.maskSource;
    }
  }
}

// The selector sits in b.w because a is needed whole as a colour with coverage. Selectors 3 and 4
// both run hudOver, with a starting alpha of 0.25 and 0.
TEST_F(CommonLibraryGL, CompositingHelpers) {
  ASSERT_TRUE(Build(shadertest::CaseBody(R"(
vec4 testCase(vec4 a, vec4 b)
{
    int fn = int(b.w + 0.5);
    if (fn == 0) return safePM(a);
    if (fn == 1) return outPM(a.rgb, a.a);
    if (fn == 2) return over(a, vec4(b.xyz, 0.5));
    vec3 col = b.xyz;
    float alpha = fn == 3 ? 0.25 : 0.0;
    hudOver(col, alpha, a);
    return vec4(col, alpha);
}
)")));
  struct Case {
    const char* what;
    Vec4 a, b, want;
  };
  // One non-finite channel makes safePM return zero for the whole pixel. hudOver lays a
  // premultiplied colour over a straight one and leaves it straight: coverage is 0.5 + 0.25 * 0.5
  // = 0.625, and green is 0.125 / 0.625 = 0.2. At zero total coverage that division has no
  // meaning, so the colour must stay as it was.
  const Case cases[] = {
      {"safePM clamps colour to coverage", {1, 1, 1, 0.5f}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"safePM clamps to 0..1", {2, -1, 0.3f, 1.5f}, {0, 0, 0, 0}, {1, 0, 0.3f, 1}},
      {"safePM of NaN", {0.2f, kNaN, 0.2f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"safePM of infinity", {0.2f, 0.2f, 0.2f, kInf}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"safePM of minus infinity", {-kInf, 0.2f, 0.2f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"outPM", {2, 0.5f, -1, 0.5f}, {0, 0, 0, 1}, {0.5f, 0.25f, 0, 0.5f}},
      {"outPM clamps coverage", {0.5f, 0.5f, 0.5f, 1.5f}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}},
      {"over", {0.2f, 0.1f, 0, 0.4f}, {0.5f, 0.5f, 0.5f, 2}, {0.2f + 0.3f, 0.1f + 0.3f, 0.3f, 0.4f + 0.3f}},
      {"hudOver", {0.3f, 0, 0, 0.5f}, {0, 1, 0, 3}, {0.3f / 0.625f, 0.125f / 0.625f, 0, 0.625f}},
      {"hudOver keeps colour where nothing covers",
       {0, 0, 0, 0},
       {0.2f, 0.4f, 0.6f, 4},
       {0.2f, 0.4f, 0.6f, 0}},
  };
  ExpectCases(cases, 1e-6f, 1e-5f);
}

TEST_F(CommonLibraryGL, FieldGradIsTheCentralDifferencePerUv) {
  // r = 0, g rises 0.6 per uv upwards, b 0.5 per uv to the right, a both
  // ways; with linear filtering the central difference of a ramp is exact.
  const int w = 32, h = 16;
  // Each channel has a different gradient, so reading the wrong one shows up in the result.
  auto field = FloatTexture::FromFunction(w, h, [](float u, float v) {
    return Vec4{0, 0.6f * v, 0.5f * u, 0.2f * u + 0.3f * v};
  });
  ASSERT_TRUE(Build(shadertest::CaseBody(R"(
vec4 testCase(vec4 a, vec4 b)
{
    return vec4(fieldGrad(a.xy, int(a.z)), 0.0, 0.0);
}
)")));
  struct Case {
    Vec4 a;
    float gx, gy;
  };
  // The sample points stay well inside the field, away from the borders where edge handling would
  // disturb the difference.
  const Case cases[] = {
      {{0.5f, 0.5f, 0, 0}, 0, 0},       {{0.5f, 0.5f, 1, 0}, 0, 0.6f},    {{0.4f, 0.6f, 2, 0}, 0.5f, 0},
      {{0.5f, 0.5f, 3, 0}, 0.2f, 0.3f}, {{0.3f, 0.7f, 7, 0}, 0.2f, 0.3f},  // out-of-range channel reads a
  };
  std::vector<Vec4> a;
  for (const Case& c : cases) a.push_back(c.a);
  Inputs in;
  in.maskField = field.get();
  const std::vector<Vec4> got = RunCases(a, {}, in);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The tolerance is looser than for plain colour math because dividing a small difference by a
    // small uv step magnifies rounding.
    EXPECT_NEAR(got[i][0], cases[i].gx, 1e-3f) << "case " << i;
    EXPECT_NEAR(got[i][1], cases[i].gy, 1e-3f) << "case " << i;
  }
}

}  // namespace
