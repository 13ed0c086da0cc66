// The performance log in a Windows process: the "perf_on" marker in the
// QelFX folder of the documents folder the shell reports switches the log on,
// and the plugin appends its line to "perf.log" beside the marker. Under Wine
// the documents folder belongs to the prefix.
#ifdef _WIN32

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Renders for a little over 5 seconds (one log window, plus up to 3 s until
// the process-wide switch looks for the marker again).
TEST_F(PluginHostTest, PerformanceLogFollowsTheMarkerInTheShellDocumentsFolder) {
  wchar_t documents[MAX_PATH + 1] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
  const fs::path folder = fs::path(documents) / L"QelFX";
  const fs::path marker = folder / L"perf_on";
  const fs::path log = folder / L"perf.log";
  // A user's own marker or log is left alone.
  if (fs::exists(marker) || fs::exists(log)) GTEST_SKIP() << "a marker or log already sits in " << folder.string();

  std::error_code error;
  const bool createdFolder = fs::create_directories(folder, error);
  ASSERT_FALSE(error) << folder.string() << ": " << error.message();
  // Removed however the test ends, so that later tests render without the log.
  struct Cleanup {
    fs::path folder, marker, log;
    bool removeFolder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove(marker, ignored);
      fs::remove(log, ignored);
      if (removeFolder) fs::remove(folder, ignored);
    }
  } cleanup{folder, marker, log, createdFolder};
  std::ofstream(marker).put('\n');
  ASSERT_TRUE(fs::exists(marker));

  const int w = 64, h = 36;
  FFInstanceID instance = MakeInstance(w, h);
  ASSERT_NE(instance, nullptr);
  auto input = qelhost::InputTexture::Create(w, h);
  ASSERT_TRUE(input);
  qelhost::DemoClip clip(qelhost::ClipVariant::kKeyed);

  int frames = 0;
  const auto start = std::chrono::steady_clock::now();
  while (!fs::exists(log)) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << frames << " frames";
    ASSERT_TRUE(input->Upload(clip.Render(frames, w, h)));
    ASSERT_EQ(host_->SetTime(instance, frames / 30.0), ffgl::kSuccess);
    ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 5.0) << "a line before 5 s of rendering";
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);

  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_EQ(lines.size(), 1u);
  const std::regex logLine(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qel Blobs {12}64x36 {4}scale +\d+%  +(\d+\.\d) fps  )"
      R"(gpu +(\d+\.\d\d) ms \(max +(\d+\.\d\d)\)  cpu +(\d+\.\d\d) ms \(max +(\d+\.\d\d)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, logLine)) << lines[0];
  std::printf("perf.log: %s\n", lines[0].c_str());
  EXPECT_GT(std::stod(m[1]), 0.0) << "fps: " << lines[0];
  EXPECT_LE(std::stod(m[2]), std::stod(m[3])) << "gpu average within its maximum: " << lines[0];
  EXPECT_LE(std::stod(m[4]), std::stod(m[5])) << "cpu average within its maximum: " << lines[0];
}

}  // namespace

#endif  // _WIN32
