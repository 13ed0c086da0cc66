// The Blobs effect body on real GL, with the blob uniforms set by hand: the
// outline geometry of every style, the fills, the id labels read back through
// the 5 x 5 font, and the pass-through cases.
//
// Geometry is laid out in output pixels: a blob centred on a pixel centre
// with a box of 2 * half pixels has radius half * Size pixels (P space is
// one picture height), so probes at whole-pixel offsets have exact distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "../blob_label_reader.h"
#include "common_library_fixture.h"
#include "glsl/kBlobsBody.h"

namespace {

using shadertest::FloatTexture;
using shadertest::Inputs;
using shadertest::Near;
using shadertest::Vec4;

// The effect's parameter uniforms that the body reads (the SDK declares one
// per parameter; the test header declares only the framework's).
constexpr char kEffectUniforms[] =
    "uniform float Style;\n"
    "uniform float Fill;\n"
    "uniform float Size;\n"
    "uniform float Line;\n"
    "uniform bool Labels;\n"
    "uniform float Hue;\n"
    "uniform float Volume_3D;\n"
    "uniform float Mix;\n";

struct Blob {
  float cx, cy;          // centre, output pixels (pixel centres are at .5)
  float halfW, halfH;    // half box size, output pixels
  float alpha = 1.0f;
  float id = 1.0f;
};

struct Look {
  float style = 0, fill = 0, size = 1, line = 1.5f, hue = 0.6f, volume3D = 0, mix = 1;
  bool labels = false;
};

class BlobOverlayShader : public shadertest::ShaderLibraryTest {
 protected:
  void SetUp() override {
    program_.FreeGLResources();
    ASSERT_TRUE(program_.Compile(shadertest::kTestVertexShader,
                                 shadertest::TestHeader(true) + kEffectUniforms +
                                     AssembleEffectSource(kBlobsBody, true).mainSource));
  }

