// The performance log with a scripted clock and GPU and fake documents
// folders in a temporary directory: the line format, the 3-second switch,
// the windows of several instances, a clock that moves back, and a file that
// cannot be opened. The folders themselves: test_platform_folders.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "diag/perf_log.h"
#include "platform/platform.h"
#include "test_diag_fakes.h"

namespace {

namespace fs = std::filesystem;
using fxdiag::PerfLine;
using fxdiag::PerfLog;
using fxdiag::PerfSwitch;

// ---- the line ----

TEST(PerfLogLine, MatchesTheLogFormat) {
  const struct {
    PerfLine line;
    const char* text;
  } cases[] = {
      {{"2026-03-04 05:06:07", "Qel Blobs", 1920, 1080, 1.0, 59.94, 2.5, 4.25, 1.234, 3.5},
       "2026-03-04 05:06:07  Qel Blobs          1920x1080  scale 100%   59.9 fps  gpu   2.50 ms (max   4.25) "
       " "
       "cpu  1.23 ms (max  3.50)\n"},
      // No GPU sample in the window; a reduced scale; narrow sizes padded.
      {{"2026-03-04 05:06:07", "Qel Blobs", 64, 36, 0.75, 30.0, -1.0, 0.0, 12.5, 40.126},
       "2026-03-04 05:06:07  Qel Blobs            64x36    scale  75%   30.0 fps  gpu  -1.00 ms (max   0.00) "
       " "
       "cpu 12.50 ms (max 40.13)\n"},
      // Values wider than their fields widen the line instead of being cut.
      {{"2026-03-04 05:06:07", "ABCDEFGHIJKLMNOP", 123456, 7, 0.5, 1234.56, 123.456, 1234.5, 99.999, 100.0},
       "2026-03-04 05:06:07  ABCDEFGHIJKLMNOP  123456x7     scale  50%  1234.6 fps  gpu 123.46 ms (max "
       "1234.50)  "
       "cpu 100.00 ms (max 100.00)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fxdiag::FormatPerfLine(c.line), c.text);
}

TEST(PerfLogLine, NameFieldEndsAfterSixteenCharacters) {
  const char full[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                         'K', 'L', 'M', 'N', 'O', 'P', 'x', 'y', 'z', '\0'};
  const char shorter[16] = "Qel Blobs";
  EXPECT_EQ(fxdiag::NameFromField(full), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(fxdiag::NameFromField(shorter), "Qel Blobs");
  EXPECT_EQ(fxdiag::NameFromField(nullptr), "");
}

// ---- the log over time ----

// The system's files under a scripted clock, FX_PERF, candidate list and time stamp.
class ScriptedServices : public fxdiag::SystemPerfServices {
 public:
  double now = 0.0;
  bool perfVariable = false;
  std::vector<std::string> candidates;
  int clockReads = 0;
  int fileChecks = 0;

  double Now() override {
    ++clockReads;
    return now;
  }
  bool PerfVariableSet() override { return perfVariable; }
  std::vector<std::string> CandidateFolders() override { return candidates; }
  bool FileExists(const std::string& path) override {
    ++fileChecks;
    return SystemPerfServices::FileExists(path);
  }
  std::string TimeStamp() override { return "2026-03-04 05:06:07"; }
};

constexpr char kNameField[16] = "Qel Blobs";

// The frame rate written in a line.
double Fps(const std::string& line) {
  const std::size_t end = line.find(" fps");
  return end == std::string::npos || end < 6 ? -1.0 : std::stod(line.substr(end - 6, 6));
}

class PerfLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qel-perf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* documents : {"docsA", "docsB"}) {
      const fs::path folder = root_ / documents / "QelFX";
      fs::create_directories(folder);
      services_.candidates.push_back(folder.string() + "/");
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Folder(int candidate) const {
    return fs::path(services_.candidates[static_cast<size_t>(candidate)]);
  }
  fs::path Marker(int candidate) const { return Folder(candidate) / "perf_on"; }
  fs::path Log(int candidate) const { return Folder(candidate) / "perf.log"; }
  static void Touch(const fs::path& path) { std::ofstream(path).put('\n'); }

  static std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) lines.push_back(line + "\n");
    return lines;
  }

  // One render call at time t that takes cpuMs on the CPU and 2 ms on the GPU.
  void Frame(PerfLog& log, double t, int width = 64, int height = 36, double cpuMs = 2.0) {
    services_.now = t;
    log.FrameStart(switch_, services_, gpu_);
    gpu_.gpuNowNs += 2'000'000;
    services_.now = t + cpuMs / 1000.0;
    log.FrameEnd(services_, gpu_, kNameField, width, height, 1.0);
  }
  // Frames at 8 per second (exact binary times) from `from` while t < `to`.
  void Frames(PerfLog& log, double from, double to, double cpuMs = 2.0) {
    for (double t = from; t < to; t += 0.125) Frame(log, t, 64, 36, cpuMs);
  }

  fs::path root_;
  ScriptedServices services_;
  diagtest::FakeGpu gpu_;
  PerfSwitch switch_;
};

TEST_F(PerfLogTest, TheMarkerSwitchesLoggingOnAndOffWithinThreeSeconds) {
  PerfLog log;
  Frames(log, 0.0, 1.0);
  Touch(Marker(1));
  Frames(log, 1.0, 3.0);
  EXPECT_FALSE(log.Active()) << "the switch is looked at every 3 s";
  Frames(log, 3.0, 8.125);  // the check at 3 s finds the marker; the window ends at 8 s
  EXPECT_TRUE(log.Active());
  // 41 frames (3.0 to 8.0) in 5.002 s; each 2 ms on the CPU and on the GPU.
  EXPECT_EQ(Lines(Log(1)),
            std::vector<std::string>{"2026-03-04 05:06:07  Qel Blobs            64x36    scale 100%"
                                     "    8.2 fps  gpu   2.00 ms (max   2.00)  cpu  2.00 ms (max  "
                                     "2.00)\n"});
  EXPECT_FALSE(fs::exists(Log(0)));

  fs::remove(Marker(1));
  Frames(log, 8.125, 9.0);
  EXPECT_TRUE(log.Active());
  Frames(log, 9.0, 20.0);  // the check at 9 s finds the marker gone
  EXPECT_FALSE(log.Active());
  EXPECT_EQ(Lines(Log(1)).size(), 1u);

  // On again: a fresh window from the check at 21 s, not one left from before.
  Touch(Marker(1));
  Frames(log, 20.0, 26.125);
  const auto lines = Lines(Log(1));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fps(lines[1]), 8.2) << lines[1];
}

