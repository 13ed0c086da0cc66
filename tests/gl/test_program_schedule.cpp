// When programs are compiled (pipeline/program_schedule.h): the first frame
// compiles what it needs and nothing else, each later frame one program (or
// one step of a job), what a frame wanted first; and an instance whose
// settings want a program that is not ready draws the nearest route until it
// is. On llvmpipe, which links in the call whatever it advertises, the
// schedule runs without background compiles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glsl/kPassVS.h"
#include "host/fx_base.h"
#include "instance_fixture.h"
#include "pipeline/program_schedule.h"

namespace {

using gltest::Pixel;

std::string Fragment(float red) {
  return "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4( " + std::to_string(red) +
         ", 0.0, 0.0, 1.0 ); }\n";
}

class ProgramScheduleTest : public gltest::GLTest {
 protected:
  void TearDown() override {
    for (auto& shader : shaders_) shader->FreeGLResources();
    GLTest::TearDown();
  }
  ffglex::FFGLShader& NewShader() { return *shaders_.emplace_back(std::make_unique<ffglex::FFGLShader>()); }
  int ReadyCount() const {
    int ready = 0;
    for (const auto& shader : shaders_) ready += shader->IsReady() ? 1 : 0;
    return ready;
  }
  std::vector<std::unique_ptr<ffglex::FFGLShader>> shaders_;
};

TEST_F(ProgramScheduleTest, TheFirstFrameCompilesWhatItNeedsThenOneAFrameWantedFirst) {
  fxpipe::ProgramSchedule schedule;
  std::vector<ffglex::FFGLShader*> programs;
  for (int i = 0; i < 5; ++i) {
    programs.push_back(&NewShader());
    schedule.Add(*programs.back(), kPassVS, Fragment(0.1f * static_cast<float>(i + 1)));
  }
  int jobSteps = 0;
  schedule.AddJob(
      &jobSteps, [&] { return ++jobSteps == 3; }, [&] { return jobSteps >= 3; });
  schedule.Start();
  ASSERT_FALSE(schedule.Background()) << "llvmpipe links in the call";
  EXPECT_EQ(ReadyCount(), 0);

  // The first frame: only what it asks for.
  EXPECT_TRUE(schedule.FirstFrame());
  EXPECT_TRUE(schedule.Need(*programs[2]));
  EXPECT_EQ(ReadyCount(), 1);
  schedule.FirstFrameDrawn();

  // Later frames: a program not ready is not compiled where it is asked
  // for; it goes first at the next step.
  EXPECT_FALSE(schedule.Need(*programs[4]));
  schedule.Step();
  EXPECT_TRUE(programs[4]->IsReady());
  EXPECT_EQ(ReadyCount(), 2);
  EXPECT_TRUE(schedule.Need(*programs[4]));
  // Then the others in order, one a step, then the job a step at a time.
  for (int i : {0, 1, 3}) {
    schedule.Step();
    EXPECT_TRUE(programs[static_cast<std::size_t>(i)]->IsReady()) << i;
  }
  EXPECT_EQ(ReadyCount(), 5);
  EXPECT_FALSE(schedule.Done());
  for (int step = 1; step <= 3; ++step) {
    schedule.Step();
    EXPECT_EQ(jobSteps, step);
  }
  EXPECT_TRUE(schedule.Done());
  schedule.Step();  // nothing left: no work
  EXPECT_EQ(jobSteps, 3);
}

TEST_F(ProgramScheduleTest, ProgramsAnotherInstanceLinkedCostNoStepAndFailuresSettle) {
  // Another shader object of this context holds two of the programs.
  ffglex::FFGLShader& holder1 = NewShader();
  ffglex::FFGLShader& holder2 = NewShader();
  ASSERT_TRUE(holder1.Compile(kPassVS, Fragment(0.3f)));
  ASSERT_TRUE(holder2.Compile(kPassVS, Fragment(0.4f)));
  fxpipe::ProgramSchedule schedule;
  ffglex::FFGLShader& a = NewShader();
  ffglex::FFGLShader& b = NewShader();
  ffglex::FFGLShader& broken = NewShader();
  ffglex::FFGLShader& c = NewShader();
  schedule.Add(a, kPassVS, Fragment(0.3f));
  schedule.Add(b, kPassVS, Fragment(0.4f));
  schedule.Add(broken, kPassVS, "#version 410 core\nvoid main() { this is not GLSL }\n");
  schedule.Add(c, kPassVS, Fragment(0.5f));
  schedule.Start();
  schedule.FirstFrameDrawn();
  schedule.Step();  // a and b are shared, then the broken one is tried
  EXPECT_TRUE(a.IsReady());
  EXPECT_TRUE(b.IsReady());
  EXPECT_FALSE(broken.IsReady());
  EXPECT_FALSE(c.IsReady());
  EXPECT_FALSE(schedule.Need(broken)) << "failed: not tried again";
  schedule.Step();
  EXPECT_TRUE(c.IsReady());
  EXPECT_TRUE(schedule.Done());
  EXPECT_FALSE(schedule.Need(broken));
}

// ---- An instance ----

// The body shows which effect program drew: red near 1 with the Studio 3D
// look compiled in (the look shades it a little), 0 without it; green the
// route's width.
class ScheduledEffect : public gltest::Probe<FXBase> {
 public:
  ScheduledEffect() {
    SetupEffect("void main() { fragColor = vec4( float( FX_MAKE_3D ), resolution.x / 255.0, 0.0, 1.0 ); }\n",
                /*make3D=*/true, 0, 2);
  }
  using FXBase::Debris;
  using FXBase::MainShader;
  using FXBase::Schedule;
};

class InstanceScheduleTest : public gltest::InstanceTest<ScheduledEffect> {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    if (HasFatalFailure()) return;
    MakeHostTarget(64, 36);
    input_ = MakeInput(64, 36, std::vector<Pixel>(64 * 36, Pixel{0.25f, 0.5f, 0.75f, 1.0f}));
    effect_ = Create();                  // not settled: the schedule is what is tested
    effect_->Set("Render_Scale", 1.0f);  // Full
    ASSERT_EQ(effect_->InitGL(HostViewport()), ffgl::kSuccess);
  }
  void TearDown() override {
    if (effect_) effect_->DeInitGL();
    InstanceTest::TearDown();
  }
  Pixel Frame() {
    BindHost();
    EXPECT_EQ(Process(*effect_, input_, 64, 36, NextTime()), ffgl::kSuccess);
    return ReadHost(10, 10);
  }
  std::unique_ptr<ScheduledEffect> effect_;
  GLuint input_ = 0;
};

