// The debris route through the framework's frame driver on real GL: when
// the debris system comes into being, that it draws the final picture,
// freezes while switched off, keeps its pieces over a resize and starts
// again from dead pieces after GL clean-up.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/fx_base.h"
#include "instance_fixture.h"
#include "pipeline/targets.h"

namespace {

using gltest::Pixel;
using Row = std::vector<Pixel>;

class DebrisProbe : public gltest::Probe<FXBase> {
 public:
  DebrisProbe() {
    EnableMotionField();
    SetupEffect("void main() { fragColor = srcPM( i_uv / maxUV ); }\n", false, 0, 2);
  }
  using FXBase::Debris;
};

constexpr float kFragment = 2.0f;  // option index of "Fragment"
constexpr float kNone = 0.0f;

class DebrisLifecycleTest : public gltest::InstanceTest<DebrisProbe> {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    if (HasFatalFailure()) return;
    MakeHostTarget(64, 36);
    // A flat opaque picture: no outline, so no piece is ever born by itself.
    input_ = MakeInput(64, 36, std::vector<Pixel>(64 * 36, Pixel{0.25f, 0.5f, 0.75f, 1.0f}));

    effect_ = Create();
    effect_->Set("Render_Scale", 1.0f);  // "Full"
    // Pieces break off the person's outline: with "Full Frame" none could be
    // born, and the pieces the tests seed by hand would never be stepped.
    effect_->Set("Scope", 1.0f);
    ASSERT_EQ(effect_->InitGL({0, 0, 64, 36}), ffgl::kSuccess);
    effect_->SettlePrograms();  // the debris switches on and off from frame to frame
  }

  void TearDown() override {
    if (effect_) effect_->DeInitGL();
    InstanceTest::TearDown();
  }

  // One frame into a host framebuffer cleared to magenta, as a host calls it.
  void Frame() {
    BindHost();
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    ASSERT_EQ(Process(*effect_, input_, 64, 36, NextTime()), ffgl::kSuccess);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  fxdebris::DebrisSystem& Debris() { return effect_->Debris(); }

  Row ReadRow(int stage) {
    Row row(fxdebris::kPieceCount);
    ffglex::ScopedFBOBinding bind(Debris().Row(stage, Debris().Current()).GetFBO());
    glReadPixels(0, 0, fxdebris::kPieceCount, 1, GL_RGBA, GL_FLOAT, row.data());
    return row;
  }

  std::array<Row, 4> ReadState() { return {ReadRow(0), ReadRow(1), ReadRow(2), ReadRow(3)}; }

  // Ten living pieces drifting right in mid-air, out of reach of walls and floor.
  void SeedLivingPieces() {
    Row row0(fxdebris::kPieceCount), row1(fxdebris::kPieceCount), row2(fxdebris::kPieceCount);
    for (int i = 0; i < 10; ++i) {
      row0[static_cast<std::size_t>(i)] = {0.3f + 0.02f * static_cast<float>(i), 0.8f, 0.2f, 0.0f};
      row1[static_cast<std::size_t>(i)] = {1.0f, 0.05f, 0.0f, 0.0f};
      row2[static_cast<std::size_t>(i)] = {0.02f, 3.0f, 0.0f, 1.0f};
    }
    const Row* rows[] = {&row0, &row1, &row2};
    for (int stage = 0; stage < 3; ++stage) {
      ffglex::Scoped2DTextureBinding bind(Debris().Row(stage, Debris().Current()).GetTexture());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fxdebris::kPieceCount, 1, GL_RGBA, GL_FLOAT,
                      rows[stage]->data());
    }
  }

  // Debris on ("Fragment"), the state made by a first frame, then seeded
  // with ten living pieces that one more frame steps.
  void StartTenLivingPieces() {
    effect_->Set("Material", kFragment);
    effect_->Set("Debris", 0.5f);
    Frame();
    SeedLivingPieces();
    Frame();
    ASSERT_EQ(LivingCount(), 10);
  }

  int LivingCount() {
    int living = 0;
    for (const Pixel& p : ReadRow(1)) living += p[0] > 0.0f ? 1 : 0;
    return living;
  }

  std::unique_ptr<DebrisProbe> effect_;
  GLuint input_ = 0;
};

