#include "diag/perf_log.h"

#include <algorithm>
#include <cstring>

#include "diag/format_text.h"
#include "platform/platform.h"

namespace fxdiag {

// ---- the OS side ----

double SystemPerfServices::Now() { return platform::MonotonicSeconds(); }

bool SystemPerfServices::PerfVariableSet() { return platform::GetEnv("FX_PERF").has_value(); }

std::vector<std::string> SystemPerfServices::CandidateFolders() { return platform::PluginFolders(); }

bool SystemPerfServices::FileExists(const std::string& path) { return platform::PathExists(path); }

bool SystemPerfServices::AppendToFile(const std::string& path, std::string_view text) {
  return platform::AppendToFile(path, text);
}

std::string SystemPerfServices::TimeStamp() { return platform::LocalTimeText("%Y-%m-%d %H:%M:%S"); }

// ---- the process-wide switch ----

void PerfSwitch::Refresh(double now, PerfServices& services) {
  if (now < nextScan_ && nextScan_ - now <= kClockMovedBackSeconds) return;
  nextScan_ = now + kSwitchCheckSeconds;
  enabled_ = services.PerfVariableSet();
  folder_.clear();
  if (candidates_.empty()) candidates_ = services.CandidateFolders();
  for (const std::string& candidate : candidates_) {
    if (services.FileExists(candidate + kMarkerFileName)) {
      enabled_ = true;
      folder_ = candidate;
      return;
    }
  }
  // FX_PERF alone writes to the first candidate (or, without any, to the
  // host's working directory).
  if (enabled_ && !candidates_.empty()) folder_ = candidates_.front();
}

// ---- the line ----

std::string FormatPerfLine(const PerfLine& line) {
  const std::string name = line.name.substr(0, 16);
  return FormatText(
      "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
      line.timeStamp.c_str(), name.c_str(), line.width, line.height, line.scale * 100.0, line.fps,
      line.gpuAverageMs, line.gpuMaxMs, line.cpuAverageMs, line.cpuMaxMs);
}

std::string NameFromField(const char* field) {
  if (!field) return std::string();
  return std::string(field, strnlen(field, 16));
}

// ---- one instance ----

void PerfLog::StartWindow(double now) {
  nextWrite_ = now + kWindowSeconds;
  windowStart_ = now;
  cpuTotalMs_ = cpuMaxMs_ = gpuTotalMs_ = gpuMaxMs_ = 0.0;
  cpuCount_ = gpuCount_ = 0;
}

void PerfLog::FrameStartSlow(double now, PerfSwitch& perfSwitch, PerfServices& services, QueryApi& queries) {
  // The check is due every 3 s, and at once when the clock moved back.
  const bool checkDue = !(now < nextCheck_ && nextCheck_ - now <= kSwitchCheckSeconds);
  if (checkDue) {
    nextCheck_ = now + kSwitchCheckSeconds;
    perfSwitch.Refresh(now, services);
    folder_ = perfSwitch.Folder();
    if (!perfSwitch.Enabled()) {
      active_ = false;
      return;
    }
    if (!active_) {
      StartWindow(now);
      active_ = true;
    }
  }
  if (!active_) return;

  frameStart_ = now;
  if (!queriesCreated_) {
    queries.Generate(2 * kPairs, queryNames_.data());
    queriesCreated_ = true;
    pending_.fill(false);
    currentPair_ = 0;
  }
  CollectFinishedPairs(queries);
  if (!pending_[static_cast<std::size_t>(currentPair_)])
    queries.Timestamp(queryNames_[static_cast<std::size_t>(2 * currentPair_)]);
}

// Reads only pairs whose end stamp the GPU has already delivered; the start
// stamp was issued earlier, so it is there too. Never waits.
void PerfLog::CollectFinishedPairs(QueryApi& queries) {
  for (int pair = 0; pair < kPairs; ++pair) {
    const auto p = static_cast<std::size_t>(pair);
    if (!pending_[p] || !queries.ResultAvailable(queryNames_[2 * p + 1])) continue;
    const std::uint64_t start = queries.Result(queryNames_[2 * p]);
    const std::uint64_t end = queries.Result(queryNames_[2 * p + 1]);
    pending_[p] = false;
    if (start < end) {
      const double ms = static_cast<double>(end - start) / 1e6;
      gpuTotalMs_ += ms;
      ++gpuCount_;
      gpuMaxMs_ = std::max(gpuMaxMs_, ms);
    }
  }
}

void PerfLog::FrameEnd(PerfServices& services, QueryApi& queries, const char* nameField, int width,
                       int height, double scale) {
  if (!active_) return;
  const double now = services.Now();
  // A pair still waiting for the GPU is neither stamped nor passed over.
  const auto current = static_cast<std::size_t>(currentPair_);
  if (queriesCreated_ && !pending_[current]) {
    queries.Timestamp(queryNames_[2 * current + 1]);
    pending_[current] = true;
    currentPair_ = (currentPair_ + 1) % kPairs;
  }

  const double cpuMs = std::max(0.0, (now - frameStart_) * 1000.0);
  cpuTotalMs_ += cpuMs;
  ++cpuCount_;
  cpuMaxMs_ = std::max(cpuMaxMs_, cpuMs);

  if (now < nextWrite_) {
    // A write due more than a window ahead means the clock moved back: the
    // window's length is unknown, so it starts again without a line.
    if (nextWrite_ - now > kWindowSeconds) StartWindow(now);
    return;
  }

  PerfLine line;
  line.timeStamp = services.TimeStamp();
  line.name = NameFromField(nameField);
  line.width = width;
  line.height = height;
  line.scale = scale;
  line.fps = cpuCount_ / std::max(now - windowStart_, 0.001);
  line.gpuAverageMs = gpuCount_ > 0 ? gpuTotalMs_ / gpuCount_ : -1.0;
  line.gpuMaxMs = gpuMaxMs_;
  line.cpuAverageMs = cpuTotalMs_ / std::max(cpuCount_, 1);
  line.cpuMaxMs = cpuMaxMs_;
  // A line that cannot be written is lost without a word.
  services.AppendToFile(folder_ + kLogFileName, FormatPerfLine(line));
  StartWindow(now);
}

void PerfLog::ReleaseQueries(QueryApi& queries) {
  if (queriesCreated_) queries.Delete(2 * kPairs, queryNames_.data());
  queriesCreated_ = false;
  queryNames_.fill(0);
  pending_.fill(false);
  currentPair_ = 0;
}

}  // namespace fxdiag
