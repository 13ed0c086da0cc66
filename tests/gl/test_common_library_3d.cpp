// The Studio 3D helpers and the wrapper main on real GL, against CPU
// references of their formulas on a small synthetic person field.
#include <algorithm>
#include <cmath>

#include "common_library_fixture.h"

namespace {

using shadertest::FloatTexture;
using shadertest::Inputs;
using shadertest::Near4;
using shadertest::Smooth;
using shadertest::Vec4;

// ---- CPU side: just enough vector maths to restate the formulas.

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector of almost no length gives (0, 0, 1), the normal of a flat surface, instead of a
// division by zero.
V3 Normalize(V3 v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 1e-20f ? v * (1.0f / l) : V3{0, 0, 1};
}
float Mix(float a, float b, float t) { return a + (b - a) * t; }
V3 Mix(V3 a, V3 b, float t) { return a + (b - a) * t; }
float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Like GLSL step, x equal to the edge counts as past it and gives 1.
float Step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
// The base is raised to at least 1e-30, so zero or a negative base cannot give NaN or infinity;
// with the exponents used here such a base simply comes out as about 0.
float Pow(float x, float y) { return std::pow(std::max(x, 1e-30f), y); }
Vec4 Over(Vec4 top, Vec4 under) {
  Vec4 o;
  for (std::size_t i = 0; i < 4; ++i) o[i] = top[i] + under[i] * (1.0f - top[3]);
  return o;
}

// A field texture and its CPU twin, sampled like GL_LINEAR with clamp to edge.
struct Field {
  int w, h;
  // Row-major, texel (x, y) at y * w + x. The same values go into the texture, so GPU and CPU read
  // one field.
  std::vector<Vec4> texels;
  std::unique_ptr<FloatTexture> texture;

  // Calls f at texel centres, row by row from the smallest v; a width of 4 gives u = 0.125, 0.375,
  // 0.625, 0.875. The texture is made here, so a GL context must already be current.
  Field(int width, int height, const std::function<Vec4(float, float)>& f) : w(width), h(height) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        texels.push_back(f((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                           (static_cast<float>(y) + 0.5f) / static_cast<float>(h)));
    texture = std::make_unique<FloatTexture>(w, h, texels, true);
  }
  // Clamping the indices gives clamp to edge: At asks for column -1 or w at the borders and gets
  // the nearest real texel.
  Vec4 Texel(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return texels[static_cast<std::size_t>(y * w + x)];
  }
  // field(p) of the library: p clamped to 0..1, then bilinear.
  Vec4 At(float u, float v) const {
    // The half-texel shift puts whole numbers on texel centres. With w = 48, u = 0.5 gives 23.5:
    // columns 23 and 24, half each.
    const float fx = Clamp01(u) * static_cast<float>(w) - 0.5f;
    const float fy = Clamp01(v) * static_cast<float>(h) - 0.5f;
    // Must be floor and not a plain cast. At u = 0, fx is -0.5; floor gives x0 = -1 and tx = 0.5,
    // and both columns clamp to 0. A cast would give x0 = 0 and tx = -0.5, which extrapolates.
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    Vec4 o;
    for (std::size_t i = 0; i < 4; ++i)
      o[i] = Mix(Mix(Texel(x0, y0)[i], Texel(x0 + 1, y0)[i], tx),
                 Mix(Texel(x0, y0 + 1)[i], Texel(x0 + 1, y0 + 1)[i], tx), ty);
    return o;
  }
  V2 TexelSize() const { return {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)}; }
};

// A keyed performer: a soft ellipse with wider blurs and some luminance relief.
Vec4 PersonField(float u, float v) {
  // The factor 1.5 is the 48 / 32 aspect of the fields built from this, so the shape is round in
  // pixels there: a distance of 0.3 is 0.2 in u, or 9.6 pixels, and 0.3 in v, also 9.6 pixels.
  const float dx = (u - 0.5f) * 1.5f, dy = v - 0.45f;
  const float d = std::sqrt(dx * dx + dy * dy);
  // The edges are given from high to low, so the value falls outward: 1 up to 0.26 from the
  // centre, 0 from 0.30 on. The two blurs use the same trick with wider ramps. The last channel
  // keeps a faint slope in v outside the mask, which GradientSet has to cut off.
  const float r = Smooth(0.30f, 0.26f, d);
  return {r, Smooth(0.34f, 0.20f, d), Smooth(0.42f, 0.10f, d), r * (0.25f + 0.5f * u) + 0.05f * v};
}

