// The performance log: every 5 seconds of rendering, one line per instance
// appended to "perf.log" in a QelFX folder under the user's documents folder
// (frame rate, GPU and CPU time of the render call, output size, render
// scale). It is on while FX_PERF is defined or a marker file "perf_on" sits
// in one of the candidate folders; the switch is looked at every 3 seconds,
// so creating or deleting the marker starts or stops logging while the host
// runs, and each start opens a fresh averaging window.
//
// Costs. Off: a frame pays one clock read and a comparison; the switch check
// every 3 seconds looks for at most a few files, and the process-wide scan
// runs at most every 3 seconds however many instances ask. On: the GPU time
// of a frame comes from a ring of four timestamp pairs whose results are
// collected only once the GPU reports them available, so the render thread
// never waits; while the GPU lags four frames behind, frames go untimed. The
// file is opened, appended and closed once per window.
//
// Failures are silent: when the file cannot be opened the line is lost and
// the window starts again; folders are never created. A folder taken from
// the environment only selects where "perf.log" is appended; the file names
// are fixed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/query_api.h"

namespace fxdiag {

inline constexpr double kSwitchCheckSeconds = 3.0;
inline constexpr double kWindowSeconds = 5.0;
// A next scan further ahead than this means the clock moved back.
inline constexpr double kClockMovedBackSeconds = 10.0;
inline constexpr char kLogFileName[] = "perf.log";
inline constexpr char kMarkerFileName[] = "perf_on";

// What the log needs from the OS; the system's own in the plugin, a scripted
// clock and fake folders in the tests.
class PerfServices {
 public:
  virtual ~PerfServices() = default;
  virtual double Now() = 0;                                 // monotonic seconds
  virtual bool PerfVariableSet() = 0;                       // FX_PERF defined, any value
  virtual std::vector<std::string> CandidateFolders() = 0;  // each ending in a separator
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool AppendToFile(const std::string& path, std::string_view text) = 0;
  virtual std::string TimeStamp() = 0;  // local time, "%Y-%m-%d %H:%M:%S"
};

// The platform layer's clock, environment, folders (platform::PluginFolders),
// files and local time.
class SystemPerfServices : public PerfServices {
 public:
  double Now() override;
  bool PerfVariableSet() override;
  std::vector<std::string> CandidateFolders() override;
  bool FileExists(const std::string& path) override;
  bool AppendToFile(const std::string& path, std::string_view text) override;
  std::string TimeStamp() override;
};

// The process-wide switch: enabled, the folder to write to, the next scan
// and the candidate list (built on first use, again while it is empty).
class PerfSwitch {
 public:
  constexpr PerfSwitch() = default;

  // Scans when one is due: `now` has reached the next scan, or the next scan
  // lies more than 10 s ahead (the clock moved back).
  void Refresh(double now, PerfServices& services);

  bool Enabled() const { return enabled_; }
  const std::string& Folder() const { return folder_; }

 private:
  bool enabled_ = false;
  std::string folder_;
  double nextScan_ = 0.0;
  std::vector<std::string> candidates_;
};

// The values of one log line.
struct PerfLine {
  std::string timeStamp;
  std::string name;  // at most 16 characters
  int width = 0;
  int height = 0;
  double scale = 1.0;
  double fps = 0.0;
  double gpuAverageMs = -1.0;  // -1 when no GPU sample was collected
  double gpuMaxMs = 0.0;
  double cpuAverageMs = 0.0;
  double cpuMaxMs = 0.0;
};

std::string FormatPerfLine(const PerfLine& line);

// The plugin's 16-character name field, which is not terminated when full.
std::string NameFromField(const char* field);

// One instance's log: its window, its ring of timestamp pairs.
class PerfLog {
 public:
  static constexpr int kPairs = 4;

  // Start of the render call: looks at the switch when the check is due and,
  // when logging, collects finished GPU pairs and stamps the frame's start.
  void FrameStart(PerfSwitch& perfSwitch, PerfServices& services, QueryApi& queries) {
    const double now = services.Now();
    if (now < nextCheck_ && nextCheck_ - now <= kSwitchCheckSeconds && !active_) return;
    FrameStartSlow(now, perfSwitch, services, queries);
  }

  // End of the render call: the frame's end stamp and CPU time, and the line
  // once the window is 5 s old. `nameField` is the plugin's name field.
  void FrameEnd(PerfServices& services, QueryApi& queries, const char* nameField, int width, int height,
                double scale);

  // GL clean-up: deletes the timestamp queries; the next frame makes new ones.
  void ReleaseQueries(QueryApi& queries);

  bool Active() const { return active_; }
  const std::string& Folder() const { return folder_; }

 private:
  void FrameStartSlow(double now, PerfSwitch& perfSwitch, PerfServices& services, QueryApi& queries);
  void StartWindow(double now);
  void CollectFinishedPairs(QueryApi& queries);

  bool active_ = false;
  bool queriesCreated_ = false;
  std::array<std::uint32_t, 2 * kPairs> queryNames_{};  // pair i: start 2i, end 2i + 1
  std::array<bool, kPairs> pending_{};
  int currentPair_ = 0;
  double nextCheck_ = 0.0;
  double nextWrite_ = 0.0;
  double windowStart_ = 0.0;
  double frameStart_ = 0.0;
  double cpuTotalMs_ = 0.0;
  double cpuMaxMs_ = 0.0;
  double gpuTotalMs_ = 0.0;
  double gpuMaxMs_ = 0.0;
  int cpuCount_ = 0;
  int gpuCount_ = 0;
  std::string folder_;
};

}  // namespace fxdiag
