// The built qel-render on tiny generated inputs: frames at the input's own
// times, outputs that exist, containers by name, settings files, Ctrl-C,
// and what --list and --version say.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "ffmpeg_video.h"
#include "render_test_support.h"

namespace qelrender {
namespace {

using testing::Lines;
using testing::RunRender;
using testing::RunRenderFull;
using testing::ScratchDir;
using testing::ToolSucceeds;
namespace fs = std::filesystem;

// Runs a tool and returns its standard output; empty when it failed.
std::string ToolOutput(const std::vector<std::string>& argv) {
  auto process = Subprocess::Start(argv, {.input = false, .output = true}, nullptr);
  if (!process) return {};
  std::string text = process->ReadAll();
  return process->Wait() ? text : std::string();
}

// Frames a player decodes from the file, with ffprobe: -1 when it cannot.
long DecodedFrames(const std::string& path) {
  const std::string text =
      ToolOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "V:0", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", FileUrl(path)});
  return text.empty() ? -1 : std::atol(text.c_str());
}

std::string FormatName(const std::string& path) {
  return ToolOutput({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                     "default=nw=1:nk=1", FileUrl(path)});
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QelRenderOutputs, RepeatedFramesReachThePluginOncePerPicture) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  // Six pictures a third of a second apart in a file that declares 15 frames
  // per second (and a length of 26 frames): a rate conversion would send
  // each picture 4 to 5 times.
  const std::string input = dir / "sparse.mkv";
  ASSERT_TRUE(ToolSucceeds({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=48x32:rate=15:duration=2", "-vf", "select='not(mod(n\\,5))'",
                            "-vsync", "vfr", "-c:v", "ffv1", input}));
  const auto probe = ProbeVideo(input, nullptr);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->frameRate.Value(), 15.0);

  // Each picture reaches the plugin once: six frames (the input frames
  // written beside the video are the ones sent), all different.
  const auto own =
      RunRender({"--input", input, "--video", dir / "own.mp4", "--out", dir / "own", "--inputs"});
  ASSERT_EQ(own.exitCode, 0);
  std::vector<std::string> paths = Lines(own.out);
  ASSERT_EQ(paths.size(), 7u);
  EXPECT_EQ(paths.back(), dir / "own.mp4");
  paths.pop_back();
  std::set<std::string> pictures;
  for (const std::string& path : paths) {
    std::ifstream file(path, std::ios::binary);
    pictures.insert(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  }
  EXPECT_EQ(pictures.size(), 6u);

  // The video keeps the input's timing: each picture held for a third of a
  // second on the 15 fps grid (5 x 5 + 1 frames).
  const auto written = ProbeVideo(dir / "own.mp4", nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->frameRate.Value(), 15.0);
  EXPECT_EQ(written->frameEstimate, 26);

  // --fps still converts to a constant rate.
  const auto constant =
      RunRender({"--input", input, "--fps", "6", "--format", "none", "--out", dir / "c", "--inputs"});
  ASSERT_EQ(constant.exitCode, 0);
  EXPECT_EQ(Lines(constant.out).size(), 10u);
}

TEST(QelRenderOutputs, ExistingOutputsAreReplacedOnlyWithOverwrite) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  const std::string video = dir / "take.mp4";
  std::ofstream(video) << "precious";
  const std::vector<std::string> render = {"--frames",      "2",       "--size", "32x32",
                                           "--no-progress", "--video", video};
  const auto refused = RunRenderFull(render, dir);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("exists; give --overwrite"), std::string::npos) << refused.err;
  EXPECT_EQ(fs::file_size(video), 8u);
  for (const char* flag : {"--overwrite", "-y"}) {
    std::vector<std::string> args = render;
    args.push_back(flag);
    ASSERT_EQ(RunRender(args).exitCode, 0) << flag;
    EXPECT_EQ(DecodedFrames(video), 2) << flag;
  }
  // Not even --overwrite writes over the input (here as the video of a look named "Take").
  EXPECT_EQ(RunRender({"--input", video, "--format", "mp4", "--out", dir.Path().string(), "--variation",
                       "Take", "-y"})
                .exitCode,
            2);
  EXPECT_EQ(DecodedFrames(video), 2);

  // Frame folders: our frames are refused, and replaced (old ones removed).
  const std::string frames = dir / "frames";
  ASSERT_EQ(RunRender({"--frames", "3", "--size", "32x32", "--out", frames}).exitCode, 0);
  EXPECT_EQ(RunRender({"--frames", "2", "--size", "32x32", "--out", frames}).exitCode, 2);
  ASSERT_EQ(RunRender({"--frames", "2", "--size", "32x32", "--out", frames, "-y"}).exitCode, 0);
  EXPECT_EQ(FilesIn(frames), (std::vector<std::string>{"frame_00000.png", "frame_00001.png"}));

  // A contact sheet is an output too; --out naming a file is a bad command line.
  std::ofstream(dir / "sheet.png") << "x";
  EXPECT_EQ(RunRender({"--frames", "1", "--size", "32x32", "--format", "none", "--contact-sheet",
                       dir / "sheet.png"})
                .exitCode,
            2);
  EXPECT_EQ(RunRender({"--frames", "1", "--size", "32x32", "--out", video}).exitCode, 2);
  EXPECT_EQ(fs::file_size(dir / "sheet.png"), 1u);
}

