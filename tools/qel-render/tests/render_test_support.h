// Helpers of the qel-render tests: a scratch folder, ffmpeg detection and a
// run of the built qel-render with its standard output captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "subprocess.h"

namespace qelrender::testing {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "qel-render-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Runs a tool with its standard output discarded; true when it exits with 0.
inline bool ToolSucceeds(const std::vector<std::string>& argv) {
  auto process = Subprocess::Start(argv, {.input = false, .output = true}, nullptr);
  if (!process) return false;
  process->ReadAll();
  return process->Wait();
}

inline bool ToolRuns(const std::string& tool) { return ToolSucceeds({tool, "-version"}); }

// ffmpeg and ffprobe both on PATH (Debian ships them together).
inline bool HaveFfmpeg() {
  static const bool have = ToolRuns("ffmpeg") && ToolRuns("ffprobe");
  return have;
}

#define QEL_REQUIRE_FFMPEG() \
  if (!::qelrender::testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed"

// The exit status of a finished child: 0, its own status, or -1 when it did
// not exit normally.
inline int WaitForExitCode(Subprocess& process) {
  std::string how;
  if (process.Wait(&how)) return 0;
  if (how.rfind("exited with status ", 0) == 0) return std::atoi(how.c_str() + 19);
  return -1;
}

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
};

// Runs the built qel-render with `args` in folder `cwd` (the test's own
// folder is restored afterwards).
inline RunResult RunRender(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  const fs::path before = fs::current_path();
  if (!cwd.empty()) fs::current_path(cwd);
  std::vector<std::string> argv = {QEL_RENDER_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  RunResult result;
  auto process = Subprocess::Start(argv, {.input = false, .output = true}, &error);
  if (!cwd.empty()) fs::current_path(before);
  if (!process) {
    ADD_FAILURE() << error;
    return result;
  }
  result.out = process->ReadAll();
  result.exitCode = WaitForExitCode(*process);
  return result;
}

// As RunRender, with standard error captured too (through a shell that only
// redirects it: the arguments reach qel-render as they are).
struct FullResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
inline FullResult RunRenderFull(const std::vector<std::string>& args, const ScratchDir& dir) {
  const std::string errFile = dir / "stderr.txt";
  std::vector<std::string> argv = {"/bin/sh", "-c",    "f=$1; shift; exec \"$@\" 2>\"$f\"",
                                   "sh",      errFile, QEL_RENDER_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  FullResult result;
  std::string error;
  auto process = Subprocess::Start(argv, {.input = false, .output = true}, &error);
  if (!process) {
    ADD_FAILURE() << error;
    return result;
  }
  result.out = process->ReadAll();
  result.exitCode = WaitForExitCode(*process);
  std::ifstream file(errFile);
  result.err.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return result;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Width and height from a PNG file's header; {0, 0} when it is not a PNG.
inline std::pair<int, int> PngSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  if (header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
  auto be32 = [&](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  return {be32(16), be32(20)};
}

}  // namespace qelrender::testing