// The shared gradient set of vol3D and make3DPM.
struct Gradients {
  Vec4 F;
  // Differences across the point, not divided by the distance: gB from the blurs, gL from the
  // luminance channel, gM from the mask.
  V2 gB, gL, gM;
};
Gradients GradientSet(const Field& f, float u, float v) {
  const V2 t = f.TexelSize();
  // Samples lie two texels to each side. As the differences are not divided by that distance, the
  // weights in the normals depend on the field's resolution.
  const float ex = t.x * 2.0f, ey = t.y * 2.0f;
  const Vec4 F = f.At(u, v), x1 = f.At(u + ex, v), x0 = f.At(u - ex, v), y1 = f.At(u, v + ey),
             y0 = f.At(u, v - ey);
  // Mixes the wide and the narrower blur into one height that keeps rising towards the middle of
  // the body, where the mask itself is already flat.
  auto inflated = [](const Vec4& s) { return 0.65f * s[2] + 0.35f * s[1]; };
  // Luminance relief counts only where the mask is at least 0.2, so the background's brightness
  // does not tilt the normal.
  const float inside = Step(0.2f, F[0]);
  return {F,
          {inflated(x1) - inflated(x0), inflated(y1) - inflated(y0)},
          {(x1[3] - x0[3]) * inside, (y1[3] - y0[3]) * inside},
          {x1[0] - x0[0], y1[0] - y0[0]}};
}

V3 CpuVol3D(V3 col, const Field& f, float u, float v, float amt) {
  // The limit is inclusive: an amount of exactly 0.001 still returns the colour untouched, and one
  // of the test cases sits on it.
  if (amt <= 0.001f) return col;
  const Gradients g = GradientSet(f, u, v);
  // The height rises towards the body, so the negated gradient tilts the normal outward. On the
  // left edge gB.x is positive, N.x becomes negative and faces the light, which also comes from
  // negative x.
  const V3 N = Normalize({-(7.0f * g.gB.x + 1.2f * g.gM.x + 1.8f * g.gL.x),
                          -(7.0f * g.gB.y + 1.2f * g.gM.y + 1.8f * g.gL.y), 1.0f});
  const V3 Ld = Normalize({-0.45f, 0.55f, 0.7f});
  const V3 H = Normalize(Ld + V3{0, 0, 1});
  // What the light gives on a flat normal (0, 0, 1). Dividing the diffuse term by flatD and
  // subtracting flatS from the highlight makes a flat field neutral: dif is 1, rim and spc are 0,
  // and lit equals col.
  const float flatD = 0.3f + Ld.z, flatS = Pow(H.z, 40.0f);
  const float dif = (0.3f + Clamp01(Dot(N, Ld))) / flatD;
  const float rim = Pow(1.0f - Clamp01(N.z), 1.6f);
  const float spc = std::max(Pow(Clamp01(Dot(N, H)), 40.0f) - flatS, 0.0f);
  const Vec4& F = g.F;
  // Occlusion darkens to 0.55 where the wide blur is 0 and is gone once the blur reaches 0.6.
  const float ao = Mix(1.0f, 0.45f * Smooth(0.0f, 0.6f, F[2]) + 0.55f, Step(0.02f, 1.0f - F[2]));
  const V3 lit = col * (dif * ao) + (col * 0.6f + 0.4f) * (rim * 0.7f) + V3{1, 1, 1} * (spc * 0.55f);
  // The mask and half the narrower blur fade the look out, so pixels well away from the person
  // keep col.
  return Mix(col, lit, amt * Smooth(0.02f, 0.25f, F[0] + 0.5f * F[1]));
}