  // Renders width x height over an input picture; blobs go into the uniforms
  // as uv boxes, count defaults to the number of blobs.
  std::vector<Vec4> Draw(int width, int height, const FloatTexture& input, const std::vector<Blob>& blobs,
                         const Look& look, int count = -1) {
    std::array<float, 64> boxes{}, infos{};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (std::size_t i = 0; i < blobs.size() && i < 16; ++i) {
      const Blob& b = blobs[i];
      boxes[i * 4 + 0] = (b.cx - b.halfW) / w;
      boxes[i * 4 + 1] = (b.cy - b.halfH) / h;
      boxes[i * 4 + 2] = (b.cx + b.halfW) / w;
      boxes[i * 4 + 3] = (b.cy + b.halfH) / h;
      infos[i * 4 + 0] = b.alpha;
      infos[i * 4 + 1] = b.id;
    }
    if (count < 0) count = static_cast<int>(blobs.size());
    Inputs in;
    in.inputTexture = &input;
    in.uniforms = [&](ffglex::FFGLShader& shader) {
      glUniform4fv(shader.Location("blobBox"), 16, boxes.data());
      glUniform4fv(shader.Location("blobInfo"), 16, infos.data());
      shader.SetInt("blobCount", count);
      shader.Set("Style", look.style);
      shader.Set("Fill", look.fill);
      shader.Set("Size", look.size);
      shader.Set("Line", look.line);
      shader.SetBool("Labels", look.labels);
      shader.Set("Hue", look.hue);
      shader.Set("Volume_3D", look.volume3D);
      shader.Set("Mix", look.mix);
    };
    return Render(width, height, in);
  }
};

FloatTexture Uniform(float grey, float alpha) {
  return FloatTexture(1, 1, {Vec4{grey * alpha, grey * alpha, grey * alpha, alpha}});
}

const Vec4& At(const std::vector<Vec4>& texels, int width, int x, int y) {
  return texels[static_cast<std::size_t>(y * width + x)];
}

float Smooth(float a, float b, float x) { return shadertest::Smooth(a, b, x); }

// Straight colour of the hue at full value, as the overlay tints with it.
std::array<float, 3> HueRGB(float h, float sat) {
  std::array<float, 3> rgb{};
  const float offsets[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  for (int k = 0; k < 3; ++k) {
    float f = h + offsets[k];
    f -= std::floor(f);
    const float p = std::fabs(f * 6.0f - 3.0f);
    rgb[static_cast<std::size_t>(k)] = 1.0f + (std::clamp(p - 1.0f, 0.0f, 1.0f) - 1.0f) * sat;
  }
  return rgb;
}

// ---------------------------------------------------------------- outline geometry

struct RingCase {
  const char* name;
  int width, height;
  Blob blob;
  float size, line;
  float radiusPx;  // what the outline must be drawn at
};

// Every pixel of a circle outline over opaque black: white with coverage
// 1 - smoothstep(0, Line px, |distance - r|), scaled by the blob's alpha.
TEST_F(BlobOverlayShader, CircleIsDrawnAtTheBlobRadiusInPictureHeights) {
  const RingCase cases[] = {
      {"square box", 192, 108, {96.5f, 54.5f, 30, 30}, 1.0f, 1.5f, 30.0f},
      {"wide box: x extent counts in aspect space", 192, 108, {96.5f, 54.5f, 30, 10}, 1.0f, 1.5f, 30.0f},
      {"tall box scaled by Size", 192, 108, {96.5f, 54.5f, 8, 12}, 2.5f, 1.5f, 30.0f},
      {"thick line", 192, 108, {80.5f, 50.5f, 20, 20}, 1.0f, 6.0f, 20.0f},
      {"half alpha: half strength", 192, 108, {96.5f, 54.5f, 30, 30, 0.5f}, 1.0f, 1.5f, 30.0f},
      {"alpha 0 draws nothing", 192, 108, {96.5f, 54.5f, 30, 30, 0.0f}, 1.0f, 1.5f, 30.0f},
      // A zero box still gets a circle of 2 % of the picture height.
      {"zero box", 300, 1000, {150.5f, 500.5f, 0, 0}, 1.2f, 1.5f, 20.0f},
  };
  const FloatTexture black = Uniform(0.0f, 1.0f);
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Look look;
    look.size = c.size;
    look.line = c.line;
    const auto out = Draw(c.width, c.height, black, {c.blob}, look);
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const float dist = std::hypot(x + 0.5f - c.blob.cx, y + 0.5f - c.blob.cy);
        const float want = (1.0f - Smooth(0.0f, c.line, std::fabs(dist - c.radiusPx))) * c.blob.alpha;
        const Vec4& got = At(out, c.width, x, y);
        if (!Near(got[0], want, 2e-3f) || !Near(got[2], want, 2e-3f) || !Near(got[3], 1.0f, 1e-5f)) {
          if (++mismatches <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " at distance " << dist << ": got " << got[0]
                          << " alpha " << got[3] << ", want " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// What each style draws, probed at whole-pixel offsets from the centre of a
// blob of radius 30 px: on/off the circle, the cross arms out to 1.35 r, the
// square, and the dashed bars from 1.1 r to 1.22 r beside the circle.
TEST_F(BlobOverlayShader, EachStyleDrawsItsOutline) {
  struct Probe {
    int dx, dy;
    const char* what;
  };
  const Probe probes[] = {
      {30, 0, "circle, right"},          {-21, 21, "circle, diagonal"},     {0, 0, "centre"},
      {12, 0, "cross arm, right"},        {0, -38, "cross arm below, < 1.35 r"},
      {0, 44, "axis beyond 1.35 r"},      {12, 12, "inside, off the axes"},
      {30, 30, "square corner"},          {-30, -12, "square side"},
      {34, 5, "bar dash, right"},         {-34, 5, "bar dash, left"},
      {34, -2, "bar dash below centre"},  {34, 1, "gap between dashes"},
      {34, 28, "beyond the bar's 0.9 r"}, {39, 5, "outside the bar strip"},
  };
  // One row per style, one column per probe: true = drawn white.
  struct StyleCase {
    const char* name;
    float style;
    std::array<bool, 15> lit;
  };
  const StyleCase styles[] = {
      {"Circle", 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Crosshair", 1, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Box", 2, {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"Bars", 3, {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
  };
  const int width = 192, height = 108;
  const Blob blob{96.5f, 54.5f, 30, 30};
  const FloatTexture black = Uniform(0.0f, 1.0f);
  for (const StyleCase& s : styles) {
    Look look;
    look.style = s.style;
    const auto out = Draw(width, height, black, {blob}, look);
    for (std::size_t k = 0; k < std::size(probes); ++k) {
      const Vec4& px = At(out, width, 96 + probes[k].dx, 54 + probes[k].dy);
      if (s.lit[k])
        EXPECT_GT(px[0], 0.85f) << s.name << ": " << probes[k].what;
      else
        EXPECT_LT(px[0], 0.02f) << s.name << ": " << probes[k].what;
    }
  }
}

// ---------------------------------------------------------------- fills

// Fills inside the circle over an opaque grey 0.2 input, at 1080 rows so that
// the halftone cells are 7 pixels: pixel (7k + 3, 7m + 3) is a dot centre and
// (7k, 7m) lies between dots. "Mix" picks the fill by id mod 3.
TEST_F(BlobOverlayShader, EachFillDrawsWhatItNames) {
  enum Kind { kNone, kHalftone, kSolid };
  struct FillCase {
    const char* name;
    float fill;
    float id;
    Kind kind;
  };
  const FillCase cases[] = {
      {"None", 0, 1, kNone},     {"Halftone", 1, 3, kHalftone}, {"Solid", 2, 3, kSolid},
      {"Mix, id 3", 3, 3, kNone}, {"Mix, id 4", 3, 4, kHalftone}, {"Mix, id 8", 3, 8, kSolid},
  };
  const int width = 400, height = 1080;
  const float grey = 0.2f, hue = 0.6f, alpha = 0.8f;
  const FloatTexture input = Uniform(grey, 1.0f);
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    Look look;
    look.fill = c.fill;
    look.hue = hue;
    const Blob blob{199.5f, 542.5f, 100, 100, alpha, c.id};
    const auto out = Draw(width, height, input, {blob}, look);
    const Vec4& dotCentre = At(out, width, 199, 542);
    const Vec4& betweenDots = At(out, width, 203, 546);
    const auto ink = HueRGB(hue + c.id * 0.17f, 0.85f);
    const auto wash = HueRGB(hue + c.id * 0.17f, 0.7f);
    for (int ch = 0; ch < 3; ++ch) {
      float wantDot = grey, wantBetween = grey;
      const auto k = static_cast<std::size_t>(ch);
      if (c.kind == kHalftone) wantDot = grey + (ink[k] * (0.4f + grey) - grey) * 0.9f * alpha;
      if (c.kind == kSolid) wantDot = wantBetween = grey + (wash[k] - grey) * 0.55f * alpha;
      EXPECT_TRUE(Near(dotCentre[k], wantDot, 1e-3f)) << "channel " << ch << " dot " << dotCentre[k];
      EXPECT_TRUE(Near(betweenDots[k], wantBetween, 1e-3f)) << "channel " << ch << " between " << betweenDots[k];
    }
    // Outside the circle the input is untouched.
    EXPECT_TRUE(shadertest::Near4(At(out, width, 20, 20), Vec4{grey, grey, grey, 1.0f}, 1e-5f));
  }
}

// A later blob's fill lies over an earlier one's.
TEST_F(BlobOverlayShader, LaterFillCoversEarlierFill) {
  const int width = 192, height = 108;
  const FloatTexture black = Uniform(0.0f, 1.0f);
  Look look;
  look.fill = 2;
  const Blob first{96.5f, 54.5f, 30, 30, 1.0f, 1};
  const Blob second{96.5f, 54.5f, 30, 30, 1.0f, 2};
  const auto out = Draw(width, height, black, {first, second}, look);
  const auto h1 = HueRGB(0.6f + 0.17f, 0.7f), h2 = HueRGB(0.6f + 0.34f, 0.7f);
  for (std::size_t k = 0; k < 3; ++k) {
    const float want = h1[k] * 0.55f + (h2[k] - h1[k] * 0.55f) * 0.55f;
    EXPECT_TRUE(Near(At(out, width, 96, 54)[k], want, 1e-3f)) << k;
  }
}

// ---------------------------------------------------------------- labels

// Labels sit above and to the right of the outline at c + 0.72 r and always
// show three digits: the id with leading zeros, its last three digits when
// longer. The gap and the empty rows stay dark.
TEST_F(BlobOverlayShader, LabelShowsTheIdInThreeDigits) {
  struct LabelCase {
    float id;
    bool labels;
    std::string text;
    float alpha = 1.0f;
  };
  const LabelCase cases[] = {
      {1, true, "001"},   {7, true, "007"},       {90, true, "090"}, {1234, true, "234"},
      {582, true, "582"}, {1, true, "001", 0.5f}, {1, false, "   "},
      // A negative id (never made by the tracker) reads as 0.
      {-5, true, "000"},
  };
  const int width = 192, height = 108;
  const FloatTexture black = Uniform(0.0f, 1.0f);
  // Centre chosen so that no glyph cell edge passes through a pixel centre.
  const Blob base{60.45f, 40.4f, 30, 30};
  for (const LabelCase& c : cases) {
    Look look;
    look.labels = c.labels;
    Blob blob = base;
    blob.id = c.id;
    blob.alpha = c.alpha;
    const auto out = Draw(width, height, black, {blob}, look);
    const float r = 30.0f;
    const auto level = [&](int x, int y) { return At(out, width, x, y)[0]; };
    EXPECT_EQ(bloblabel::ReadLabel(level, blob.cx + 0.72f * r, blob.cy + 0.72f * r, c.alpha, 0.01f), c.text)
        << "id " << c.id << " alpha " << c.alpha;
  }
}

// A label has a thin dark rim so that it reads over white: over a white
// picture the dark pixels are exactly those off the glyph with a glyph pixel
// among their eight neighbours (the glyph as drawn over black), and the
// glyph stays white.
TEST_F(BlobOverlayShader, LabelHasAThinDarkRimThatShowsOverWhite) {
  const int width = 192, height = 108;
  Look look;
  look.labels = true;
  const Blob blob{60.45f, 40.4f, 30, 30, 1.0f, 582};
  const auto overBlack = Draw(width, height, Uniform(0.0f, 1.0f), {blob}, look);
  const auto overWhite = Draw(width, height, Uniform(1.0f, 1.0f), {blob}, look);
  const int x0 = static_cast<int>(blob.cx + 0.72f * 30.0f), y0 = static_cast<int>(blob.cy + 0.72f * 30.0f);
  const auto glyph = [&](int x, int y) { return At(overBlack, width, x, y)[0] > 0.999f; };
  int rim = 0, mismatches = 0;
  for (int y = y0 - 2; y < y0 + 14; ++y)
    for (int x = x0 - 2; x < x0 + 31; ++x) {
      // Where the circle passes near the label's corner, its outline lies on top.
      if (std::fabs(std::hypot(x + 0.5f - blob.cx, y + 0.5f - blob.cy) - 30.0f) < 2.0f) continue;
      bool nextToGlyph = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) nextToGlyph = nextToGlyph || glyph(x + dx, y + dy);
      const float v = At(overWhite, width, x, y)[0];
      const float want = glyph(x, y) ? 1.0f : (nextToGlyph ? 0.15f : 1.0f);
      rim += !glyph(x, y) && nextToGlyph ? 1 : 0;
      if (!Near(v, want, 1e-3f) && ++mismatches <= 3) ADD_FAILURE() << x << "," << y << ": " << v << ", want " << want;
    }
  EXPECT_GT(rim, 60);
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------- pass-through

// Mix 0 gives the input back whatever the blobs and the relief; with no blobs
// the body's result is the input at any Mix. The input has transparent, half
// transparent and opaque texels of several colours.
TEST_F(BlobOverlayShader, MixZeroAndNoBlobsGiveTheInputBack) {
  const int width = 64, height = 36;
  const auto input = FloatTexture::FromFunction(
      width, height,
      [](float u, float v) {
        const float a = u < 0.25f ? 0.0f : (u < 0.5f ? 0.5f : 1.0f);
        return Vec4{a * v, a * (1.0f - v), a * 0.5f * u, a};
      },
      /*linear=*/false);
  const std::vector<Blob> blobs = {{32.5f, 18.5f, 10, 10, 1.0f, 4}, {10.5f, 20.5f, 6, 6, 1.0f, 5}};
  struct PassCase {
    const char* name;
    float mix;
    float volume3D;
    bool withBlobs;
  };
  const PassCase cases[] = {
      {"Mix 0 with blobs", 0.0f, 1.0f, true},
      {"no blobs, Mix 1", 1.0f, 0.0f, false},
      {"no blobs, Mix 0.4", 0.4f, 0.0f, false},
  };
  for (const PassCase& c : cases) {
    Look look;
    look.fill = 3;
    look.labels = true;
    look.mix = c.mix;
    look.volume3D = c.volume3D;
    // Without blobs the entries are still filled: a count of 0 must ignore them.
    const auto out = Draw(width, height, *input, blobs, look, c.withBlobs ? -1 : 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
        const float a = u < 0.25f ? 0.0f : (u < 0.5f ? 0.5f : 1.0f);
        const Vec4 want{a * v, a * (1.0f - v), a * 0.5f * u, a};
        ASSERT_TRUE(shadertest::Near4(At(out, width, x, y), want, 1e-5f)) << c.name << " at " << x << "," << y;
      }
  }
}

// Over a transparent input the overlay makes its own coverage: the outline's
// pixels are opaque where fully covered. Entries past 16 are never read, so
// a count above 16 draws what 16 draw.
TEST_F(BlobOverlayShader, OverlayOnTransparentInputAndCountAboveSixteen) {
  const int width = 192, height = 108;
  const FloatTexture clear = Uniform(0.0f, 0.0f);
  std::vector<Blob> blobs;
  for (int i = 0; i < 16; ++i)
    blobs.push_back({12.5f + 11.0f * i, 54.5f, 3, 3, 1.0f, static_cast<float>(i + 1)});
  Look look;
  look.labels = true;
  const auto sixteen = Draw(width, height, clear, blobs, look);
  const auto many = Draw(width, height, clear, blobs, look, 1000);
  EXPECT_EQ(sixteen, many);
  // On the ring of the first blob (r = 3 px): opaque white.
  EXPECT_TRUE(shadertest::Near4(At(sixteen, width, 12, 57), Vec4{1, 1, 1, 1}, 1e-4f));
  EXPECT_TRUE(shadertest::Near4(At(sixteen, width, 100, 10), Vec4{0, 0, 0, 0}, 0.0f));
}

}  // namespace
