// Pass timing: the GPU time of the eight stages of the frame pipeline,
// measured with GL_TIME_ELAPSED queries and printed as averages over 30
// frames on standard error. Switched on for the whole process by
// FX_PASS_TIMES (any value, also empty), decided once when the library loads.
//
// A stage's query runs from its BeginStage until the next stage begins or the
// frame ends, so a stage with nothing to do measures the near-zero time
// between two starts. The frame end reads every stage's result, which waits
// for the GPU: that slows rendering and is accepted for a diagnostic mode.
// With FX_PASS_TIMES=finish a stage is timed on the CPU instead, from one
// glFinish to the next: slower still, but on a software renderer (whose
// timer queries under-report) the only figure that holds.
// One set of sums serves all instances (one rendering thread, no locks) and
// every instance's frames count towards the 30-frame report. Query names are
// kept per GL context, since a name is valid only in the context that made it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diag/query_api.h"

namespace fxdiag {

// The stages of a frame in the order the frame driver runs them; the value is
// the stage's index in the sums and in the report. Hist, pre and state
// enclose no pass in this plugin but keep their place in the report.
enum class Stage : int {
  kStab = 0,    // input stabiliser
  kFields = 1,  // analysis passes and the fields hook
  kHist = 2,
  kPre = 3,
  kState = 4,
  kMain = 5,  // effect pass
  kBlit = 6,  // output pass
  kDebris = 7,
};

inline constexpr int kStageCount = 8;
static_assert(static_cast<int>(Stage::kDebris) + 1 == kStageCount);
inline constexpr int kFramesPerReport = 30;

// The stage's name in the report ("stab", "fields", ...); "" out of range.
const char* StageName(Stage stage);

// "passes ms: stab 0.123 fields ..." with each sum divided by `frames`.
std::string FormatPassReport(const std::array<double, kStageCount>& sumsMs, int frames);

class PassTimers {
 public:
  using ReportSink = std::function<void(const std::string& line)>;

  enum class Clock { kGpuQueries, kFinishAndCpu };

  PassTimers(bool enabled, QueryApi& queries, ReportSink sink, Clock clock = Clock::kGpuQueries)
      : enabled_(enabled), clock_(clock), queries_(queries), sink_(std::move(sink)) {}

  bool Enabled() const { return enabled_; }

  // Ends the running stage's query and starts `stage`; a value outside the
  // eight stages is ignored.
  void BeginStage(Stage stage);
  // Ends the running query, adds every issued stage's time to its sum and
  // prints the report on every 30th frame.
  void EndFrame();
  // GL clean-up of an instance: deletes the queries of the current context,
  // so a later context that happens to get the same key never uses names
  // that died with this one. An instance still drawing here gets new ones.
  void ReleaseContextQueries();

  int FramesSeen() const { return frames_; }
  // Whether any context's query names are still held.
  bool HoldsQueries() const { return !sets_.empty(); }

 private:
  // Query names belong to the context that made them: one set per context.
  struct ContextQueries {
    void* context = nullptr;
    std::array<std::uint32_t, kStageCount> names{};
  };
  // Makes the current context's set the one in use, creating it when needed.
  void UseCurrentContext();
  void ForgetFrame();

  // Finish-and-CPU clock: ends the running stage at a glFinish.
  void FinishStage();

  const bool enabled_;
  const Clock clock_;
  double stageStart_ = 0.0;  // seconds, finish-and-CPU clock
  QueryApi& queries_;
  ReportSink sink_;

  std::vector<ContextQueries> sets_;
  int inUse_ = -1;  // index in sets_, -1 none
  std::array<bool, kStageCount> issued_{};
  std::array<double, kStageCount> sumsMs_{};
  int activeStage_ = -1;
  int frames_ = 0;
};

}  // namespace fxdiag