// rimTube3 with lumpy 0, where the noise term vanishes.
Vec4 CpuRimTube(const Field& f, float u, float v, float width, V3 c0, V3 c1, V3 hi, float gloss,
                float inset) {
  if (width <= 0.001f) return {0, 0, 0, 0};
  // The tube is a band of the wide blur's values, centred on cb and reaching hw to each side.
  // Width 0.6 and inset 0.35 give hw = 0.134 and cb = 0.57, so it covers blurs from 0.436 to
  // 0.704.
  const float hw = 0.05f + 0.14f * width, cb = 0.5f + 0.2f * inset;
  // 1 on the tube's centre line and 0 at its two edges.
  const float w = 1.0f - std::fabs(f.At(u, v)[2] - cb) / hw;
  if (w <= 0.0f) return {0, 0, 0, 0};
  const V2 e{f.TexelSize().x * 1.5f, f.TexelSize().y * 1.5f};
  // These are gradients of the distance from the centre line, which grows towards both edges. The
  // normal therefore tilts outward on either side without a change of sign.
  const float wx = std::fabs(f.At(u + e.x, v)[2] - cb) - std::fabs(f.At(u - e.x, v)[2] - cb);
  const float wy = std::fabs(f.At(u, v + e.y)[2] - cb) - std::fabs(f.At(u, v - e.y)[2] - cb);
  const float prof = std::sqrt(Clamp01(w));
  // prof goes to 0 at the tube's edges; the floor of 0.2 keeps the slope finite there.
  const float k = 5.0f / hw / std::max(prof, 0.2f);
  const V3 N = Normalize({wx * k, wy * k, 1.0f});
  const V3 Ld = Normalize({-0.4f, 0.6f, 0.7f});
  const float df = std::max(Dot(N, Ld), 0.0f);
  // The direction in which the light travels; the next line mirrors it about N as GLSL reflect
  // does. refl.z then tells how directly the reflection meets the viewer on +z.
  const V3 in = Ld * -1.0f;
  const V3 refl = in - N * (2.0f * Dot(N, in));
  const float sp = Pow(std::max(refl.z, 0.0f), 20.0f + 60.0f * gloss);
  const float fr = Pow(1.0f - N.z, 2.0f);
  const V3 col = Mix(c0, c1, df) * (0.45f + 0.7f * df) + hi * (sp * (0.4f + gloss)) + c1 * (fr * 0.35f);
  // The outer 15 percent of the half width fades out, and the colour is returned multiplied by
  // this alpha.
  const float al = Smooth(0.0f, 0.15f, w);
  return {col.x * al, col.y * al, col.z * al, al};
}

// make3DPM with edge 0 (no outline tube) and a constant body velocity.
Vec4 CpuMake3D(Vec4 fx, const Field& f, float u, float v, float relief, float shadow, V2 bodyVel) {
  const Gradients g = GradientSet(f, u, v);
  const V3 N =
      Normalize({-(7.5f * g.gB.x + 2.2f * g.gL.x) * relief, -(7.5f * g.gB.y + 2.2f * g.gL.y) * relief, 1.0f});
  // Back to straight colour before lighting: (0.3, 0.15, 0.1) at alpha 0.5 becomes (0.6, 0.3,
  // 0.2). An almost transparent pixel counts as black, which avoids dividing by zero.
  const V3 c = fx[3] > 1e-4f ? V3{fx[0] / fx[3], fx[1] / fx[3], fx[2] / fx[3]} : V3{0, 0, 0};
  const float cm = std::max({c.x, c.y, c.z});
  // The colour scaled so that its brightest channel is 1; black has no hue and takes white. It
  // tints the rim light.
  const V3 hueC = cm > 1e-3f ? c * (1.0f / cm) : V3{1, 1, 1};
  const V2 bv{bodyVel.x * 1.6f, bodyVel.y * 1.6f};
  // The key light leans against the movement. Velocity (0.4, -0.3) gives bv = (0.64, -0.48) and,
  // before normalising, (-0.77, 0.86, 0.62) in place of (-0.45, 0.62, 0.62).
  const V3 Lk = Normalize({-0.45f - 0.5f * bv.x, 0.62f - 0.5f * bv.y, 0.62f});
  const V3 Lr = Normalize({0.75f, 0.25f, -0.35f});
  const V3 Lf = Normalize({0.5f, -0.3f, 0.8f});
  const float dk = std::max(Dot(N, Lk), 0.0f), df = std::max(Dot(N, Lf), 0.0f);
  // Wrapped lighting: this light sits behind the surface (negative z), and the offset lets it
  // reach normals turned away from it down to a dot product of -0.55.
  const float wrapR = Clamp01((Dot(N, Lr) + 0.55f) / 1.55f);
  const float fres = Pow(1.0f - std::max(N.z, 0.0f), 2.5f);
  const V3 Hk = Normalize(Lk + V3{0, 0, 1});
  const float nh = std::max(Dot(N, Hk), 0.0f);
  const float coat = Pow(nh, 110.0f), broad = Pow(nh, 14.0f);
  const float ao = Mix(0.55f, 1.0f, Smooth(0.45f, 0.92f, g.F[2]));
  V3 lit = c * (V3{1.0f, 0.96f, 0.9f} * dk + V3{0.75f, 0.85f, 1.0f} * (df * 0.28f) + 0.4f) * ao +
           V3{1.0f, 0.97f, 0.92f} * (0.95f * coat + 0.18f * broad) +
           Mix(V3{0.65f, 0.8f, 1.0f}, hueC, 0.65f) * (fres * wrapR * 0.9f);
  // A soft shoulder that keeps strong light below 1: an input of 1 gives about 0.82.
  lit = {1.0f - std::exp(-1.7f * lit.x), 1.0f - std::exp(-1.7f * lit.y), 1.0f - std::exp(-1.7f * lit.z)};
  const float grey = 0.299f * lit.x + 0.587f * lit.y + 0.114f * lit.z;
  // A factor above 1 moves away from grey and so raises saturation. This can push a channel below
  // 0 or above 1, which the final clamp has to catch.
  lit = Mix(V3{grey, grey, grey}, lit, 1.18f);
  // From a relief of about 0.91 the lit colour replaces c entirely; 0.5 gives a share of 0.55.
  // Multiplying by fx[3] makes the result premultiplied again.
  const V3 body = Mix(c, lit, Clamp01(1.1f * relief)) * fx[3];
  const Vec4 res{body.x, body.y, body.z, fx[3]};
  // The field is read towards smaller u and larger v, so the shadow falls the other way, away from
  // the key light. The second, closer sample adds a contact shadow.
  const float sh = 0.55f * Smooth(0.05f, 0.55f, f.At(u - 0.02f, v + 0.032f)[2]) +
                   0.35f * Smooth(0.3f, 0.6f, f.At(u - 0.004f, v + 0.006f)[2]);
  // The shadow is already scaled by 1 - alpha, and Over scales it once more, so it counts by the
  // square: a shadow of 0.9 under alpha 0.5 adds 0.225 and gives 0.725.
  Vec4 o = Over(res, {0, 0, 0, std::clamp(sh * shadow, 0.0f, 0.9f) * (1.0f - res[3])});
  // Alpha has to be clamped first, because it is the upper limit for the colour channels in the
  // next line.
  o[3] = Clamp01(o[3]);
  for (std::size_t i = 0; i < 3; ++i) o[i] = std::clamp(o[i], 0.0f, o[3]);
  return o;
}

