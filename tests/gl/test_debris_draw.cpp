// The debris atlas and draw passes on real GL: what a newborn piece's tile
// holds, and the composite rules of the final picture (all pieces dead, the
// floor shadow, pieces in front of and behind the effect, glow-only lights).
// Rows are written directly into the copy that the physics would have
// written, so each case draws exactly the state it names.
#include <cmath>
#include <cstdint>

#include "glsl/kDebrisPhysicsFS.h"
#include "test_debris_fixture.h"

namespace {

using namespace debristest;

enum Row { kFragment = 0, kLight = 6 };

constexpr float kAspect = 64.0f / 36.0f;

// Centre of host pixel (x, y) in uv.
float U(int x) { return (static_cast<float>(x) + 0.5f) / 64.0f; }
float V(int y) { return (static_cast<float>(y) + 0.5f) / 36.0f; }

class DebrisDrawTest : public DebrisGLTest {};

::testing::AssertionResult ValidPremultiplied(const Image& image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Vec4& p = image.At(x, y);
      const bool ok = p[3] >= 0.0f && p[3] <= 1.0f && p[0] >= 0.0f && p[1] >= 0.0f && p[2] >= 0.0f &&
                      p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3];
      if (!ok)
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") = " << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3];
    }
  return ::testing::AssertionSuccess();
}

TEST_F(DebrisDrawTest, WithAllPiecesDeadTheOutputIsTheEffectClampedAndUnshadowed) {
  Prepare();
  // Some texels are not valid premultiplied colours (rgb above alpha).
  const Image effect = Image::FromUV(64, 36, [](float u, float v) {
    if (u < 0.25f) return Vec4{0.9f, 0.2f, 0.1f, 0.5f};
    if (u < 0.5f) return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{u * 0.5f, v * 0.5f, 0.25f, 0.75f};
  });
  Pieces pieces(kPieceCount);
  // Dead pieces lying on the floor cast no shadow.
  for (int i = 0; i < 10; ++i) {
    Piece& p = pieces[static_cast<std::size_t>(i)];
    p.x() = 0.1f * static_cast<float>(i);
    p.y() = 0.05f;
    p.size() = 0.03f;
  }
  const Image out = DrawState(pieces, Texture(effect));
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) {
      const Vec4 f = effect.At(x, y);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out.At(x, y)[c], std::min(f[c], f[3]), 1e-6f) << x << ", " << y;
      ASSERT_NEAR(out.At(x, y)[3], f[3], 1e-6f) << x << ", " << y;
    }
}

TEST_F(DebrisDrawTest, ALivingPieceNearTheFloorCastsASoftShadow) {
  Prepare();
  const GLuint clear = Texture(Image(64, 36));
  Pieces pieces(kPieceCount);
  pieces[0] = Living(U(20), 0.1f, 0.0f, 0.0f, 0.8f, 4.9f, 0.05f);
  const Image out = DrawState(pieces, clear);
  const Vec4 under = out.At(20, 1);  // uv.y 0.042: on the floor strip, below the piece
  EXPECT_GT(under[3], 0.05f);
  EXPECT_EQ(under[0] + under[1] + under[2], 0.0f) << "a shadow is black";
  EXPECT_LT(out.At(50, 1)[3], 1e-3f) << "far from the piece";
  EXPECT_EQ(out.At(20, 8)[3], 0.0f) << "only the floor strip is shaded";
  EXPECT_TRUE(ValidPremultiplied(out));

  pieces[0].life() = 0.0f;
  EXPECT_EQ(DrawState(pieces, clear).At(20, 1)[3], 0.0f) << "a dead piece casts none";
}

// A piece cut from a green patch, later drawn over opaque red (centre) and
// over a transparent strip (right).
class DebrisLayerTest : public DebrisDrawTest {
 protected:
  void SetUp() override {
    DebrisDrawTest::SetUp();
    Prepare();
    effect_ = Texture(Image::FromUV(64, 36, [](float u, float v) {
      const float du = (u - 0.2f) * kAspect, dv = v - 0.5f;
      if (du * du + dv * dv < 0.1f * 0.1f) return Vec4{0, 1, 0, 1};
      if (u > 0.75f) return Vec4{0, 0, 0, 0};
      return Vec4{1, 0, 0, 1};
    }));
    Pieces pieces(kPieceCount);
    pieces[0] = Living(0.2f, 0.5f, 0, 0);
    pieces[0].spawned() = 1.0f;
    DrawState(pieces, effect_);
  }

