// Debris hours into a set, on real GL: the digital blink and the spawn test
// feed the debris clock and the frame seed to the hash, and a float that
// grows with the set would freeze them. At a clock of two hours (late in the
// seed's 9973-frame cycle) every piece must still blink and still be able
// to be born, as in the first minute.
#include <cstdint>
#include <vector>

#include "test_debris_fixture.h"

namespace {

using namespace debristest;

constexpr int kDigital = 9;
constexpr int kFragment = 0;
constexpr float kTwoHours = 7200.0f;
// A frame count of two hours at 60 fps, late in the seed's cycle.
constexpr std::int64_t kLateFrame = 43 * 9973 + 9900;

class DebrisLongSetTest : public DebrisGLTest {};

TEST_F(DebrisLongSetTest, DigitalPiecesStillBlinkAfterTwoHours) {
  Prepare();
  // Opaque grey tiles, so that every piece shows where it is drawn.
  FillAtlas(200);
  // The 96 pieces at rest on a 12 x 8 grid, one per cell of the picture.
  Pieces pieces(kPieceCount);
  for (int i = 0; i < kPieceCount; ++i) {
    pieces[static_cast<std::size_t>(i)] = Living((static_cast<float>(i % 12) + 0.5f) / 12.0f,
                                                 (static_cast<float>(i / 12) + 0.5f) / 8.0f, 0, 0, 0.8f, 3.0f, 0.05f);
  }
  const GLuint clear = Texture(Image(kHostWidth, kHostHeight));
  std::vector<int> shown(kPieceCount, 0);
  constexpr int kSlots = 64;
  for (int slot = 0; slot < kSlots; ++slot) {
    debris_.SetClock(kTwoHours + (static_cast<float>(slot) + 0.5f) / 15.0f, kLateFrame);
    const Image out = DrawState(pieces, clear, kDigital);
    for (int i = 0; i < kPieceCount; ++i) {
      const int x0 = (i % 12) * kHostWidth / 12, x1 = (i % 12 + 1) * kHostWidth / 12;
      const int y0 = (i / 12) * kHostHeight / 8, y1 = (i / 12 + 1) * kHostHeight / 8;
      float alpha = 0.0f;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) alpha = std::max(alpha, out.At(x, y)[3]);
      shown[static_cast<std::size_t>(i)] += alpha > 0.5f ? 1 : 0;
    }
  }
  // About 18 % of the slots blink out, independently per piece.
  for (int i = 0; i < kPieceCount; ++i) {
    EXPECT_GT(shown[static_cast<std::size_t>(i)], 0) << "piece " << i << " is never drawn";
    EXPECT_LT(shown[static_cast<std::size_t>(i)], kSlots) << "piece " << i << " never blinks";
  }
}

TEST_F(DebrisLongSetTest, EveryPieceCanStillBeBornAfterTwoHours) {
  Prepare();
  // Every candidate point passes: on the outline (wide blur 0.5), moving,
  // solid, and the body fast enough to shed.
  const GLuint effect = Texture(Image(kHostWidth, kHostHeight, {0.5f, 0.5f, 0.5f, 1.0f}));
  const GLuint mask = Texture(Image(8, 8, {1.0f, 1.0f, 0.5f, 1.0f}));
  const GLuint motion = Texture(Image(8, 8, {1.0f, 0.0f, 0.0f, 1.0f}));
  const GLuint body = Texture(Image(8, 8, {0.2f, 0.0f, 0.0f, 0.0f}));
  fxdebris::SimulationInputs in;
  in.effect = effect;
  in.maskField = mask;
  in.motionField = motion;
  in.bodyField = body;
  in.useMotion = true;
  in.amount = 0.35f;  // the default
  in.material = kFragment;
  debris_.SetClock(kTwoHours, kLateFrame);
  std::vector<bool> born(kPieceCount, false);
  for (int frame = 0; frame < 60; ++frame) {
    Frame(in);
    const Pieces state = State();
    for (int i = 0; i < kPieceCount; ++i)
      if (state[static_cast<std::size_t>(i)].row[2][2] > 0.5f) born[static_cast<std::size_t>(i)] = true;
  }
  int never = 0;
  for (int i = 0; i < kPieceCount; ++i) never += born[static_cast<std::size_t>(i)] ? 0 : 1;
  // At a chance of 0.21 a frame, a piece waits 60 frames with probability 1e-6.
  EXPECT_EQ(never, 0) << never << " of 96 pieces were never born";
}