// The uv that gl_FragCoord / size gives at a pixel; called with the height it serves for rows too.
float U(int x, int w) { return (static_cast<float>(x) + 0.5f) / static_cast<float>(w); }

class Studio3DGL : public shadertest::ShaderLibraryTest {};

TEST_F(Studio3DGL, Vol3DLeavesAFlatFieldAndTinyAmountsUnchanged) {
  ASSERT_TRUE(Build(R"(
uniform vec4 colAmt;
void main()
{
    vec2 uv = gl_FragCoord.xy / resolution;
    fragColor = vec4(vol3D(colAmt.rgb, uv, colAmt.a), 1.0);
}
)"));
  // A constant field has no gradients, at the borders either, because samples clamp to the edge.
  // Its normal is exactly (0, 0, 1), and even an amount of 2 must change nothing.
  Field flat(8, 8, [](float, float) { return Vec4{1, 1, 1, 0.4f}; });
  Field person(48, 32, PersonField);
  struct Case {
    const Field* field;
    Vec4 colAmt;
  };
  const Case cases[] = {
      {&flat, {0.6f, 0.3f, 0.2f, 0.3f}}, {&flat, {1, 1, 1, 1}},
      {&flat, {0, 0.5f, 1, 2}},          {&person, {0.6f, 0.3f, 0.2f, 0.001f}},
      {&person, {0.6f, 0.3f, 0.2f, 0}},
  };
  for (const Case& c : cases) {
    Inputs in;
    in.maskField = c.field->texture.get();
    in.uniforms = [&c](ffglex::FFGLShader& s) {
      s.Set("colAmt", c.colAmt[0], c.colAmt[1], c.colAmt[2], c.colAmt[3]);
    };
    // The target has the field's size, so fragments fall on texel centres.
    const std::vector<Vec4> got = Render(c.field->w, c.field->h, in);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(Near4(got[i], {c.colAmt[0], c.colAmt[1], c.colAmt[2], 1}, 2e-6f, 2e-6f))
          << "amount " << c.colAmt[3] << " texel " << i;
  }
}

TEST_F(Studio3DGL, Vol3DAndVol3DPMFollowTheirFormulas) {
  ASSERT_TRUE(Build(R"(
uniform float premultiplied;
void main()
{
    vec2 uv = gl_FragCoord.xy / resolution;
    if (premultiplied > 0.5) fragColor = vol3DPM(vec4(0.3, 0.15, 0.1, 0.5), uv, 0.8);
    else fragColor = vec4(vol3D(vec3(0.6, 0.3, 0.2), uv, 0.8), 1.0);
}
)"));
  Field person(48, 32, PersonField);
  for (float premultiplied : {0.0f, 1.0f}) {
    Inputs in;
    in.maskField = person.texture.get();
    in.uniforms = [premultiplied](ffglex::FFGLShader& s) { s.Set("premultiplied", premultiplied); };
    const std::vector<Vec4> got = Render(person.w, person.h, in);
    int changed = 0;
    for (int y = 0; y < person.h; ++y)
      for (int x = 0; x < person.w; ++x) {
        const V3 c = CpuVol3D({0.6f, 0.3f, 0.2f}, person, U(x, person.w), U(y, person.h), 0.8f);
        // The premultiplied input (0.3, 0.15, 0.1, 0.5) is the straight colour (0.6, 0.3, 0.2) at
        // half alpha, so one reference serves both entry points after scaling by a.
        const float a = premultiplied > 0.5f ? 0.5f : 1.0f;
        const Vec4 want{c.x * a, c.y * a, c.z * a, a};
        const Vec4& g = got[static_cast<std::size_t>(y * person.w + x)];
        ASSERT_TRUE(Near4(g, want, 2e-4f, 1e-3f)) << "texel " << x << ", " << y;
        if (std::fabs(c.x - 0.6f) > 0.02f) ++changed;
      }
    EXPECT_GT(changed, 50);  // the field really is lit, not passed through
  }
}

TEST_F(Studio3DGL, RimTube3FollowsTheOutline) {
  // uv is divided by a fixed 48 x 32 and not by resolution, because the last part of this test
  // sets the height in resolution to 0.
  ASSERT_TRUE(Build(R"(
uniform float width;
uniform float lumpy;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(48.0, 32.0);
    fragColor = rimTube3(uv, width, vec3(0.1, 0.2, 0.3), vec3(0.8, 0.5, 0.2), vec3(1.0), 0.9, 0.35, lumpy);
}
)"));
  Field person(48, 32, PersonField);
  for (float width : {0.0f, 0.001f, 0.6f}) {
    Inputs in;
    in.maskField = person.texture.get();
    // lumpy is left unset and so stays at 0, GL's initial value for a uniform; CpuRimTube has no
    // noise term and matches only then.
    in.uniforms = [width](ffglex::FFGLShader& s) { s.Set("width", width); };
    const std::vector<Vec4> got = Render(person.w, person.h, in);
    int onTube = 0;
    for (int y = 0; y < person.h; ++y)
      for (int x = 0; x < person.w; ++x) {
        const Vec4 want = CpuRimTube(person, U(x, person.w), U(y, person.h), width, {0.1f, 0.2f, 0.3f},
                                     {0.8f, 0.5f, 0.2f}, {1, 1, 1}, 0.9f, 0.35f);
        const Vec4& g = got[static_cast<std::size_t>(y * person.w + x)];
        ASSERT_TRUE(Near4(g, want, 1e-3f, 2e-3f)) << "width " << width << " texel " << x << ", " << y;
        if (g[3] > 0.5f) ++onTube;
      }
    if (width > 0.001f)
      EXPECT_GT(onTube, 20);
    else
      EXPECT_EQ(onTube, 0);
  }

  // A zero-height target must not turn the lumpiness noise into NaN.
  Inputs in;
  in.maskField = person.texture.get();
  in.uniforms = [](ffglex::FFGLShader& s) {
    s.Set("width", 0.6f);
    s.Set("lumpy", 0.55f);
    s.Set("time", 3.0f);
    s.Set("resolution", 48.0f, 0.0f);
  };
  int onTube = 0;
  for (const Vec4& g : Render(person.w, person.h, in)) {
    for (float c : g) ASSERT_TRUE(std::isfinite(c));
    // Finite values alone would also pass on an empty picture, so the tube's pixels are counted as
    // well.
    if (g[3] > 0.5f) ++onTube;
  }
  EXPECT_GT(onTube, 20);
}

TEST_F(Studio3DGL, Make3DPMFollowsItsFormulaAtRestAndInMotion) {
  ASSERT_TRUE(Build(R"(
uniform vec4 fxIn;
uniform vec4 args;  // relief, edge, shadow
void main()
{
    vec2 uv = gl_FragCoord.xy / resolution;
    fragColor = make3DPM(fxIn, uv, args.x, args.y, args.z);
}
)"));
  Field person(48, 32, PersonField);
  struct Case {
    Vec4 fx;
    float relief, shadow;
    V2 bodyVel;
  };
  const Case cases[] = {
      {{0.3f, 0.15f, 0.1f, 0.5f}, 0.9f, 0.7f, {0, 0}},  // rest: key light normalize(-0.45, 0.62, 0.62)
      {{0.3f, 0.15f, 0.1f, 0.5f}, 0.9f, 0.7f, {0.4f, -0.3f}},
      {{0.2f, 0.6f, 0.9f, 1.0f}, 0.5f, 1.0f, {-0.2f, 0.1f}},
      {{0, 0, 0, 0}, 1.0f, 1.0f, {0, 0}},
  };
  for (const Case& c : cases) {
    // A constant field reads the same wherever make3DPM samples it, so its small size does not
    // matter.
    Field phys(4, 4, [&c](float, float) { return Vec4{c.bodyVel.x, c.bodyVel.y, 0, 0}; });
    Inputs in;
    in.maskField = person.texture.get();
    in.physField = phys.texture.get();
    in.uniforms = [&c](ffglex::FFGLShader& s) {
      s.Set("fxIn", c.fx[0], c.fx[1], c.fx[2], c.fx[3]);
      // Edge stays 0 because CpuMake3D leaves the outline tube out.
      s.Set("args", c.relief, 0.0f, c.shadow, 0.0f);
    };
    const std::vector<Vec4> got = Render(person.w, person.h, in);
    for (int y = 0; y < person.h; ++y)
      for (int x = 0; x < person.w; ++x) {
        const Vec4 want =
            CpuMake3D(c.fx, person, U(x, person.w), U(y, person.h), c.relief, c.shadow, c.bodyVel);
        ASSERT_TRUE(Near4(got[static_cast<std::size_t>(y * person.w + x)], want, 1e-3f, 2e-3f))
            << "velocity " << c.bodyVel.x << ", " << c.bodyVel.y << " texel " << x << ", " << y;
      }
  }
}

TEST_F(Studio3DGL, Make3DPMGivesValidPremultipliedColourAndCapsTheShadow) {
  ASSERT_TRUE(Build(R"(
uniform vec4 fxIn;
uniform vec4 args;
void main()
{
    vec2 uv = gl_FragCoord.xy / resolution;
    fragColor = make3DPM(fxIn, uv, args.x, args.y, args.z);
}
)"));
  // With the blur at 1 everywhere both shadow samples are full, 0.55 + 0.35 = 0.9. A shadow
  // setting of 5 makes that 4.5, so the expected alpha of 0.9 can only come from the cap.
  Field flat(8, 8, [](float, float) { return Vec4{1, 1, 1, 0.5f}; });
  Field person(48, 32, PersonField);
  Field moving(4, 4, [](float, float) { return Vec4{0.6f, -0.4f, 0, 0}; });
  struct Case {
    const Field* field;
    Vec4 fx, args;
  };
  const Case cases[] = {
      // Transparent pixel on a full-frame field: only the shadow, capped at 0.9.
      {&flat, {0, 0, 0, 0}, {1, 1, 5, 0}},
      // Vivid colours, strong relief and a glossy outline.
      {&person, {1, 0.02f, 0.02f, 1}, {1, 1, 1, 0}},
      {&person, {0.85f, 0.85f, 0.85f, 0.9f}, {0.9f, 0.6f, 0.7f, 0}},
      {&person, {0, 0, 0, 0}, {0.9f, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    Inputs in;
    in.maskField = c.field->texture.get();
    in.physField = moving.texture.get();
    in.uniforms = [&c](ffglex::FFGLShader& s) {
      s.Set("fxIn", c.fx[0], c.fx[1], c.fx[2], c.fx[3]);
      s.Set("args", c.args[0], c.args[1], c.args[2], c.args[3]);
    };
    const std::vector<Vec4> got = Render(c.field->w, c.field->h, in);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Vec4& g = got[i];
      ASSERT_TRUE(g[3] >= 0.0f && g[3] <= 1.0f) << "texel " << i << " alpha " << g[3];
      // Premultiplied colour may not exceed its alpha. The conditions are written so that a NaN
      // fails them.
      for (std::size_t k = 0; k < 3; ++k) ASSERT_TRUE(g[k] >= 0.0f && g[k] <= g[3]) << "texel " << i;
      if (c.field == &flat) {
        ASSERT_TRUE(Near4(g, {0, 0, 0, 0.9f}, 1e-6f)) << "texel " << i;
      }
    }
  }
}

// ---- Wrapper main: the inertial ride and the Studio 3D switch.

class WrapperMainGL : public shadertest::ShaderLibraryTest {
 protected:
  // The body reports (fxUV, fxUV0): i_uv in a body means the displaced coordinate.
  static constexpr const char* kCoordBody = "void main() { fragColor = vec4(i_uv, fxUV0); }";
};

TEST_F(WrapperMainGL, NoRideWhenInertiaIsOffOrTheBodyRidesItself) {
  // The spring part (0.015, -0.01) is about 0.018 long, past the dead zone, so a ride that was not
  // switched off would show up as a difference.
  Field phys(8, 8, [](float, float) { return Vec4{3, -2, 0.015f, -0.01f}; });
  struct Case {
    const char* body;
    float inertia;
  };
  // The second body differs from the first only by its leading comment and runs with full inertia,
  // so it is that text in the source that must switch the ride off.
  const Case cases[] = {
      {kCoordBody, 0.0f},
      {"// rides on its own inertia\nvoid main() { fragColor = vec4(i_uv, fxUV0); }", 1.0f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Build(c.body));
    Inputs in;
    in.physField = phys.texture.get();
    in.uniforms = [&c](ffglex::FFGLShader& s) {
      s.Set("Inertia", c.inertia);
      s.Set("maxUV", 0.5f, 0.75f);
    };
    for (const Vec4& g : Render(8, 8, in)) {
      ASSERT_EQ(g[0], g[2]) << c.body;
      ASSERT_EQ(g[1], g[3]) << c.body;
    }
  }
}

TEST_F(WrapperMainGL, DisplacementHasADeadZoneAndACap) {
  ASSERT_TRUE(Build(kCoordBody));
  const float inertia = 2.0f, maxU = 0.5f, maxV = 0.75f;
  const V2 cases[] = {{0.001f, 0},      {0.0015f, 0},      {0, -0.003f},   {0.0035f, -0.0035f},
                      {0.003f, 0.004f}, {-0.006f, 0.008f}, {0.03f, 0.04f}, {-0.08f, 0}};
  for (const V2 d : cases) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // For (0.03, 0.04) the length is 0.05, so the cap scales by 0.4 to (0.012, 0.016), of length
    // 0.02. With inertia 2 and maxUV (0.5, 0.75) the expected shift is (0.012, 0.024). Lengths up
    // to 0.0015 give 0.
    const float scale = (len > 0.02f ? 0.02f / len : 1.0f) * Smooth(0.0015f, 0.005f, len);
    const V2 want{d.x * scale * inertia * maxU, d.y * scale * inertia * maxV};
    // The displacement sits in the last two channels here but in the first two of the precomputed
    // field. The 5s would give a far larger shift if the wrong pair were read.
    Field phys(8, 8, [d](float, float) { return Vec4{5, 5, d.x, d.y}; });
    Field pre(8, 8, [d](float, float) { return Vec4{d.x, d.y, 0, 1}; });
    for (float precomputed : {0.0f, 1.0f}) {
      Inputs in;
      in.physField = phys.texture.get();
      in.inertiaField = pre.texture.get();
      in.uniforms = [&](ffglex::FFGLShader& s) {
        s.Set("Inertia", inertia);
        s.Set("maxUV", maxU, maxV);
        s.Set("fxInertiaPre", precomputed);
      };
      for (const Vec4& g : Render(8, 8, in)) {
        // The body writes the displaced coordinate first and the original second, so original
        // minus displaced gives the shift.
        const float dx = g[2] - g[0], dy = g[3] - g[1];
        ASSERT_NEAR(dx, want.x, 1e-6f) << "D " << d.x << ", " << d.y << " precomputed " << precomputed;
        ASSERT_NEAR(dy, want.y, 1e-6f) << "D " << d.x << ", " << d.y << " precomputed " << precomputed;
        ASSERT_LE(std::hypot(dx / maxU, dy / maxV), 0.02f * inertia + 1e-6f);
      }
    }
  }
}

TEST_F(WrapperMainGL, InPlaceAndPrecomputedLowPassAgree) {
  // An affine spring field, so bilinear sampling is exact and the low-passed
  // field read back at any point equals the low-pass computed there.
  const int w = 32, h = 16;
  // The lengths stay between the start of the dead zone's ramp and the cap of 0.02, so the ride
  // neither vanishes nor saturates.
  auto spring = [](float u, float v) { return V2{0.004f + 0.01f * u, -0.006f + 0.008f * v}; };
  Field phys(w, h, [&](float u, float v) {
    const V2 d = spring(u, v);
    return Vec4{1, -1, d.x, d.y};
  });
  // The inertia pass over the same field: nine golden-angle taps, the
  // ellipse round in pixels of the w x h output.
  const float aspYX = static_cast<float>(h) / static_cast<float>(w);
  Field pre(w, h, [&](float u, float v) {
    V2 sum{0, 0};
    for (int k = 0; k < 9; ++k) {
      const float an = 2.39996f * static_cast<float>(k);
      // The square root spreads the taps evenly over the disc's area: k = 2 lies at 0.02, k = 8 at
      // the full 0.04.
      const float rr = k == 0 ? 0.0f : 0.04f * std::sqrt(static_cast<float>(k) / 8.0f);
      const float weight = k == 0 ? 2.0f : 1.0f;
      const Vec4 s = phys.At(u + std::cos(an) * rr * aspYX, v + std::sin(an) * rr);
      sum = {sum.x + weight * s[2], sum.y + weight * s[3]};
    }
    // The weights add up to 10: 2 for the centre tap and 1 for each of the other eight.
    return Vec4{sum.x / 10.0f, sum.y / 10.0f, 0, 1};
  });
  ASSERT_TRUE(Build(kCoordBody));
  std::vector<Vec4> runs[2];
  for (int precomputed = 0; precomputed < 2; ++precomputed) {
    Inputs in;
    in.physField = phys.texture.get();
    in.inertiaField = pre.texture.get();
    in.uniforms = [precomputed](ffglex::FFGLShader& s) {
      s.Set("Inertia", 1.0f);
      s.Set("fxInertiaPre", static_cast<float>(precomputed));
    };
    runs[precomputed] = Render(w, h, in);
  }
  // Away from the borders, where clamping would bend the affine field.
  for (int y = 3; y < h - 3; ++y)
    for (int x = 3; x < w - 3; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      const Vec4 &a = runs[0][i], &b = runs[1][i];
      ASSERT_TRUE(Near4(a, b, 2e-6f, 0)) << "texel " << x << ", " << y;
      ASSERT_GT(a[2] - a[0], 0.003f) << "texel " << x << ", " << y;  // the ride is on
    }
}

TEST_F(WrapperMainGL, Studio3DAppliesMake3DAboveItsThreshold) {
  ASSERT_TRUE(Build(R"(
uniform vec4 fxIn;
uniform float direct;
void main()
{
    // direct: the body itself applies the look with the weights the wrapper uses at 0.6.
    fragColor = direct > 0.5 ? make3DPM(fxIn, fxUV0 / maxUV, 0.54, 0.36, 0.42) : fxIn;
}
)"));
  Field person(48, 32, PersonField);
  const Vec4 fx{0.4f, 0.24f, 0.16f, 0.8f};
  // Renders once, with the look applied by the wrapper (studio) or by the body itself (direct).
  auto run = [&](float studio, float direct) {
    Inputs in;
    in.maskField = person.texture.get();
    in.uniforms = [&](ffglex::FFGLShader& s) {
      s.Set("fxIn", fx[0], fx[1], fx[2], fx[3]);
      s.Set("Studio_3D", studio);
      s.Set("direct", direct);
    };
    return Render(person.w, person.h, in);
  };
  // At or below the threshold the wrapper must hand the colour through bit for bit, hence the
  // exact comparison.
  for (float studio : {0.0f, 0.001f})
    for (const Vec4& g : run(studio, 0)) ASSERT_EQ(g, fx) << "Studio_3D " << studio;
  // The direct run keeps Studio_3D at 0; otherwise the wrapper would apply the look a second time.
  const std::vector<Vec4> wrapped = run(0.6f, 0), direct = run(0.0f, 1);
  int changed = 0;
  for (std::size_t i = 0; i < wrapped.size(); ++i) {
    ASSERT_TRUE(Near4(wrapped[i], direct[i], 1e-5f, 1e-5f)) << "texel " << i;
    // Guards against both runs agreeing merely because neither changed the colour.
    if (!Near4(wrapped[i], fx, 1e-3f, 0)) ++changed;
  }
  EXPECT_GT(changed, 100);
}

}  // namespace
