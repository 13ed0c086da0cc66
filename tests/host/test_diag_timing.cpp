// Pass timing and the performance log as a user switches them on: the
// environment variable FX_PASS_TIMES (read once, when the library loads) and
// the "perf_on" marker in the documents folder's QelFX folder. The plugin
// runs real timer and timestamp queries on the host's GL context.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

#if defined(_WIN32)

// A Windows process finds its documents folder through the shell, which its
// environment cannot point elsewhere as XDG_DOCUMENTS_DIR does on Linux; the
// test needs a folder of its own for the marker and the log. The log in the
// shell's documents folder is tested in test_diag_perf_log_windows.cpp.
TEST_F(PluginHostTest, DiagnosticsReportPassTimesAndAppendThePerformanceLog) {
  GTEST_SKIP() << "Linux only: the documents folder is redirected through XDG_DOCUMENTS_DIR";
}

#else

namespace {

namespace fs = std::filesystem;

// Sends the process's standard error into a file until Finish().
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
  }
  ~StderrCapture() { Finish(); }
  std::string Finish() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path file_;
  int saved_ = -1;
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs in its own ctest entry with FX_PASS_TIMES set to an empty value (see
// tests/CMakeLists.txt); it renders for a little over 5 seconds.
TEST_F(PluginHostTest, DiagnosticsReportPassTimesAndAppendThePerformanceLog) {
  if (!std::getenv("FX_PASS_TIMES")) GTEST_SKIP() << "needs FX_PASS_TIMES in the environment at load";

  std::string pattern = (fs::temp_directory_path() / "qel-documents-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path documents = pattern;
  // Removed however the test ends.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      unsetenv("XDG_DOCUMENTS_DIR");
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{documents};
  const fs::path folder = documents / "QelFX";
  fs::create_directories(folder);
  std::ofstream(folder / "perf_on").put('\n');
  // Read when the first frame looks for the marker.
  ASSERT_EQ(setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1), 0);

  const int w = 64, h = 36;
  FFInstanceID instance = MakeInstance(w, h);
  ASSERT_NE(instance, nullptr);
  auto input = qelhost::InputTexture::Create(w, h);
  ASSERT_TRUE(input);
  qelhost::DemoClip clip(qelhost::ClipVariant::kKeyed);

  int frames = 0;
  std::string report;
  {
    StderrCapture capture(documents / "stderr.txt");
    const auto start = std::chrono::steady_clock::now();
    // The log writes its first line after 5 s of rendering, the timer report
    // comes with the 30th frame; a busy machine may take longer for either.
    while (frames < 30 || !fs::exists(folder / "perf.log")) {
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120)) << frames << " frames";
      ASSERT_TRUE(input->Upload(clip.Render(frames, w, h)));
      ASSERT_EQ(host_->SetTime(instance, frames / 30.0), ffgl::kSuccess);
      ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
      ++frames;
    }
    report = capture.Finish();
  }
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);

  // A report every 30 frames, the eight stage averages in order.
  const std::regex reportLine(
      R"(passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) )"
      R"(state (\d+\.\d{3}) main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3}))");
  const std::vector<std::string> reports = LinesOf(report);
  EXPECT_EQ(static_cast<int>(reports.size()), frames / 30) << report;
  for (const std::string& line : reports) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, reportLine)) << line;
    // The analysis passes take real GPU time; "pre" encloses no pass.
    EXPECT_GT(std::stod(m[2]), 0.0) << line;
    EXPECT_LT(std::stod(m[4]), std::stod(m[2])) << line;
  }

  // A line every 5 s of rendering, in the folder that holds the marker.
  const std::vector<std::string> log = LinesOf(ReadFile(folder / "perf.log"));
  ASSERT_FALSE(log.empty());
  const std::regex logLine(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qel Blobs {12}64x36 {4}scale +\d+%  +(\d+\.\d) fps  )"
      R"(gpu +(\d+\.\d\d) ms \(max +(\d+\.\d\d)\)  cpu +(\d+\.\d\d) ms \(max +(\d+\.\d\d)\))");
  for (const std::string& line : log) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, logLine)) << line;
    EXPECT_GT(std::stod(m[1]), 0.0) << "fps: " << line;
    EXPECT_LE(std::stod(m[2]), std::stod(m[3])) << "gpu average within its maximum: " << line;
    EXPECT_LE(std::stod(m[4]), std::stod(m[5])) << "cpu average within its maximum: " << line;
  }
}

}  // namespace

#endif  // _WIN32
