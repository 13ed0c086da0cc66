// Pass timing against a scripted GPU: which query runs when, what is read,
// the report line every 30 frames, and the GL context the queries belong to.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "diag/pass_timers.h"
#include "test_diag_fakes.h"

namespace {

using diagtest::FakeGpu;
using fxdiag::PassTimers;
using fxdiag::Stage;

std::vector<std::string> Calls(std::initializer_list<const char*> calls) {
  return {calls.begin(), calls.end()};
}

class PassTimersTest : public ::testing::Test {
 protected:
  PassTimers MakeTimers(bool enabled) {
    return PassTimers(enabled, gpu_, [this](const std::string& line) { reports_.push_back(line); });
  }
  // A frame that runs the whole pipeline: every stage started in order.
  static void FullFrame(PassTimers& timers) {
    for (int stage = 0; stage < fxdiag::kStageCount; ++stage) timers.BeginStage(static_cast<Stage>(stage));
    timers.EndFrame();
  }

  FakeGpu gpu_;
  std::vector<std::string> reports_;
};

TEST_F(PassTimersTest, EachStageRunsUntilTheNextAndTheFrameEndReadsThemAll) {
  PassTimers timers = MakeTimers(true);
  FullFrame(timers);
  EXPECT_EQ(gpu_.calls, Calls({"gen",     "begin 1", "end",     "begin 2", "end",     "begin 3", "end",
                               "begin 4", "end",     "begin 5", "end",     "begin 6", "end",     "begin 7",
                               "end",     "begin 8", "end",     "read 1",  "read 2",  "read 3",  "read 4",
                               "read 5",  "read 6",  "read 7",  "read 8"}));
  gpu_.calls.clear();
  FullFrame(timers);  // the same eight queries again
  EXPECT_EQ(gpu_.calls.front(), "begin 1");
  EXPECT_EQ(gpu_.live.size(), 8u);
}

TEST_F(PassTimersTest, ReportsTheThirtyFrameAveragesAndStartsAgain) {
  PassTimers timers = MakeTimers(true);
  // Stage i takes (i + 1) / 2 ms, except "pre", which encloses no pass.
  for (std::uint32_t name = 1; name <= 8; ++name) gpu_.elapsedNs[name] = 500'000 * name;
  gpu_.elapsedNs[4] = 1'000;
  for (int frame = 1; frame < 30; ++frame) FullFrame(timers);
  EXPECT_TRUE(reports_.empty());
  FullFrame(timers);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(
      reports_[0],
      "passes ms: stab 0.500 fields 1.000 hist 1.500 pre 0.001 state 2.500 main 3.000 blit 3.500 debris "
      "4.000\n");

  // The sums start from zero after a report.
  for (std::uint32_t name = 1; name <= 8; ++name) gpu_.elapsedNs[name] = 0;
  gpu_.elapsedNs[6] = 3'000'000;
  for (int frame = 0; frame < 30; ++frame) FullFrame(timers);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(
      reports_[1],
      "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 3.000 blit 0.000 debris "
      "0.000\n");
}

TEST_F(PassTimersTest, OffOrOutOfRangeStagesTouchNoQuery) {
  PassTimers off = MakeTimers(false);
  for (int frame = 0; frame < 60; ++frame) FullFrame(off);
  PassTimers on = MakeTimers(true);
  on.BeginStage(static_cast<Stage>(-1));
  on.BeginStage(static_cast<Stage>(fxdiag::kStageCount));
  EXPECT_TRUE(gpu_.calls.empty());
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(off.FramesSeen(), 0);
}

// A frame that stopped after its second stage left a query running: the next
// stage start ends it, and the next frame end collects it with the others.
TEST_F(PassTimersTest, AQueryLeftRunningIsEndedByTheNextStartAndCollectedAtTheNextEnd) {
  PassTimers timers = MakeTimers(true);
  timers.BeginStage(Stage::kStab);
  timers.BeginStage(Stage::kFields);
  gpu_.calls.clear();
  timers.BeginStage(Stage::kStab);
  timers.BeginStage(Stage::kMain);
  timers.EndFrame();
  EXPECT_EQ(gpu_.calls, Calls({"end", "begin 1", "end", "begin 6", "end", "read 1", "read 2", "read 6"}));
}

// Query names exist only in the context that made them: each context gets
// its own set, made once however often frames alternate between contexts,
// and nothing left in one context is ended or read from another.
TEST_F(PassTimersTest, EachGLContextHasItsOwnQueries) {
  void* const first = gpu_.context;
  void* const second = reinterpret_cast<void*>(0x2000);
  PassTimers timers = MakeTimers(true);
  timers.BeginStage(Stage::kStab);
  timers.BeginStage(Stage::kFields);  // left running in the first context
  gpu_.context = second;
  gpu_.calls.clear();
  timers.BeginStage(Stage::kStab);
  timers.BeginStage(Stage::kFields);
  timers.EndFrame();
  EXPECT_EQ(gpu_.calls, Calls({"gen", "begin 9", "end", "begin 10", "end", "read 9", "read 10"}));

  for (int frame = 0; frame < 10; ++frame) {
    gpu_.context = frame % 2 ? first : second;
    FullFrame(timers);
  }
  EXPECT_EQ(std::count(gpu_.calls.begin(), gpu_.calls.end(), "gen"), 1);
  EXPECT_EQ(gpu_.live.size(), 16u);
}

// An instance's GL clean-up deletes the current context's queries, so a new
// context that gets the same key starts with names of its own.
TEST_F(PassTimersTest, GlCleanUpDeletesTheContextsQueries) {
  PassTimers timers = MakeTimers(true);
  FullFrame(timers);
  gpu_.context = reinterpret_cast<void*>(0x2000);
  FullFrame(timers);
  timers.ReleaseContextQueries();
  EXPECT_EQ(gpu_.live, (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  gpu_.calls.clear();
  FullFrame(timers);
  EXPECT_EQ(gpu_.calls.front(), "gen");
  EXPECT_EQ(gpu_.calls[1], "begin 17");
  gpu_.context = reinterpret_cast<void*>(0x1000);
  gpu_.calls.clear();
  FullFrame(timers);  // the first context's set is still there
  EXPECT_EQ(gpu_.calls.front(), "begin 1");
}

}  // namespace

// The finish clock: each stage lasts from one wait for the GPU to the next,
// read on the CPU; no query is made, and the time between frames is not counted.
TEST(PassTimersFinishClock, StagesRunFromOneGpuWaitToTheNext) {
  struct ScriptedClock : FakeGpu {
    double now = 0.0;
    int waits = 0;
    void WaitForGpu() override { ++waits; }
    double Seconds() override { return now; }
  } gpu;
  std::vector<std::string> reports;
  PassTimers timers(true, gpu, [&](const std::string& line) { reports.push_back(line); },
                    PassTimers::Clock::kFinishAndCpu);
  for (int frame = 0; frame < fxdiag::kFramesPerReport; ++frame) {
    gpu.now += 5.0;  // between frames: not counted
    timers.BeginStage(Stage::kFields);
    gpu.now += 0.002;
    timers.BeginStage(Stage::kMain);
    gpu.now += 0.004;
    timers.EndFrame();
  }
  EXPECT_TRUE(gpu.calls.empty());
  EXPECT_EQ(gpu.waits, 3 * fxdiag::kFramesPerReport);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "passes ms: stab 0.000 fields 2.000 hist 0.000 pre 0.000 state 0.000 main 4.000 blit 0.000 debris 0.000\n");
}
