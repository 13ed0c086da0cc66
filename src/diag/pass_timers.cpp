/*
 * Charges the time between two stage marks to the earlier stage and sums it per stage until a
 * report is due. With GPU queries, a mark selects the context's query set, closes the open query
 * and opens the next, and the frame end reads the issued ones. With the finish clock, the marks
 * themselves add to the sums and no query set is made. In both modes activeStage_ names the
 * running stage, -1 when there is none.
 */
#include "diag/pass_timers.h"

#include "diag/format_text.h"

namespace fxdiag {

namespace {

constexpr std::array<const char*, kStageCount> kStageNames = {"stab",  "fields", "hist", "pre",
                                                              "state", "main",   "blit", "debris"};

}  // namespace

const char* StageName(Stage stage) {
  const int i = static_cast<int>(stage);
  return i >= 0 && i < kStageCount ? kStageNames[static_cast<std::size_t>(i)] : "";
}

std::string FormatPassReport(const std::array<double, kStageCount>& sumsMs, int frames) {
  const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
  std::string line = "passes ms:";
  for (int i = 0; i < kStageCount; ++i)
    line += FormatText(" %s %.3f", StageName(static_cast<Stage>(i)), sumsMs[static_cast<std::size_t>(i)] / n);
  return line + "\n";
}

void PassTimers::ForgetFrame() {
  issued_.fill(false);
  activeStage_ = -1;
}

void PassTimers::UseCurrentContext() {
  void* context = queries_.Context();
  if (inUse_ >= 0 && sets_[static_cast<std::size_t>(inUse_)].context == context) return;
  // A query still running or unread in the previous context cannot be ended
  // or read from this one; those stages are simply not counted.
  ForgetFrame();
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    if (sets_[i].context == context) {
      inUse_ = static_cast<int>(i);
      return;
    }
  }
  ContextQueries set;
  set.context = context;
  queries_.Generate(kStageCount, set.names.data());
  sets_.push_back(set);
  inUse_ = static_cast<int>(sets_.size() - 1);
}

void PassTimers::FinishStage() {
  queries_.WaitForGpu();
  const double now = queries_.Seconds();
  // The first mark of a frame finds no running stage, so the time since the previous frame is
  // charged to none and only the start moves.
  if (activeStage_ >= 0) sumsMs_[static_cast<std::size_t>(activeStage_)] += (now - stageStart_) * 1e3;
  stageStart_ = now;
}

void PassTimers::BeginStage(Stage named) {
  const int stage = static_cast<int>(named);
  if (!enabled_ || stage < 0 || stage >= kStageCount) return;
  if (clock_ == Clock::kFinishAndCpu) {
    FinishStage();
    activeStage_ = stage;
    return;
  }
  UseCurrentContext();
  // GL allows one active GL_TIME_ELAPSED query at a time, so the running one must end before the
  // next begins.
  if (activeStage_ >= 0) {
    queries_.EndElapsed();
    activeStage_ = -1;
  }
  const auto i = static_cast<std::size_t>(stage);
  queries_.BeginElapsed(sets_[static_cast<std::size_t>(inUse_)].names[i]);
  issued_[i] = true;
  activeStage_ = stage;
}

void PassTimers::EndFrame() {
  if (!enabled_) return;
  if (clock_ == Clock::kFinishAndCpu) {
    FinishStage();
    activeStage_ = -1;
  } else if (activeStage_ >= 0) {
    queries_.EndElapsed();
    activeStage_ = -1;
  }
  if (inUse_ >= 0) {
    const ContextQueries& set = sets_[static_cast<std::size_t>(inUse_)];
    for (std::size_t i = 0; i < kStageCount; ++i) {
      if (!issued_[i]) continue;
      // Nanoseconds to milliseconds: a result of 2500000 adds 2.5.
      sumsMs_[i] += static_cast<double>(queries_.Result(set.names[i])) / 1e6;
      issued_[i] = false;
    }
  }
  ++frames_;
  if (frames_ % kFramesPerReport == 0) {
    if (sink_) sink_(FormatPassReport(sumsMs_, kFramesPerReport));
    sumsMs_.fill(0.0);
  }
}

void PassTimers::ReleaseContextQueries() {
  if (!enabled_) return;
  void* context = queries_.Context();
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    if (sets_[i].context != context) continue;
    if (inUse_ == static_cast<int>(i)) {
      // The open query is ended while its name still exists, before the delete below.
      if (activeStage_ >= 0) queries_.EndElapsed();
      ForgetFrame();
      inUse_ = -1;
    } else if (inUse_ > static_cast<int>(i)) {
      // Erasing an earlier set moves the later ones down: with set 0 erased, index 2 becomes 1.
      --inUse_;
    }
    queries_.Delete(kStageCount, sets_[i].names.data());
    sets_.erase(sets_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

}  // namespace fxdiag
