// The built qel-render on a few tiny frames: what it writes and prints, the
// exit status of bad command lines and inputs, and file names that a shell
// or ffmpeg would act on.
#include <gtest/gtest.h>

#include <regex>

#include "ffmpeg_video.h"
#include "qelhost/png_writer.h"
#include "render_test_support.h"

namespace qelrender {
namespace {

using testing::Lines;
using testing::PngSize;
using testing::RunRender;
using testing::ScratchDir;
namespace fs = std::filesystem;

TEST(QelRenderCli, BadCommandLinesAndInputsExitWithTwo) {
  ScratchDir dir;
  std::ofstream(dir / "notes.txt") << "not a video\n";
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "0"},
      {"--variation", "A", "--variation", "a"},
      {"--frames", "1", "--size", "32x32", "--set", "No_Such_Parameter=1", "--out", dir / "x"},
      {"--frames", "1", "--size", "32x32", "--set", "Style=Hexagon", "--out", dir / "x"},
      {"--input", dir / "absent.mov", "--frames", "1"},
      {"--input", dir / "notes.txt", "--frames", "1"},
  };
  for (const auto& args : cases) {
    if (args.front() == "--input" && !testing::HaveFfmpeg() && args[1].ends_with(".txt")) continue;
    const auto result = RunRender(args);
    EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(result.out, "") << ::testing::PrintToString(args);
  }
}

// Each outcome is told once, at the end, on standard error: a bad command
// line with the pointer to --help, a refused setting followed by the
// plugin's parameters, a failure of the machine, and the summary of a
// render that worked.
TEST(QelRenderCli, EachOutcomeIsReportedOnceOnStandardError) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* err;  // the whole of standard error, as a regular expression
  };
  const std::vector<std::string> tiny = {"--frames", "2", "--size", "32x32", "--no-progress"};
  auto with = [&tiny](std::vector<std::string> args) {
    args.insert(args.begin(), tiny.begin(), tiny.end());
    return args;
  };
  const Case cases[] = {
      {{"--colour"}, 2, R"(qel-render: unknown option "--colour"\n\(see qel-render --help\)\n)"},
      {with({"--out", dir / "x", "--set", "No_Such_Parameter=1"}), 2,
       "qel-render: --set No_Such_Parameter=1: unknown parameter [^\n]*\n"
       "Parameters of [^\n]+:\n(  [^\n]+\n)+"},
      {{"--input", dir / "absent.mov"}, 2, "qel-render: --input [^\n]*/absent\\.mov: no such file\n"},
      {with({"--plugin", dir / "absent.so"}), 1, "qel-render: cannot load [^\n]*absent\\.so[^\n]*\n"},
      {with({"--format", "none"}), 0,
       R"(qel-render: 2 frames of 32x32 \(keyed clip\) in [0-9.]+ s \([0-9.]+ frames per second\)\n)"},
  };
  for (const Case& c : cases) {
    const auto result = testing::RunRenderFull(c.args, dir);
    EXPECT_EQ(result.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
  }
}

TEST(QelRenderCli, ClipVariationsToMp4AndAContactSheet) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  const auto result = RunRender({"--frames",        "4",
                                 "--size",          "96x54",
                                 "--format",        "mp4",
                                 "--out",           dir / "out",
                                 "--contact-sheet", dir / "sheets/sheet.png",
                                 "--sheet-frames",  "2",
                                 "--tile-width",    "48",
                                 "--set",           "Labels=off",
                                 "--variation",     "Default",
                                 "--variation",     "Style Box",
                                 "--set",           "Style=Box",
                                 "--no-progress"});
  ASSERT_EQ(result.exitCode, 0) << result.out;
  // Paths are printed once each file is complete.
  EXPECT_EQ(Lines(result.out), (std::vector<std::string>{dir / "out/default.mp4", dir / "out/style_box.mp4",
                                                         dir / "sheets/sheet.png"}));
  std::string error;
  for (const char* name : {"out/default.mp4", "out/style_box.mp4"}) {
    const auto probe = ProbeVideo(dir / name, &error);
    ASSERT_TRUE(probe) << name << ": " << error;
    EXPECT_EQ(probe->frameEstimate, 4) << name;
    EXPECT_EQ(probe->width, 96);
    EXPECT_EQ(probe->frameRate.Value(), 30.0);
  }
  // Two rows (variations) of two tiles of 48 x 27 with a label strip of 13.
  EXPECT_EQ(PngSize(dir / "sheets/sheet.png"), std::make_pair(2 * 6 + 2 * 48 + 6, 2 * 6 + 2 * (27 + 13) + 6));
}

TEST(QelRenderCli, InputAndOutputNamesAreOnlyFileNames) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  // Names a shell would run commands from, and that ffmpeg would read as an
  // option or a protocol if they were passed as they stand.
  const std::string input = "-y;touch pwned $(touch pwned2) `touch pwned3` 'q' 50%.png";
  const std::string video = "pipe:1 -f null |touch pwned4.mp4";
  qelhost::Image still(40, 24);
  for (std::size_t i = 0; i < still.rgba.size(); i += 4) {
    still.rgba[i] = still.rgba[i + 3] = 200;
  }
  std::string error;
  ASSERT_TRUE(qelhost::WritePng(dir / input, still, qelhost::PngAlpha::kStraight, &error)) << error;

  const auto result = RunRender({"--input", input, "--video", video, "--frames", "3"}, dir.Path());
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(Lines(result.out), std::vector<std::string>{video});
  ASSERT_TRUE(fs::exists(dir / video));
  const auto probe = ProbeVideo(dir / video, &error);
  ASSERT_TRUE(probe) << error;
  EXPECT_EQ(probe->width, 40);         // the input's own size
  EXPECT_EQ(probe->frameEstimate, 1);  // a still is one frame long
  for (const char* stray : {"pwned", "pwned2", "pwned3", "pwned4.mp4"}) {
    EXPECT_FALSE(fs::exists(dir / stray)) << stray;
  }

  // The input cannot be written over, not even with --overwrite.
  const auto over =
      RunRender({"--input", input, "--format", "none", "--contact-sheet", "./" + input, "-y"}, dir.Path());
  EXPECT_EQ(over.exitCode, 2);
  EXPECT_EQ(PngSize(dir / input), std::make_pair(40, 24));
}

}  // namespace
}  // namespace qelrender