  // The piece placed at host pixel (x, y) with depth z; returns the pixel
  // where its centre is drawn (perspective moves it away from the middle).
  Vec4 PieceAt(int x, int y, float z, int material = kFragment) {
    Pieces pieces(kPieceCount);
    pieces[0] = Living(U(x), V(y), 0, 0);
    pieces[0].z() = z;
    const Image out = DrawState(pieces, effect_, material);
    EXPECT_TRUE(ValidPremultiplied(out));
    const float persp = 2.0f / (2.0f + z);
    const float cu = 0.5f + (U(x) - 0.5f) * persp, cv = 0.5f + (V(y) - 0.5f) * persp;
    return out.At(static_cast<int>(cu * 64.0f), static_cast<int>(cv * 36.0f));
  }

  GLuint effect_ = 0;
};

TEST_F(DebrisLayerTest, OnlyPiecesFlyingAtTheCameraPassInFrontOfTheEffect) {
  const struct {
    float z;
    bool inFront;
  } cases[] = {{-0.3f, true}, {-0.06f, true}, {-0.05f, false}, {0.0f, false}, {0.5f, false}};
  for (const auto& c : cases) {
    const Vec4 centre = PieceAt(32, 18, c.z);  // over opaque red
    if (c.inFront) {
      EXPECT_GT(centre[1], 0.5f) << "z " << c.z;
      EXPECT_LT(centre[0], 0.2f) << "z " << c.z;
    } else {
      EXPECT_EQ(centre, (Vec4{1, 0, 0, 1})) << "z " << c.z;
    }
    const Vec4 clear = PieceAt(56, 18, c.z);  // where the effect is transparent: always seen
    EXPECT_GT(clear[1], 0.4f) << "z " << c.z;
    EXPECT_GT(clear[3], 0.8f) << "z " << c.z;
  }
}

TEST_F(DebrisLayerTest, ALightAddsOnlyGlow) {
  // Behind, over transparency: pure glow, whose alpha is its brightest
  // channel (a covering piece would show its coverage instead).
  const Vec4 alone = PieceAt(56, 18, 0.0f, kLight);
  EXPECT_GT(alone[3], 0.1f);
  EXPECT_NEAR(alone[3], std::max({alone[0], alone[1], alone[2]}), 1e-5f);
  // Behind opaque effect: hidden.
  EXPECT_EQ(PieceAt(32, 18, 0.0f, kLight), (Vec4{1, 0, 0, 1}));
  // In front: its green light shows over the red.
  const Vec4 front = PieceAt(32, 18, -0.3f, kLight);
  EXPECT_GT(front[1], 0.1f);
  EXPECT_FLOAT_EQ(front[3], 1.0f);
}

TEST_F(DebrisDrawTest, ANewbornPieceCarriesTheEffectAroundItsBirthPoint) {
  Prepare();
  const Image effect = Image::FromUV(64, 36, [](float u, float v) { return Vec4{u, v, 0.5f, 1.0f}; });
  const GLuint effectTex = Texture(effect);
  // Yesterday's atlas: every tile a known grey.
  FillAtlas(77);
  Pieces pieces(kPieceCount);
  const int born = 13;  // tile (1, 1)
  pieces[born] = Living(0.4f, 0.6f, 0.3f, 0.0f, 1.0f, 4.9f, 0.05f);
  pieces[born].spawned() = 1.0f;
  pieces[7] = Living(0.7f, 0.3f, 0.0f, 0.0f);  // alive, not born now: keeps its tile
  DrawState(pieces, effectTex);

  const Image atlas = Read(debris_.Atlas(debris_.Current()));
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx) {
      const float lu = (static_cast<float>(tx) + 0.5f) / 32.0f * 2.0f - 1.0f;
      const float lv = (static_cast<float>(ty) + 0.5f) / 32.0f * 2.0f - 1.0f;
      const Vec4 want = Bilinear(effect, 0.4f + lu * 0.05f / kAspect, 0.6f + lv * 0.05f);
      const Vec4& got = atlas.At(32 + tx, 32 + ty);
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want[c], 1.5f / 255) << tx << ", " << ty;
    }
  const float grey = 77.0f / 255;
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(atlas.At(7 * 32 + 16, 16)[c], grey) << "tile of piece 7";
    EXPECT_FLOAT_EQ(atlas.At(11 * 32 + 31, 7 * 32 + 31)[c], grey) << "tile of piece 95";
  }
}

TEST_F(DebrisDrawTest, AFailedCompileKeepsDebrisOffUntilRelease) {
  const fxdebris::DebrisSources broken{kDebrisPhysicsFS, "#version 410 core\nvoid main() { oops }\n",
                                       fxdebris::DefaultDebrisSources().atlas,
                                       fxdebris::DefaultDebrisSources().tiles};
  EXPECT_FALSE(debris_.EnsurePrograms(broken));
  EXPECT_TRUE(debris_.ProgramsFailed());
  EXPECT_FALSE(debris_.HasPrograms()) << "all three are released";
  EXPECT_FALSE(debris_.EnsurePrograms()) << "no retry before GL clean-up";
  debris_.Release();
  EXPECT_FALSE(debris_.ProgramsFailed());
  EXPECT_TRUE(debris_.EnsurePrograms());
  EXPECT_FALSE(debris_.EnsureState(0, 36));
  EXPECT_FALSE(debris_.EnsureState(64, -1));
  EXPECT_FALSE(debris_.HasState());
}

