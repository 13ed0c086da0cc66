// The renderer's pieces on the CPU: pixel conversion, ffprobe parsing, the
// choice of encoder, argument vectors, contact sheets, the font, the
// progress line and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bitmap_font.h"
#include "contact_sheet.h"
#include "ffmpeg_video.h"
#include "pixel_convert.h"
#include "progress_bar.h"
#include "render_options.h"
#include "render_test_support.h"

namespace qelrender {
namespace {

// ---- pixels ----

TEST(PixelConvert, ImportPremultipliesAndTurnsRowsBottomUp) {
  // Top-down, straight: row 0 = {half-transparent orange, transparent white},
  // row 1 = {opaque grey, alpha 1}.
  const std::vector<std::uint8_t> decoded = {255, 128, 0,  128, 255, 255, 255, 0,  //
                                             90,  90,  90, 255, 255, 255, 255, 1};
  // Sized before the call because the converter gets only a bare pointer and writes 2 x 2 x 4
  // bytes through it.
  std::vector<std::uint8_t> picture(decoded.size());
  ImportStraightTopDown(decoded.data(), 2, 2, picture.data());
  // Colour is scaled by alpha / 255 and rounded: 128 * 128 / 255 gives 64, and white at alpha 1
  // becomes 1. White at alpha 0 turns to zeros, so no hidden colour survives.
  const std::vector<std::uint8_t> expected = {90,  90, 90, 255, 1, 1, 1, 1,  // bottom row first
                                              128, 64, 0,  128, 0, 0, 0, 0};
  EXPECT_EQ(picture, expected);
}

TEST(PixelConvert, ExportTurnsRowsTopDownOverBlack) {
  const std::vector<std::uint8_t> picture = {10, 20, 30, 40, 1, 2, 3, 255,  // bottom row
                                             50, 0,  0,  50, 0, 0, 0, 0};
  std::vector<std::uint8_t> frame(picture.size());
  // Premultiplied colour needs no arithmetic over black, since black adds nothing: 10, 20, 30 at
  // alpha 40 keeps its colour and only the alpha becomes 255.
  ExportOverBlackTopDown(picture.data(), 2, 2, frame.data());
  const std::vector<std::uint8_t> expected = {50, 0,  0,  255, 0, 0, 0, 255,  //
                                              10, 20, 30, 255, 1, 2, 3, 255};
  EXPECT_EQ(frame, expected);
}

// ---- ffprobe, rates, encoders, argument vectors ----

TEST(FfmpegText, Rationals) {
  struct Case {
    const char* text;
    bool ok;
    // Read only when ok is true; the zeros in the failing cases are fillers.
    long num, den;
  };
  // Decimals become a fraction over a power of ten and are not reduced: 29.97 is 2997/100 and .5
  // is 5/10. A fraction needs digits after its slash or point, so "30/" and "1." fail.
  for (const Case& c :
       {Case{"30000/1001", true, 30000, 1001}, Case{"25", true, 25, 1}, Case{"29.97", true, 2997, 100},
        Case{".5", true, 5, 10}, Case{"0/0", true, 0, 0}, Case{"x", false, 0, 0}, Case{"30/", false, 0, 0},
        Case{"1.", false, 0, 0}, Case{"", false, 0, 0}}) {
    Rational rate;
    EXPECT_EQ(ParseRational(c.text, rate), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(rate.num == c.num && rate.den == c.den) << c.text;
    }
  }
  // Parsing and validity are separate: "0/0" parses above, yet the rate it gives is not usable.
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_FALSE((Rational{0, 0}.Valid()));
  EXPECT_FALSE((Rational{30, -1}.Valid()));
}

TEST(FfmpegText, ProbeOutput) {
  std::string error;
  // A phone video turned a quarter: decoded upright, so the sides swap.
  auto probe = ParseProbeOutput(
      "width=1920\nheight=1080\nr_frame_rate=30/1\navg_frame_rate=30000/1001\nnb_frames=300\n"
      "rotation=-90\nduration=10.01\n",
      &error);
  // ASSERT rather than EXPECT, as the lines below dereference the optional.
  ASSERT_TRUE(probe) << error;
  EXPECT_EQ(probe->width, 1080);
  EXPECT_EQ(probe->height, 1920);
  // The average rate wins over r_frame_rate, which says 30/1 here.
  EXPECT_EQ(probe->frameRate.Text(), "30000/1001");
  EXPECT_EQ(probe->frameEstimate, 300);

  // A still image: no average rate, no frame count; the duration is unknown.
  probe = ParseProbeOutput(
      "width=64\r\nheight=48\r\nr_frame_rate=25/1\r\navg_frame_rate=0/0\r\n"
      "nb_frames=N/A\r\nduration=N/A\r\n",
      &error);
  ASSERT_TRUE(probe) << error;
  EXPECT_EQ(probe->width, 64);
  // An average of 0/0 is unusable, so the rate falls back to r_frame_rate. The carriage returns in
  // this input must not end up in the values.
  EXPECT_EQ(probe->frameRate.Text(), "25/1");
  EXPECT_EQ(probe->frameEstimate, -1);

  // No count in the container: duration x rate.
  probe = ParseProbeOutput("width=64\nheight=48\navg_frame_rate=24/1\nnb_frames=N/A\nduration=2.5\n", &error);
  ASSERT_TRUE(probe);
  // 2.5 s x 24 frames per second = 60.
  EXPECT_EQ(probe->frameEstimate, 60);
  // A half turn leaves the sides as they are, unlike the quarter turn above.
  EXPECT_EQ(ParseProbeOutput("rotation=180\nwidth=64\nheight=48\n", &error)->width, 64);

  EXPECT_FALSE(ParseProbeOutput("duration=3.0\n", &error));  // audio only
  // Reads the message left by the call just before, so it has to stay ahead of the next parse.
  EXPECT_EQ(error, "no video stream");
  EXPECT_FALSE(ParseProbeOutput("width=0\nheight=48\n", &error));
}

TEST(FfmpegText, ChoosesTheBestH264Encoder) {
  // Holds near misses: a legend line, and libx264rgb, whose description contains both "libx264"
  // and "codec h264". Only a match on the whole name column tells it from libx264.
  const std::string header =
      "Encoders:\n V..... = Video\n ------\n"
      " V....D libx264rgb           libx264 H.264 RGB (codec h264)\n"
      " V....D libvpx               libvpx VP8 (codec vp8)\n"
      " A....D aac                  AAC (Advanced Audio Coding)\n";
  const std::string x264 = " V....D libx264              libx264 H.264 / AVC (codec h264)\n";
  const std::string openh264 = " V....D libopenh264          OpenH264 H.264 (codec h264)\n";
  const std::string vaapi = " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n";
  // libx264 stands last in this list and still wins, so the choice goes by preference and not by
  // position.
  EXPECT_EQ(ChooseH264Encoder(header + vaapi + openh264 + x264), "libx264");
  EXPECT_EQ(ChooseH264Encoder(header + vaapi + openh264), "libopenh264");
  // The hardware encoder is taken only when neither software encoder is listed.
  EXPECT_EQ(ChooseH264Encoder(header + vaapi), "h264_vaapi");
  EXPECT_EQ(ChooseH264Encoder(header), std::nullopt);  // RGB-only H.264 does not count
  EXPECT_EQ(ChooseH264Encoder(""), std::nullopt);
}

TEST(FfmpegText, UserPathsStayOneFileArgument) {
  // A name that a shell or ffmpeg's option parser would act on.
  const std::string hostile = "-y; rm -rf x $(id) pipe:1.mp4";
  const std::vector<std::string> decode =
      DecoderArguments({hostile, 64, 36, {30, 1}, /*startFrame=*/5, /*maxFrames=*/10});
  const std::vector<std::string> encode = EncoderArguments({hostile, 64, 36, {30, 1}, "libx264"});
  for (const auto* args : {&decode, &encode}) {
    // Counts whole elements: the name must arrive as one argument behind "file:", which makes
    // ffmpeg treat the rest as a file name, even with a leading dash or "pipe:" in it.
    EXPECT_EQ(std::count(args->begin(), args->end(), "file:" + hostile), 1);
    for (const std::string& arg : *args) {
      if (arg != "file:" + hostile) {
        // Looks for a fragment, to catch the name being pasted into a longer argument such as a
        // filter string.
        EXPECT_EQ(arg.find("rm -rf"), std::string::npos) << arg;
      }
    }
  }
  // ffmpeg takes its output as the last argument, after the options that apply to it.
  EXPECT_EQ(encode.back(), "file:" + hostile);
  // The decoder skips by frame count at the fixed rate and stops by itself.
  const auto vf = std::find(decode.begin(), decode.end(), "-vf");
  // Guards vf[1] below, which would read past the end if the option were absent.
  ASSERT_NE(vf, decode.end());
  // With position 0, rfind can match only at the start, so this tests a prefix. The order of the
  // filters matters: trim counts the frames that reach it, so after fps=30/1 a start of 5 skips
  // 5/30 s whatever the clip's own rate.
  EXPECT_EQ(vf[1].rfind("fps=30/1,trim=start_frame=5,", 0), 0u) << vf[1];
  const auto frames = std::find(decode.begin(), decode.end(), "-frames:v");
  ASSERT_NE(frames, decode.end());
  EXPECT_EQ(frames[1], "10");
}

// ---- contact sheets ----

TEST(ContactSheetPlan, EvenlySpacedFramesEndWithTheLast) {
  struct Case {
    long total;
    int wanted;
    std::vector<long> offsets;
  };
  // The offsets follow (i + 1) * total / n - 1 in whole numbers, with n capped at total: for 5 and
  // 3 that is 5/3 - 1 = 0, 10/3 - 1 = 2 and 15/3 - 1 = 4. Asking for 5 of 2 frames gives both
  // once, and an empty clip gives none.
  for (const Case& c : {Case{90, 6, {14, 29, 44, 59, 74, 89}}, Case{60, 1, {59}}, Case{5, 3, {0, 2, 4}},
                        Case{2, 5, {0, 1}}, Case{1, 1, {0}}, Case{0, 4, {}}}) {
    EXPECT_EQ(EvenlySpacedOffsets(c.total, c.wanted), c.offsets) << c.total << " / " << c.wanted;
  }
}

// The arguments are the number of variations, the tiles of each one and the columns asked for,
// where 0 leaves the choice to the function.
TEST(ContactSheetPlan, Columns) {
  EXPECT_EQ(SheetColumns(7, 4, 0), 4);   // a row per variation
  EXPECT_EQ(SheetColumns(10, 1, 0), 5);  // one tile each: wrapped, 5 x 2
  EXPECT_EQ(SheetColumns(1, 6, 0), 3);   // 3 x 2 rather than 5 + 1
  EXPECT_EQ(SheetColumns(1, 12, 0), 4);  // 4 x 3
  EXPECT_EQ(SheetColumns(1, 3, 0), 3);
  // There are 2 x 3 = 6 tiles, so 10 columns shrink to 6 and no empty ones are left.
  EXPECT_EQ(SheetColumns(2, 3, 10), 6);  // asked for more than there are
  // A request overrides the row per variation: six tiles now wrap as 4 + 2.
  EXPECT_EQ(SheetColumns(2, 3, 4), 4);
}

// Fills alpha along with the colours, which makes a valid premultiplied grey that shows as exactly
// this value over black.
qelhost::Image Solid(int w, int h, std::uint8_t value) {
  qelhost::Image image(w, h);
  std::fill(image.rgba.begin(), image.rgba.end(), value);
  return image;
}

TEST(ContactSheetPlan, FramesShownForKnownWrongAndUnknownLengths) {
  // Frames numbered from 1000 (as with --start); 6 tiles wanted.
  struct Case {
    long expected;  // the length announced in advance, -1 unknown
    long rendered;
    std::vector<long> shown;  // frame numbers
  };
  // The second case fits samples kept at offsets 7, 15, 23 and so on: spot 19 lies halfway between
  // 15 and 23, and the later one is shown. With 1000 frames the samples are 64 apart, so spot 165
  // gets 191. In the case of 50 announced and 80 rendered, 1024 comes from the plan for 50 (3 * 50
  // / 6 - 1 = 24), which is nearer to spot 25 than the samples 23 and 27.
  const Case cases[] = {
      {120, 120, {1019, 1039, 1059, 1079, 1099, 1119}},  // known and true: exactly the plan
      // Unknown or wrong: the kept frame nearest to each of the evenly spread
      // spots (19, 39, ... for 120), the last one exact.
      {-1, 120, {1023, 1039, 1063, 1079, 1103, 1119}},
      {-1, 1000, {1191, 1319, 1511, 1639, 1831, 1999}},
      {444, 68, {1011, 1023, 1035, 1043, 1055, 1067}},  // declared 444, held 68
      {50, 80, {1011, 1024, 1039, 1051, 1067, 1079}},   // declared too short
      {-1, 3, {1000, 1001, 1002}},
  };
  const qelhost::Image frame = Solid(32, 16, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.expected << " / " << c.rendered);
    // Only the first number is known to the sheet at this point; the true length shows when the
    // frames stop coming.
    ContactSheet sheet({"A", "B"}, 32, 16, c.expected, {.tilesPerRow = 6, .tileWidth = 16, .columns = 0});
    std::size_t mostHeld = 0;
    // Both variations advance together, as they share one list of shown frame numbers.
    for (long offset = 0; offset < c.rendered; ++offset) {
      sheet.Add(0, offset, 1000 + offset, frame);
      sheet.Add(1, offset, 1000 + offset, frame);
      mostHeld = std::max(mostHeld, sheet.HeldFrames());
    }
    // The bound is 24 + 6 + 1 = 31 frames and does not grow with the clip, so the run of 1000 has
    // to thin out its samples on the way.
    EXPECT_LE(mostHeld, 4u * 6 + 6 + 1);  // samples, the plan and the latest
    EXPECT_EQ(sheet.ShownFrames(), c.shown);
    // A margin of 6 on both sides and a gap of 6 between tiles, hence one gap fewer than tiles:
    // six tiles give 12 + 132 - 6 = 138 pixels, and the three of the shortest clip give 72.
    EXPECT_EQ(sheet.Compose().width, 2 * 6 + static_cast<int>(c.shown.size()) * (16 + 6) - 6);
  }
}

TEST(ContactSheetImage, DownscaleAveragesAndKeepsTheTopAtTheTop) {
  // 4 x 2, bottom-up: bottom row red (premultiplied, half alpha), top row white.
  qelhost::Image picture(4, 2);
  // Row 0 is the bottom here, whereas row 0 of the Canvas read below is the top.
  for (int x = 0; x < 4; ++x) {
    std::uint8_t* bottom = picture.Pixel(x, 0);
    bottom[0] = 128, bottom[1] = 0, bottom[2] = 0, bottom[3] = 128;
    std::uint8_t* top = picture.Pixel(x, 1);
    top[0] = top[1] = top[2] = top[3] = x < 2 ? 255 : 0;  // right half transparent
  }
  // At this size a tile covers two equal pixels of one row, so the values come through unchanged
  // and show the orientation alone.
  const Canvas halves = DownscaleOverBlack(picture, 2, 2);
  EXPECT_EQ(halves.At(0, 0)[0], 255);  // top-left: white
  EXPECT_EQ(halves.At(1, 0)[0], 0);    // top-right: transparent over black
  EXPECT_EQ(halves.At(0, 1)[0], 128);  // bottom: red, over black
  EXPECT_EQ(halves.At(0, 1)[1], 0);
  const Canvas one = DownscaleOverBlack(picture, 1, 1);
  // Averages all eight pixels, two white, two clear and four red; the + 4 is half the divisor and
  // rounds to nearest. Red gives 1026 / 8 = 128, and green, present only in the white, gives 514 /
  // 8 = 64.
  EXPECT_EQ(one.At(0, 0)[0], (255 * 2 + 128 * 4 + 4) / 8);
  EXPECT_EQ(one.At(0, 0)[1], (255 * 2 + 4) / 8);
}

TEST(ContactSheetImage, GridOfLabelledTilesPerVariation) {
  // Two variations, three frames each at 320 x 180 -> tiles of 96 x 54, one row each.
  ContactSheet sheet({"Box", "Fill Halftone"}, 320, 180, 9,
                     {.tilesPerRow = 3, .tileWidth = 96, .columns = 0});
  // The tile keeps the picture's shape: 96 * 180 / 320 = 54. The positions below rest on it, so
  // the test stops here if it differs.
  ASSERT_EQ(sheet.TileHeight(), 54);
  // Nine frames for three tiles put the plan at offsets 2, 5 and 8, numbered 102, 105 and 108.
  for (long offset = 0; offset < 9; ++offset) {
    sheet.Add(0, offset, 100 + offset, Solid(320, 180, 200));
    sheet.Add(1, offset, 100 + offset, Solid(320, 180, 60));
  }
  const Canvas canvas = sheet.Compose();
  // "FILL HALFTONE" and "108" do not fit 96 px at double size: single size, 7 + 2 * 3 px strip.
  const int cellHeight = 54 + 7 + 6;
  EXPECT_EQ(canvas.width, 2 * 6 + 3 * 96 + 2 * 6);
  // 12 for the margins, two cells of 67 and one gap of 6 make 152.
  EXPECT_EQ(canvas.height, 2 * 6 + 2 * cellHeight + 6);
  EXPECT_EQ(canvas.At(6, 6)[0], 200);                  // first variation's first tile
  // The row starts at 6 + 67 + 6 = 79. The greys 200 and 60 differ so that swapped variations
  // would show.
  EXPECT_EQ(canvas.At(6, 6 + cellHeight + 6)[0], 60);  // second variation, next row
  // Each strip carries text: some pixels in the label band are lit.
  for (int row = 0; row < 2; ++row) {
    const int top = 6 + row * (cellHeight + 6) + 54;
    int lit = 0;
    // The strip is 7 + 2 * 3 = 13 pixels high and sits right under its picture, which is why top
    // adds the tile height of 54.
    for (int y = top; y < top + 13; ++y) {
      for (int x = 6; x < 6 + 96; ++x) lit += canvas.At(x, y)[0] > 100;
    }
    EXPECT_GT(lit, 40) << "row " << row;
  }
}

TEST(BitmapFont, GlyphsAreDistinctAndFallBackToQuestionMark) {
  const std::string shown = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-_.,:/%=+#()'?";
  std::set<Glyph> seen;
  // insert reports false in second when an equal glyph is already in the set, so two characters
  // drawn alike are caught.
  for (const char c : shown) EXPECT_TRUE(seen.insert(GlyphFor(c)).second) << "duplicate glyph for " << c;
  EXPECT_EQ(GlyphFor('b'), GlyphFor('B'));
  EXPECT_EQ(GlyphFor('@'), GlyphFor('?'));
  // Where char is signed this value is negative, so the lookup must not use it as an index as it
  // stands.
  EXPECT_EQ(GlyphFor('\xc3'), GlyphFor('?'));  // bytes of UTF-8 letters
  // No characters means no gap to take off either: the width is 0 and not negative.
  EXPECT_EQ(TextWidth("", 2), 0);
  // Glyphs are 5 wide with a gap of 1 between them, 3 * 5 + 2 = 17, and the scale multiplies the
  // gaps too.
  EXPECT_EQ(TextWidth("001", 1), 17);
  EXPECT_EQ(TextWidth("001", 2), 34);
  int lit = 0;
  DrawText("1", 10, 20, 2, [&](int x, int y) {
    // One 5 x 7 glyph at scale 2 fills 10 x 14 pixels from the given corner, x 10 to 19 and y 20
    // to 33.
    EXPECT_TRUE(x >= 10 && x < 20 && y >= 20 && y < 34);
    ++lit;
  });
  EXPECT_EQ(lit, 10 * 4);  // the "1" has ten pixels, each 2 x 2
}

// ---- progress ----

TEST(Progress, Lines) {
  EXPECT_EQ(FormatDuration(0), "0:00");
  // Seconds are cut off, not rounded.
  EXPECT_EQ(FormatDuration(65.9), "1:05");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-1), "0:00");
  // A third done fills 4 of the 12 cells. 30 frames in 10 s are 3 fps, and the 60 that remain take
  // 20 s at that rate.
  EXPECT_EQ(FormatProgress(30, 90, 10.0, 12), "[####--------]  30/90 frames   33%  3.0 fps  0:20 left");
  // With no time elapsed there is no rate to divide by, so dashes stand in for both the rate and
  // the time left.
  EXPECT_EQ(FormatProgress(0, 90, 0.0, 4), "[----]  0/90 frames    0%  - fps  -:-- left");
  EXPECT_EQ(FormatProgress(90, 90, 30.0, 4), "[####]  90/90 frames  100%  3.0 fps  0:00 left");
  // A total of -1 means unknown: no bar, no percentage, and the time shown is the time spent.
  EXPECT_EQ(FormatProgress(45, -1, 15.0), "45 frames  3.0 fps  0:15 elapsed");
}