TEST_F(InstanceScheduleTest, AWantedProgramNotReadyDrawsTheNearestRouteUntilItIs) {
  EXPECT_FALSE(effect_->MainShader().IsReady()) << "nothing is compiled at GL initialisation";
  EXPECT_FALSE(effect_->Debris().HasPrograms());

  // The first frame: the effect without the look (Studio 3D is off), and
  // nothing it does not need.
  Pixel p = Frame();
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_FALSE(effect_->MainShader().IsReady());
  EXPECT_FALSE(effect_->Debris().HasPrograms());

  // The look switched on: this frame still without it, the next one with it.
  effect_->Set("Studio_3D", 0.5f);
  EXPECT_EQ(Frame()[0], 0.0f);
  EXPECT_GT(Frame()[0], 0.9f);
  effect_->Set("Studio_3D", 0.0f);

  // Half scale: the direct route until the stretch's program is ready.
  effect_->Set("Render_Scale", 3.0f);
  EXPECT_NEAR(Frame()[1], 64.0f / 255.0f, 0.5f / 255.0f);
  EXPECT_NEAR(Frame()[1], 32.0f / 255.0f, 0.5f / 255.0f);

  // Debris: frames without it until its programs are compiled and drawn
  // once off screen, one step a frame, then the debris route.
  effect_->Set("Material", 2.0f);
  effect_->Set("Debris", 0.5f);
  int frames = 0;
  while (effect_->Debris().FrameCount() == 0 && frames < 60) {
    Frame();
    ++frames;
  }
  EXPECT_GT(frames, 1);
  EXPECT_LT(frames, 60);
  for (int n = 0; n < 80 && !effect_->Schedule().Done(); ++n) Frame();
  EXPECT_TRUE(effect_->Schedule().Done());
}

// A first frame whose settings want everything the debris route needs gets
// it at once: the pictures of an instance dropped on a layer with debris on
// do not depend on when its programs were compiled.
TEST_F(InstanceScheduleTest, AFirstFrameWithDebrisOnDrawsDebrisAtOnce) {
  effect_->Set("Material", 2.0f);
  effect_->Set("Debris", 0.5f);
  effect_->Set("Studio_3D", 0.5f);
  EXPECT_GT(Frame()[0], 0.9f);
  EXPECT_EQ(effect_->Debris().FrameCount(), 1);
  EXPECT_GT(Frame()[0], 0.9f);
  EXPECT_EQ(effect_->Debris().FrameCount(), 2);
}

}  // namespace