TEST_F(PerfLogTest, FxPerfAloneChoosesTheFirstCandidateAndAMarkerWins) {
  const struct {
    const char* name;
    bool perfVariable;
    int marker;     // candidate holding "perf_on", -1 none
    int writtenTo;  // candidate that gets the line, -1 none
  } cases[] = {
      {"variableAlone", true, -1, 0},
      {"variableAndMarker", true, 1, 1},
      {"markerAlone", false, 1, 1},
      {"neither", false, -1, -1},
  };
  for (const auto& c : cases) {
    for (int i : {0, 1}) {
      fs::remove(Marker(i));
      fs::remove(Log(i));
    }
    if (c.marker >= 0) Touch(Marker(c.marker));
    services_.perfVariable = c.perfVariable;
    PerfSwitch freshSwitch;
    switch_ = freshSwitch;
    PerfLog log;
    Frames(log, 0.0, 5.125);
    for (int i : {0, 1})
      EXPECT_EQ(Lines(Log(i)).size(), i == c.writtenTo ? 1u : 0u) << c.name << " candidate " << i;
  }

  // Without any candidate folder FX_PERF writes to the working directory.
  services_.candidates.clear();
  services_.perfVariable = true;
  PerfSwitch bare;
  bare.Refresh(0.0, services_);
  EXPECT_TRUE(bare.Enabled());
  EXPECT_EQ(bare.Folder(), "");
}

TEST_F(PerfLogTest, AWindowWithoutACompletedGpuPairWritesMinusOneAndNothingWaits) {
  services_.perfVariable = true;
  gpu_.deliverStamps = false;  // the GPU lags behind the whole window
  PerfLog log;
  Frames(log, 0.0, 5.125);
  auto lines = Lines(Log(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("gpu  -1.00 ms (max   0.00)  cpu  2.00 ms"), std::string::npos) << lines[0];
  EXPECT_EQ(gpu_.stamps, 8) << "four pairs fill the ring; pending pairs are not stamped again";

  // Once the GPU delivers, the four pending pairs and the frames after them count.
  gpu_.DeliverAll();
  gpu_.deliverStamps = true;
  Frames(log, 5.125, 10.25);
  lines = Lines(Log(0));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("gpu   2.00 ms (max   2.00)"), std::string::npos) << lines[1];
  EXPECT_EQ(gpu_.waits, 0) << "a result was read before the GPU had it";
}