// Two debris systems fed the same frames, one told when no piece can be
// born: once its last piece has died it stops stepping and only composites,
// and its pictures stay those of the one that steps on, then and later.
class DebrisIdleTest : public DebrisGLTest {
 protected:
  void TearDown() override {
    skipping_.Release();
    DebrisGLTest::TearDown();
  }
  fxdebris::DebrisSystem skipping_;
};

TEST_F(DebrisIdleTest, WithoutBirthsTheStepsStopOnceTheLastPieceHasDiedAndThePicturesStayTheSame) {
  Prepare();
  ASSERT_TRUE(skipping_.EnsurePrograms());
  ASSERT_TRUE(skipping_.EnsureState(kHostWidth, kHostHeight));
  const Image picture = Image::FromUV(kHostWidth, kHostHeight, [](float u, float v) {
    return u > 0.2f && u < 0.8f ? Vec4{u * 0.8f, v * 0.8f, 0.3f, 0.9f} : Vec4{0, 0, 0, 0};
  });
  fxdebris::SimulationInputs in;
  in.effect = Texture(picture);
  in.motionField = Texture(Image(8, 8, {1.0f, 0.0f, 0.0f, 1.0f}));
  in.bodyField = Texture(Image(8, 8, {0.2f, 0.1f, 0.0f, 0.0f}));
  in.useMotion = true;
  in.amount = 1.0f;
  in.dt = 1.0f / 15;
  in.material = 0;                                                          // Fragment
  const GLuint outline = Texture(Image(8, 8, {1.0f, 1.0f, 0.5f, 1.0f}));    // every point on the outline
  const GLuint noOutline = Texture(Image(8, 8, {1.0f, 1.0f, 1.0f, 1.0f}));  // mask 1 everywhere
  const GLint viewport[4] = {0, 0, kHostWidth, kHostHeight};

  int idleFrames = 0;
  auto both = [&](GLuint mask, bool birthsPossible, const char* phase, int frame) {
    in.maskField = mask;
    in.birthsPossible = true;
    debris_.Simulate(*quad_, in);
    debris_.Draw(*quad_, {in.effect, in.dt, in.material}, viewport);
    const Image stepping = ReadHost();
    in.birthsPossible = birthsPossible;
    skipping_.Simulate(*quad_, in);
    skipping_.Draw(*quad_, {in.effect, in.dt, in.material}, viewport);
    const Image skipped = ReadHost();
    EXPECT_FALSE(debris_.IdleFrame());
    idleFrames += skipping_.IdleFrame() ? 1 : 0;
    int differing = 0;
    for (std::size_t i = 0; i < stepping.texels.size(); ++i) differing += stepping.texels[i] != skipped.texels[i];
    EXPECT_EQ(differing, 0) << phase << " frame " << frame;
  };
  for (int n = 0; n < 3; ++n) both(outline, true, "births", n);
  ASSERT_TRUE(skipping_.MayHaveLivingPieces());
  int living = 0;
  for (const Piece& p : State()) living += p.row[1][0] > 0.0f ? 1 : 0;
  ASSERT_GT(living, 10) << "pieces were born";
  // Full Frame: nothing can be born; a Fragment piece lives at most 1.8 * 1.4 s.
  for (int n = 0; n < 50; ++n) both(noOutline, false, "dying", n);
  EXPECT_FALSE(skipping_.MayHaveLivingPieces());
  EXPECT_GE(idleFrames, 5) << "the steps stopped once every piece had died";
  EXPECT_EQ(skipping_.FrameCount(), debris_.FrameCount());
  EXPECT_EQ(skipping_.Clock(), debris_.Clock());
  // Births again: the same seeds, the same pieces.
  const int idle = idleFrames;
  for (int n = 0; n < 4; ++n) both(outline, true, "again", n);
  EXPECT_EQ(idleFrames, idle);
}

}  // namespace