// ---- command line ----

ParseResult Parse(std::vector<const char*> args) {
  // The parser expects the program's name in argv[0]. The vector is a copy, so the caller's list
  // stays as it was.
  args.insert(args.begin(), "qel-render");
  return ParseOptions(static_cast<int>(args.size()), args.data(), "plugin.so");
}

TEST(CommandLine, Errors) {
  struct Case {
    std::vector<const char*> args;
    // A fragment that the error has to contain, not the whole text.
    const char* message;
  };
  // The clash of names comes from Slug: "Box!" and "box" both turn into "box", and "%%" leaves
  // nothing to name a file with.
  const Case cases[] = {
      {{"--frames", "0"}, "--frames needs"},
      {{"--frames"}, "--frames needs a value"},
      {{"--size", "15x100"}, "--size needs"},
      {{"--size", "640"}, "--size needs"},
      {{"--fps", "30"}, "--fps applies to --input"},
      {{"--input", "a.mov", "--fps", "0"}, "--fps needs"},
      {{"--input", "a.mov", "--variant", "dark"}, "--variant applies"},
      {{"--format", "gif"}, "--format is png, mp4 or none"},
      {{"--video", "a.mp4", "--format", "mp4"}, "either --video or --format"},
      {{"--video", "a.mp4", "--variation", "A", "--variation", "B"}, "--video writes one file"},
      {{"--variation", "Box!", "--variation", "box"}, "share the file name \"box\""},
      {{"--variation", "%%"}, "--variation needs a name"},
      {{"--sheet-frames", "0"}, "--sheet-frames"},
      {{"--tile-width", "8"}, "--tile-width"},
      {{"--opaque=yes"}, "--opaque takes no value"},
      {{"--colour"}, "unknown option \"--colour\""},
      {{"--video", "x.gif"}, "--video needs a name ending in .mp4, .mov or .mkv"},
      {{"--video", "mp4"}, "--video needs a name ending"},
      {{"--settings", "/nonexistent/look.txt"}, "--settings /nonexistent/look.txt: cannot be read"},
  };
  for (const Case& c : cases) {
    const ParseResult result = Parse(c.args);
    EXPECT_FALSE(result.options) << c.message;
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
  // Help is reported although another option came first.
  EXPECT_TRUE(Parse({"--frames", "3", "--help"}).help);
}

TEST(CommandLine, VariationsTakeTheSettingsThatFollowThem) {
  // Settings before the first --variation belong to all looks and land in Options; later ones go
  // to the variation they follow. Default is followed by none and stays empty.
  const ParseResult result = Parse({"--set", "Labels=off", "--variation", "Default", "--variation", "Box",
                                    "--set", "Style=Box", "--set=Fill=Solid", "--format=mp4"});
  ASSERT_TRUE(result.options) << result.error;
  const Options& options = *result.options;
  EXPECT_EQ(options.settings, std::vector<std::string>{"Labels=off"});
  ASSERT_EQ(options.variations.size(), 2u);
  EXPECT_TRUE(options.variations[0].settings.empty());
  // In --set=Fill=Solid only the first equals sign ends the option's name; the second is part of
  // the setting.
  EXPECT_EQ(options.variations[1].settings, (std::vector<std::string>{"Style=Box", "Fill=Solid"}));
  EXPECT_EQ(options.format, OutputFormat::kMp4);
  EXPECT_TRUE(options.Named());

  // Without --variation: one unnamed variation; --video means MP4.
  const ParseResult single = Parse({"--input", "clip.mov", "--video", "x.mp4", "--fps", "29.97"});
  ASSERT_TRUE(single.options) << single.error;
  EXPECT_EQ(single.options->variations.size(), 1u);
  // The single variation exists so that a render has one to work on, but it must not count as
  // named.
  EXPECT_FALSE(single.options->Named());
  EXPECT_EQ(single.options->format, OutputFormat::kMp4);
  EXPECT_EQ(single.options->fps->Text(), "2997/100");
}

// The result is ffmpeg's name for the format, so mkv becomes matroska. Case is ignored, and an
// empty string means not supported.
TEST(CommandLine, VideoContainerFollowsTheName) {
  EXPECT_EQ(ContainerForName("a/b.mp4"), "mp4");
  EXPECT_EQ(ContainerForName("B.MOV"), "mov");
  EXPECT_EQ(ContainerForName("take 2.mkv"), "matroska");
  EXPECT_EQ(ContainerForName("x.gif"), "");
  // The dot belongs to a directory here, so the file itself has no extension.
  EXPECT_EQ(ContainerForName("x.mp4/clip"), "");
  EXPECT_EQ(ContainerForName("mkv"), "");
  const ParseResult ok = Parse({"--video", "out/Take.MKV", "-y"});
  ASSERT_TRUE(ok.options) << ok.error;
  EXPECT_TRUE(ok.options->overwrite);
}

TEST(CommandLine, SettingsFilesApplyWhereTheyStand) {
  testing::ScratchDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before Parse
  // opens the file.
  std::ofstream(dir / "all.txt") << "# for every look\nLabels = off  # no IDs\n\n";
  std::ofstream(dir / "box.txt") << "Style=Box\n   \n  Fill=Solid\n";
  // The strings behind c_str() live until the end of this full expression, long enough for Parse
  // to read them.
  const ParseResult result = Parse({"--settings", (dir / "all.txt").c_str(), "--variation", "Box", "--set",
                                    "Hue=0.2", "--settings", (dir / "box.txt").c_str()});
  ASSERT_TRUE(result.options) << result.error;
  // Spaces around the equals sign and the trailing comment are gone.
  EXPECT_EQ(result.options->settings, std::vector<std::string>{"Labels=off"});
  EXPECT_EQ(result.options->origins, std::vector<std::string>{dir / "all.txt:2"});
  const Variation& box = result.options->variations.at(0);
  EXPECT_EQ(box.settings, (std::vector<std::string>{"Hue=0.2", "Style=Box", "Fill=Solid"}));
  EXPECT_EQ(box.origins, (std::vector<std::string>{"", dir / "box.txt:1", dir / "box.txt:3"}));

  // A bad line is named by file and line.
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {Case{"Style=Box\nStyle Box\n", "bad.txt:2: \"Style Box\" is not NAME=VALUE"},
                        Case{"# x\n=3\n", "bad.txt:2: \"=3\" needs a name and a value"},
                        Case{"Hue=\n", "bad.txt:1: \"Hue=\" needs a name and a value"}}) {
    // Opening truncates, so nothing of the previous case's text remains.
    std::ofstream(dir / "bad.txt") << c.text;
    const ParseResult bad = Parse({"--settings", (dir / "bad.txt").c_str()});
    EXPECT_FALSE(bad.options);
    EXPECT_NE(bad.error.find(c.message), std::string::npos) << bad.error;
  }
}

// Letters are lowered, and a run of other characters becomes one underscore that is dropped at
// either end.
TEST(CommandLine, Slugs) {
  EXPECT_EQ(Slug("Render Scale 50%"), "render_scale_50");
  EXPECT_EQ(Slug("  Style: Box "), "style_box");
  EXPECT_EQ(Slug("Studio_3D"), "studio_3d");
  // No dot or slash is left, so this name cannot lead to another directory.
  EXPECT_EQ(Slug("../../etc/passwd"), "etc_passwd");
  // Both UTF-8 bytes of the accented letter count as other characters.
  EXPECT_EQ(Slug("Lé"), "l");
  EXPECT_EQ(Slug("%%"), "");
}

}  // namespace
}  // namespace qelrender
