// The command line of qel-render: parsing and the checks that need no
// plugin, file or GL context. Parameter settings are only collected here;
// they are checked against the plugin's own list before rendering.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffmpeg_video.h"
#include "qelhost/demo_clip.h"

namespace qelrender {

// The --help text, made from the table of options that ParseOptions reads.
const std::string& Usage();

// One look rendered from the same frames: a name and its own settings.
struct Variation {
  std::string name;  // empty for the single unnamed variation
  std::vector<std::string> settings;
  std::vector<std::string> origins;  // per setting: "FILE:LINE" from --settings, empty from --set
};

enum class OutputFormat { kPng, kMp4, kNone };

struct Options {
  std::string plugin;
  std::string input;           // empty: the built-in demo clip
  std::optional<long> frames;  // default: 30 for the clip, all of an input
  long start = 0;
  std::optional<int> width, height;  // default: 1280x720 for the clip, an input's own size
  std::optional<Rational> fps;       // input only: overrides the rate it declares
  std::string out = "qel-render-out";
  OutputFormat format = OutputFormat::kPng;
  std::string video;  // --video FILE: one MP4 at this path
  std::string contactSheet;
  std::string tracks;            // --tracks FILE.csv: the blob tracks received over OSC
  std::string mot;               // --mot FILE.txt: the same as benchmark rows
  std::vector<std::string> osc;  // --osc TARGET: where the plugin sends the blob data too
  int sheetFrames = 6;
  int tileWidth = 240;
  int sheetColumns = 0;
  qelhost::ClipVariant variant = qelhost::ClipVariant::kKeyed;
  std::vector<std::string> settings;  // for every variation, before its own
  std::vector<std::string> origins;   // per setting: "FILE:LINE" from --settings, empty from --set
  std::vector<Variation> variations;  // at least one after parsing
  float bpm = 120.f;
  bool pad = false;
  bool opaque = false;
  bool inputs = false;
  bool list = false;
  bool wallClock = false;
  bool overwrite = false;  // replace existing outputs
  bool version = false;
  bool progress = true;  // --no-progress: none (--progress, the default, is accepted)

  bool Named() const { return !variations.empty() && !variations.front().name.empty(); }
};

struct ParseResult {
  std::optional<Options> options;  // null on error or --help
  bool help = false;
  std::string error;  // set when options is null and help is false
};
// Reads the command line against the table of options (each option's names,
// value, help text and what it sets), then checks the options that depend
// on one another.
ParseResult ParseOptions(int argc, const char* const* argv, std::string defaultPlugin);

// A settings file: one NAME=VALUE a line, '#' starts a comment, blank lines
// ignored. Appends each setting and its origin ("FILE:LINE"); false with
// "FILE:LINE: reason" (or "FILE: reason") in *error on the first bad line.
bool ReadSettingsFile(const std::string& path, std::vector<std::string>& settings,
                      std::vector<std::string>& origins, std::string* error);

// The container ffmpeg writes for a --video name, from its extension (any
// case): "mp4", "mov" or "matroska"; empty when the name has none of them.
std::string ContainerForName(std::string_view path);

// A variation name as a file name: lower-case letters and digits, any run of
// other characters one '_', none at either end ("Render Scale 50%" ->
// "render_scale_50"). Empty when nothing is left.
std::string Slug(std::string_view name);

}  // namespace qelrender