TEST(QelRenderOutputs, TheVideoContainerFollowsTheName) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  for (const auto& [name, format] :
       std::vector<std::pair<std::string, std::string>>{{"a.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
                                                        {"b.MOV", "mov,mp4,m4a,3gp,3g2,mj2"},
                                                        {"c.mkv", "matroska,webm"}}) {
    ASSERT_EQ(RunRender({"--frames", "2", "--size", "32x32", "--video", dir / name}).exitCode, 0) << name;
    EXPECT_EQ(FormatName(dir / name), format + "\n") << name;
    EXPECT_EQ(DecodedFrames(dir / name), 2) << name;
  }
  // mov and mp4 share a demuxer: the brand tells them apart.
  const std::string brand = ToolOutput({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand",
                                        "-of", "csv=p=0", FileUrl(dir / "b.MOV")});
  EXPECT_EQ(brand, "qt  \n");
  EXPECT_EQ(RunRender({"--frames", "1", "--video", dir / "x.gif"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(dir / "x.gif"));
}

TEST(QelRenderOutputs, SettingsFileErrorsNameTheFileAndLine) {
  ScratchDir dir;
  const std::string look = dir / "look.txt";
  std::ofstream(look) << "# a look\nStyle=Box\n\nFill=Sparkle   # no such option\n";
  const auto bad = RunRenderFull(
      {"--frames", "1", "--size", "32x32", "--out", dir / "o", "--variation", "Box", "--settings", look},
      dir);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find(look + ":4: Fill=Sparkle (variation Box): "), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "o"));  // checked before anything renders

  std::ofstream(look) << "Style=Box\nFill\n";
  const auto syntax = RunRenderFull({"--settings", look}, dir);
  EXPECT_EQ(syntax.exitCode, 2);
  EXPECT_NE(syntax.err.find(look + ":2: \"Fill\" is not NAME=VALUE"), std::string::npos) << syntax.err;

  std::ofstream(look) << "Style = Box\nLabels=off # plain\n";
  EXPECT_EQ(RunRender({"--frames", "1", "--size", "32x32", "--out", dir / "o", "--settings", look}).exitCode,
            0);
}

TEST(QelRenderOutputs, ListSaysWhatEachParameterDoesAndVersionNamesBoth) {
  const auto list = RunRender({"--list"});
  ASSERT_EQ(list.exitCode, 0);
  const std::vector<std::string> lines = Lines(list.out);
  ASSERT_GT(lines.size(), 2u);
  // After the heading, a parameter line ("  Name ...") then its note ("      ...").
  int parameters = 0;
  for (std::size_t i = 1; i < lines.size(); i += 2) {
    ASSERT_LT(i + 1, lines.size()) << lines[i];
    EXPECT_EQ(lines[i].rfind("  ", 0), 0u);
    EXPECT_NE(lines[i][2], ' ') << lines[i];
    EXPECT_EQ(lines[i + 1].rfind("      ", 0), 0u) << "no note for: " << lines[i];
    ++parameters;
  }
  EXPECT_NE(lines.front().find(", " + std::to_string(parameters) + " parameters:"), std::string::npos)
      << lines.front();

  const auto version = RunRender({"--version"});
  ASSERT_EQ(version.exitCode, 0);
  const std::vector<std::string> text = Lines(version.out);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_TRUE(std::regex_match(text[0], std::regex(R"(qel-render \d+\.\d+(\.\d+)*)"))) << text[0];
  EXPECT_TRUE(std::regex_search(text[1], std::regex(R"( plugin \d+\.\d+ )"))) << text[1];
}

// Starts a long render of the clip that prints a path per frame (--inputs),
// waits for `frames` of them and sends SIGINT `signals` times.
testing::FullResult InterruptRender(const ScratchDir& dir, int frames, int signals) {
  const std::string errFile = dir / "stderr.txt";
  std::vector<std::string> argv = {"/bin/sh",      "-c",        "f=$1; shift; exec \"$@\" 2>\"$f\"",
                                   "sh",           errFile,     QEL_RENDER_PATH,
                                   "--frames",     "100000",    "--size",
                                   "64x36",        "--format",  "mp4",
                                   "--out",        dir / "out", "--inputs",
                                   "--no-progress"};
  testing::FullResult result;
  auto process = Subprocess::Start(argv, {.input = false, .output = true}, nullptr);
  if (!process) {
    ADD_FAILURE() << "cannot start qel-render";
    return result;
  }
  int seen = 0;
  char byte = 0;
  while (seen < frames && process->ReadFull(&byte, 1) == 1) {
    result.out += byte;
    seen += byte == '\n';
  }
  for (int i = 0; i < signals; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(process->Pid(), SIGINT);
  }
  result.out += process->ReadAll();
  result.exitCode = testing::WaitForExitCode(*process);
  std::ifstream file(errFile);
  result.err.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return result;
}

TEST(QelRenderOutputs, CtrlCKeepsAPlayableVideoOfTheFramesSoFar) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  const auto result = InterruptRender(dir, 3, 1);
  EXPECT_EQ(result.exitCode, 130);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.err, match, std::regex(R"(interrupted; (.*) holds the (\d+) frames)")))
      << result.err;
  const std::string video = dir / "out/render.mp4";
  EXPECT_EQ(match[1].str(), video);
  const long frames = std::atol(match[2].str().c_str());
  EXPECT_GE(frames, 3);
  EXPECT_EQ(DecodedFrames(video), frames);
  EXPECT_EQ(Lines(result.out).back(), video);
  // One line, and nothing from the children (no "Broken pipe").
  EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;

  // A second Ctrl-C ends at once and removes the unfinished video.
  ScratchDir again;
  const auto twice = InterruptRender(again, 3, 2);
  EXPECT_EQ(twice.exitCode, 130);
  EXPECT_FALSE(fs::exists(again / "out/render.mp4")) << twice.err;
}

}  // namespace
}  // namespace qelrender