// When the piece lists get no target (here a viewport whose tile grid is
// wider than the GL's largest texture, which the target refuses), the frame
// still gets the whole picture: the effect clamped, without the pieces. The
// next frame with a target draws them again.
TEST_F(DebrisDrawTest, WithoutItsTileTargetTheDrawGivesTheEffectWithoutPieces) {
  Prepare();
  // Constant along each row, so the clamped viewport shows the same rows;
  // the lower rows are not valid premultiplied colours (rgb above alpha).
  const Image effect = Image::FromUV(64, 36, [](float, float v) {
    return Vec4{0.9f * v, 0.3f, 0.6f * (1.0f - v), 0.2f + 0.7f * v};
  });
  const GLuint effectTex = Texture(effect);
  FillAtlas(220);
  Pieces pieces(kPieceCount);
  for (int i = 0; i < 40; ++i) {
    const float t = static_cast<float>(i) / 40.0f;
    pieces[static_cast<std::size_t>(i)] =
        Living(0.1f + 0.8f * t, 0.1f + 0.8f * Fract(7.3f * t), 0.0f, 0.0f, 0.9f, 0.0f, 0.05f);
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  WriteRows(debris_.Current() ^ 1, pieces);
  const GLint tooWide[4] = {0, 0, maxSize * fxdebris::kDrawTileSize + 1, kHostHeight};
  debris_.Draw(*quad_, {effectTex, 1.0f / 60, kFragment}, tooWide);
  glViewport(0, 0, kHostWidth, kHostHeight);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const Image out = ReadHost();
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) {
      const Vec4 f = effect.At(0, y);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out.At(x, y)[c], std::min(f[c], f[3]), 1e-6f) << x << ", " << y;
      ASSERT_NEAR(out.At(x, y)[3], f[3], 1e-6f) << x << ", " << y;
    }

  const Image withPieces = DrawState(pieces, effectTex);
  int changed = 0;
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x)
      if (std::abs(withPieces.At(x, y)[3] - out.At(x, y)[3]) > 0.05f) ++changed;
  EXPECT_GT(changed, 20) << "the pieces are drawn again once the target can be had";
}

// The piece lists are kept per 16 x 16 tile of the viewport: a host's
// viewport that starts at an odd pixel must give the same picture, moved.
TEST_F(DebrisDrawTest, AViewportOffTheOriginGivesThePictureMoved) {
  Prepare();
  const Image effect = Image::FromUV(64, 36, [](float u, float v) {
    return u > 0.3f && u < 0.7f ? Vec4{0.6f * u, 0.6f * v, 0.2f, 0.8f} : Vec4{0, 0, 0, 0};
  });
  const GLuint effectTex = Texture(effect);
  FillAtlas(180);
  Pieces pieces(kPieceCount);
  for (int i = 0; i < 40; ++i) {
    const float t = static_cast<float>(i) / 40.0f;
    pieces[static_cast<std::size_t>(i)] = Living(0.1f + 0.8f * t, 0.05f + 0.9f * Fract(7.3f * t), 0.3f * (t - 0.5f),
                                                 -0.2f, 0.2f + 0.8f * Fract(3.1f * t), 4.9f, 0.01f + 0.04f * t);
    pieces[static_cast<std::size_t>(i)].z() = 0.8f * (Fract(5.7f * t) - 0.4f);
  }
  const Image atOrigin = DrawState(pieces, effectTex);

  ffglex::RenderTarget wide;
  ASSERT_TRUE(wide.Initialise(64 + 13, 36 + 9, GL_RGBA32F));
  WriteRows(debris_.Current() ^ 1, pieces);
  {
    ffglex::ScopedFBOBinding bind(wide.GetFBO());
    const GLint viewport[4] = {7, 5, kHostWidth, kHostHeight};
    debris_.Draw(*quad_, {effectTex, 1.0f / 60, kFragment}, viewport);
  }
  glViewport(0, 0, kHostWidth, kHostHeight);
  const Image moved = Read(wide);
  wide.Release();
  // The same pieces in the same places: only the rounding of the moved
  // interpolation may differ (a piece missing from a list would take it all).
  float largest = 0.0f;
  for (int y = 0; y < kHostHeight; ++y)
    for (int x = 0; x < kHostWidth; ++x)
      for (int c = 0; c < 4; ++c)
        largest = std::max(largest, std::abs(moved.At(x + 7, y + 5)[c] - atOrigin.At(x, y)[c]));
  EXPECT_LT(largest, 1e-3f);
}

}  // namespace