TEST_F(DebrisLifecycleTest, NoStateExistsUntilAFrameWithDebrisOn) {
  const struct {
    float material, amount;
  } off[] = {{kNone, 1.0f}, {kFragment, 0.0f}, {kFragment, 0.001f}, {1.0f /* Auto */, 0.0005f}};
  for (const auto& o : off) {
    effect_->Set("Material", o.material);
    effect_->Set("Debris", o.amount);
    Frame();
    EXPECT_TRUE(Debris().HasPrograms()) << "compiled before the frame needs them";
    EXPECT_FALSE(Debris().HasState());
    EXPECT_EQ(Debris().FrameCount(), 0);
    EXPECT_TRUE(fxpipe::PoolEntries().empty()) << "no effect image is taken";
    // The effect went straight to the output.
    EXPECT_NEAR(ReadHost(10, 10)[2], 0.75f, 1.0f / 255);
  }

  effect_->Set("Debris", 0.0011f);
  Frame();
  EXPECT_TRUE(Debris().HasPrograms());
  ASSERT_TRUE(Debris().HasState());
  EXPECT_EQ(Debris().FrameCount(), 1);
  EXPECT_FLOAT_EQ(Debris().Clock(), 1.0f / 60);
  EXPECT_EQ(Debris().DebrisSize().width, 64);
  EXPECT_EQ(Debris().DebrisSize().height, 36);
  EXPECT_EQ(LivingCount(), 0);
  // The debris draw wrote the final picture: the effect, not the host's magenta.
  const Pixel p = ReadHost(10, 10);
  EXPECT_NEAR(p[0], 0.25f, 1.0f / 255);
  EXPECT_NEAR(p[1], 0.5f, 1.0f / 255);
  EXPECT_NEAR(p[2], 0.75f, 1.0f / 255);
  EXPECT_NEAR(p[3], 1.0f, 1.0f / 255);
}

TEST_F(DebrisLifecycleTest, PiecesFreezeWhileOffAndSurviveAResize) {
  ASSERT_NO_FATAL_FAILURE(StartTenLivingPieces());
  const auto frozen = ReadState();
  const std::int64_t frames = Debris().FrameCount();
  const float clock = Debris().Clock();

  // Off by material, then by amount: no pass runs, nothing moves.
  for (auto [material, amount] : {std::pair{kNone, 0.5f}, std::pair{kFragment, 0.0f}}) {
    effect_->Set("Material", material);
    effect_->Set("Debris", amount);
    Frame();
    Frame();
    EXPECT_EQ(Debris().FrameCount(), frames);
    EXPECT_EQ(Debris().Clock(), clock);
    EXPECT_EQ(ReadState(), frozen);
  }

  // On again: they resume where they stood.
  effect_->Set("Material", kFragment);
  effect_->Set("Debris", 0.5f);
  Frame();
  EXPECT_EQ(Debris().FrameCount(), frames + 1);
  const Row moved = ReadRow(0);
  for (int i = 0; i < 10; ++i) {
    const float dx = moved[static_cast<std::size_t>(i)][0] - frozen[0][static_cast<std::size_t>(i)][0];
    EXPECT_GT(dx, 0.0f) << i;
    EXPECT_LT(dx, 0.2f / 60 * 1.01f) << i;
  }

  // A new output size keeps the pieces in flight; only the effect image follows it.
  MakeHostTarget(96, 64);
  effect_->SetViewport({0, 0, 96, 64});
  Frame();
  EXPECT_EQ(Debris().DebrisSize().width, 96);
  EXPECT_EQ(Debris().DebrisSize().height, 64);
  EXPECT_EQ(LivingCount(), 10);
  EXPECT_EQ(Debris().FrameCount(), frames + 2);
}

TEST_F(DebrisLifecycleTest, GLCleanUpReleasesEverythingAndTheNextFrameStartsFromDeadPieces) {
  ASSERT_NO_FATAL_FAILURE(StartTenLivingPieces());
  const std::int64_t frames = Debris().FrameCount();
  const int current = Debris().Current();

  effect_->DeInitGL();
  EXPECT_FALSE(Debris().HasPrograms());
  EXPECT_FALSE(Debris().HasState());
  EXPECT_EQ(Debris().DebrisSize().width, 0);
  EXPECT_TRUE(fxpipe::PoolEntries().empty()) << "the effect image went back to the pool";
  EXPECT_EQ(Debris().FrameCount(), frames) << "the counter survives";
  EXPECT_EQ(Debris().Current(), current);

  ASSERT_EQ(effect_->InitGL({0, 0, 64, 36}), ffgl::kSuccess);
  Frame();
  EXPECT_TRUE(Debris().HasState());
  EXPECT_EQ(LivingCount(), 0);
  EXPECT_EQ(Debris().FrameCount(), frames + 1);
}

}  // namespace