TEST_F(PerfLogTest, TwoInstancesWriteTheirOwnLinesIntoOneFile) {
  services_.perfVariable = true;
  PerfLog small, large;
  // Both render at 8 frames per second; the large one starts 2 s later.
  for (double t = 0.0; t < 17.5; t += 0.125) {
    Frame(small, t, 64, 36);
    if (t >= 2.0) Frame(large, t + 0.0625, 1280, 720, 10.0);
  }
  const auto lines = Lines(Log(0));
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool isSmall = i % 2 == 0;  // written at 5, 10, 15 s; the large one at 7, 12, 17 s
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(lines[i].find(isSmall ? "   64x36 " : " 1280x720 "), std::string::npos);
    EXPECT_NE(lines[i].find(isSmall ? "cpu  2.00 ms (max  2.00)" : "cpu 10.00 ms (max 10.00)"),
              std::string::npos);
    EXPECT_NEAR(Fps(lines[i]), 8.0, 0.25);
  }
}

TEST_F(PerfLogTest, AClockThatMovesBackNeitherFreezesTheSwitchNorTheLines) {
  Touch(Marker(0));
  PerfLog first;
  Frames(first, 100.0, 102.0);
  ASSERT_TRUE(first.Active());

  // The clock jumps back 30 s in the middle of a window: the switch is looked
  // at again and the window starts over, so the next line is 5 s away.
  Frames(first, 72.0, 77.25);
  auto lines = Lines(Log(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(Fps(lines[0]), 8.0, 0.25) << lines[0];

  // Back again with the marker gone: the scan that was due 3 s after the
  // last one is more than 10 s ahead, so a new instance scans at once, and
  // the running one looks at the switch at once too.
  fs::remove(Marker(0));
  PerfLog second;
  Frame(second, 40.0);
  EXPECT_FALSE(second.Active());
  Frame(first, 40.0);
  EXPECT_FALSE(first.Active());
}

TEST_F(PerfLogTest, AFileThatCannotBeOpenedLosesTheLineAndCreatesNothing) {
  services_.perfVariable = true;
  fs::remove_all(Folder(0).parent_path());
  PerfLog log;
  Frames(log, 0.0, 5.125, 20.0);
  EXPECT_FALSE(fs::exists(Folder(0).parent_path()));
  EXPECT_FALSE(fs::exists(Log(1)));

  // The lost line's window was reset: the next line knows only its own frames.
  fs::create_directories(Folder(0));
  Frames(log, 5.125, 10.25, 2.0);
  const auto lines = Lines(Log(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cpu  2.00 ms (max  2.00)"), std::string::npos) << lines[0];
}

TEST_F(PerfLogTest, OffAFrameReadsTheClockOnceAndTouchesNoQuery) {
  PerfLog log;
  const int frames = 1000;  // 16.7 s at 60 frames per second
  for (int i = 0; i < frames; ++i) {
    services_.now = i / 60.0;
    log.FrameStart(switch_, services_, gpu_);
    log.FrameEnd(services_, gpu_, kNameField, 64, 36, 1.0);
  }
  EXPECT_EQ(services_.clockReads, frames);
  EXPECT_EQ(services_.fileChecks, 6 * 2) << "a check every 3 s, two candidates each";
  EXPECT_TRUE(gpu_.calls.empty());
  EXPECT_EQ(gpu_.stamps, 0);
}

TEST_F(PerfLogTest, GlCleanUpDeletesTheQueriesAndTheNextFrameStartsAgainAtPairZero) {
  services_.perfVariable = true;
  PerfLog log;
  Frames(log, 0.0, 1.0);
  ASSERT_EQ(gpu_.live.size(), 8u);
  log.ReleaseQueries(gpu_);
  EXPECT_TRUE(gpu_.live.empty());
  log.ReleaseQueries(gpu_);  // nothing left to delete
  EXPECT_EQ(std::count(gpu_.calls.begin(), gpu_.calls.end(), "del"), 1);

  Frames(log, 1.0, 6.125);
  EXPECT_EQ(gpu_.live.size(), 8u);
  const auto lines = Lines(Log(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("gpu   2.00 ms"), std::string::npos) << lines[0];
}

}  // namespace
