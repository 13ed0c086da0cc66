#include "render_options.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>

#include "blobs/osc_targets.h"

namespace qelrender {

const char kUsage[] =
    "usage: qel-render [options]\n"
    "Renders video through the plugin, loaded and driven like a host does: the\n"
    "built-in demo clip, or any video ffmpeg can decode; writes PNG frames or an\n"
    "H.264 MP4, and optionally a contact sheet.\n"
    "Input:\n"
    "  --input FILE      video to process (default: the built-in demo clip)\n"
    "  --frames N        number of frames (default 30 for the clip, all of an input)\n"
    "  --start N         first frame number (default 0; an input's earlier frames\n"
    "                    are skipped)\n"
    "  --size WxH        picture size (default 1280x720 for the clip, an input's own\n"
    "                    size; an input is fitted in with its aspect kept)\n"
    "  --fps R           resample an input to this constant rate (default: every\n"
    "                    frame of the input once, at its own time; the video is\n"
    "                    written at the input's timing)\n"
    "  --variant NAME    clip variant: keyed (default), dark or walkers (people\n"
    "                    walking past a fixed camera)\n"
    "Output:\n"
    "  --out DIR         output folder, created if missing (default qel-render-out)\n"
    "  --format F        png (default): DIR/frame_NNNNN.png; mp4: DIR/render.mp4\n"
    "                    (H.264); none: no frames (e.g. only a contact sheet)\n"
    "  --video FILE      write one H.264 video to FILE (instead of --format); the\n"
    "                    name ends in .mp4, .mov or .mkv, which sets the container\n"
    "  --overwrite, -y   replace existing output files and frame folders (without\n"
    "                    it, an existing output is refused before anything renders)\n"
    "  --opaque          PNG frames in RGB over black instead of RGBA with straight\n"
    "                    alpha (MP4 is always over black)\n"
    "  --inputs          also write the input frames (DIR/input_NNNNN.png)\n"
    "  --tracks FILE.csv the blob tracks, received over OSC from the plugin:\n"
    "                    frame,time,id,x,y,width,height,alpha,vx,vy,age,state\n"
    "                    (one variation);\n"
    "                    each row is stamped with the input frame its box describes\n"
    "  --mot FILE.txt    the same tracks as multi-object-tracking benchmark rows:\n"
    "                    frame (from 1),id,left,top,width,height,conf,-1,-1,-1 in\n"
    "                    pixels, to score against a ground-truth gt.txt\n"
    "  --osc TARGET      send the blob data live while rendering, as the plugin\n"
    "                    does in a host: qel@HOST:PORT (or HOST:PORT), tuio@HOST:PORT\n"
    "                    or tuio-cur@HOST:PORT; repeatable (one variation)\n"
    "Contact sheet:\n"
    "  --contact-sheet FILE.png   a grid of labelled frames of every variation\n"
    "  --sheet-frames N  frames per variation (default 6, ending with the last)\n"
    "  --tile-width W    tile width in pixels (default 240)\n"
    "  --sheet-columns C grid columns (default: one row per variation, or up to 5)\n"
    "Effect:\n"
    "  --set NAME=VALUE  parameter setting, repeatable; NAME internal (Render_Scale)\n"
    "                    or display name (Render Scale); VALUE a number in range,\n"
    "                    an option name or index, or on/off for booleans\n"
    "  --settings FILE   settings from a file: one NAME=VALUE a line as for --set,\n"
    "                    '#' comments; applies where it stands, like --set\n"
    "  --variation NAME  render another look of the same frames: the --set options\n"
    "                    after it apply to it alone, those before any --variation\n"
    "                    to all; outputs go to DIR/<name>/ (PNG) or DIR/<name>.mp4\n"
    "                    with the name in lower case, '_' for other characters\n"
    "  --bpm B           tempo sent as beat information (default 120)\n"
    "  --pad             allocate the input texture at power-of-two size (maxUV < 1)\n"
    "  --wall-clock      leave the plugin's clock on real time (by default FX_DEMO_CLOCK\n"
    "                    is set, unless already set, so the plugin's time follows the\n"
    "                    host time, the frame's own time, however slowly frames render)\n"
    "  --plugin PATH     plugin library (default: the one built with this tool)\n"
    "Other:\n"
    "  --no-progress     no progress on standard error (by default a line kept up\n"
    "                    to date on a terminal, otherwise a line every 5 s)\n"
    "  --list            print the plugin's parameters, what each does, and exit\n"
    "  --version         print the versions of qel-render and the plugin\n"
    "  --help            this text\n"
    "Ctrl-C (or SIGTERM) stops at the end of the frame being rendered; videos then\n"
    "hold every frame rendered so far (exit status 130). A second Ctrl-C stops at\n"
    "once and removes unfinished videos.\n"
    "Written paths are printed on standard output, one per line. Exit status 2\n"
    "means a bad command line, setting, settings file, input file or an output\n"
    "that exists; 1 a failure of the plugin, ffmpeg or the machine.\n";

namespace {

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  return x != std::string_view::npos && ParseWhole(text.substr(0, x), width) &&
         ParseWhole(text.substr(x + 1), height);
}

bool InRange(std::string_view text, int low, int high, int& value) {
  return ParseWhole(text, value) && value >= low && value <= high;
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool ReadSettingsFile(const std::string& path, std::vector<std::string>& settings,
                      std::vector<std::string>& origins, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    if (error) *error = path + ": cannot be read";
    return false;
  }
  std::string line;
  for (long number = 1; std::getline(file, line); ++number) {
    const std::string where = path + ":" + std::to_string(number);
    const std::size_t hash = line.find('#');
    const std::string text = Trim(std::string_view(line).substr(0, hash));
    if (text.empty()) continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
      if (error) *error = where + ": \"" + text + "\" is not NAME=VALUE";
      return false;
    }
    const std::string name = Trim(std::string_view(text).substr(0, eq));
    const std::string value = Trim(std::string_view(text).substr(eq + 1));
    if (name.empty() || value.empty()) {
      if (error) *error = where + ": \"" + text + "\" needs a name and a value";
      return false;
    }
    settings.push_back(name + "=" + value);
    origins.push_back(where);
  }
  if (file.bad()) {
    if (error) *error = path + ": read error";
    return false;
  }
  return true;
}

std::string ContainerForName(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string extension;
  for (const char c : path.substr(dot + 1))
    extension += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (extension == "mp4") return "mp4";
  if (extension == "mov") return "mov";
  if (extension == "mkv") return "matroska";
  return {};
}

std::string Slug(std::string_view name) {
  std::string slug;
  bool gap = false;
  for (const char c : name) {
    const bool digit = c >= '0' && c <= '9', lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (digit || lower || upper) {
      if (gap && !slug.empty()) slug += '_';
      gap = false;
      slug += upper ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      gap = true;
    }
  }
  return slug;
}

ParseResult ParseOptions(int argc, const char* const* argv, std::string defaultPlugin) {
  ParseResult result;
  Options options;
  options.plugin = std::move(defaultPlugin);
  bool variantGiven = false, formatGiven = false;
  auto error = [&result](const std::string& text) {
    result.error = text;
    return result;
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    static const std::set<std::string, std::less<>> kFlags = {
        "--pad",      "--opaque",      "--inputs",    "--wall-clock", "--list",
        "--progress", "--no-progress", "--overwrite", "-y",           "--version"};
    static const std::set<std::string, std::less<>> kValued = {
        "--plugin",        "--input",   "--frames", "--start",         "--size",         "--fps",
        "--out",           "--format",  "--video",  "--contact-sheet", "--sheet-frames", "--tile-width",
        "--sheet-columns", "--variant", "--set",    "--variation",     "--bpm",          "--tracks",
        "--settings",      "--mot",     "--osc"};

    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    if (kFlags.contains(arg)) {
      if (inlineValue) return error(arg + " takes no value");
      if (arg == "--pad") options.pad = true;
      if (arg == "--opaque") options.opaque = true;
      if (arg == "--inputs") options.inputs = true;
      if (arg == "--wall-clock") options.wallClock = true;
      if (arg == "--list") options.list = true;
      if (arg == "--progress") options.progress = true;
      if (arg == "--no-progress") options.progress = false;
      if (arg == "--overwrite" || arg == "-y") options.overwrite = true;
      if (arg == "--version") options.version = true;
      continue;
    }
    if (!kValued.contains(arg)) return error("unknown option \"" + std::string(argv[i]) + "\"");
    std::string v;
    if (inlineValue) {
      v = *inlineValue;
    } else if (i + 1 < argc) {
      v = argv[++i];
    } else {
      return error(arg + " needs a value");
    }
    const std::string quoted = "\"" + v + "\"";

    if (arg == "--plugin") {
      options.plugin = v;
    } else if (arg == "--input") {
      if (v.empty()) return error("--input needs a file");
      options.input = v;
    } else if (arg == "--frames") {
      long frames = 0;
      if (!ParseWhole(v, frames) || frames < 1 || frames > 1000000) {
        return error("--frames needs a whole number from 1 to 1000000, got " + quoted);
      }
      options.frames = frames;
    } else if (arg == "--start") {
      if (!ParseWhole(v, options.start) || options.start < 0 || options.start > 100000000) {
        return error("--start needs a whole number from 0, got " + quoted);
      }
    } else if (arg == "--size") {
      int width = 0, height = 0;
      if (!ParseSize(v, width, height) || width < 16 || height < 16 || width > 8192 || height > 8192) {
        return error("--size needs WxH with each side 16..8192, got " + quoted);
      }
      options.width = width;
      options.height = height;
    } else if (arg == "--fps") {
      Rational rate;
      if (!ParseRational(v, rate) || !rate.Valid() || rate.Value() > 1000.0) {
        return error("--fps needs a rate above 0 and up to 1000 (30, 29.97 or 30000/1001), got " + quoted);
      }
      options.fps = rate;
    } else if (arg == "--out") {
      if (v.empty()) return error("--out needs a folder");
      options.out = v;
    } else if (arg == "--format") {
      if (v == "png") {
        options.format = OutputFormat::kPng;
      } else if (v == "mp4") {
        options.format = OutputFormat::kMp4;
      } else if (v == "none") {
        options.format = OutputFormat::kNone;
      } else {
        return error("--format is png, mp4 or none, got " + quoted);
      }
      formatGiven = true;
    } else if (arg == "--video") {
      if (v.empty()) return error("--video needs a file");
      options.video = v;
    } else if (arg == "--tracks") {
      if (v.empty()) return error("--tracks needs a file");
      options.tracks = v;
    } else if (arg == "--mot") {
      if (v.empty()) return error("--mot needs a file");
      options.mot = v;
    } else if (arg == "--osc") {
      if (!ParseOscTarget(v))
        return error("--osc needs qel@HOST:PORT, tuio@HOST:PORT or tuio-cur@HOST:PORT, got " + quoted);
      options.osc.push_back(v);
    } else if (arg == "--contact-sheet") {
      if (v.empty()) return error("--contact-sheet needs a file");
      options.contactSheet = v;
    } else if (arg == "--sheet-frames") {
      if (!InRange(v, 1, 100, options.sheetFrames))
        return error("--sheet-frames needs 1..100, got " + quoted);
    } else if (arg == "--tile-width") {
      if (!InRange(v, 16, 4096, options.tileWidth))
        return error("--tile-width needs 16..4096, got " + quoted);
    } else if (arg == "--sheet-columns") {
      if (!InRange(v, 1, 100, options.sheetColumns))
        return error("--sheet-columns needs 1..100, got " + quoted);
    } else if (arg == "--variant") {
      const auto variant = qelhost::DemoClip::VariantFromName(v);
      if (!variant) {
        std::string names;
        for (const std::string& name : qelhost::DemoClip::VariantNames())
          names += (names.empty() ? "" : ", ") + name;
        return error("unknown variant " + quoted + "; valid variants: " + names);
      }
      options.variant = *variant;
      variantGiven = true;
    } else if (arg == "--set") {
      (options.variations.empty() ? options.settings : options.variations.back().settings).push_back(v);
      (options.variations.empty() ? options.origins : options.variations.back().origins).emplace_back();
    } else if (arg == "--settings") {
      if (v.empty()) return error("--settings needs a file");
      std::string fileError;
      const bool global = options.variations.empty();
      if (!ReadSettingsFile(v, global ? options.settings : options.variations.back().settings,
                            global ? options.origins : options.variations.back().origins, &fileError)) {
        return error("--settings " + fileError);
      }
    } else if (arg == "--variation") {
      if (Slug(v).empty()) return error("--variation needs a name with a letter or digit, got " + quoted);
      options.variations.push_back({v, {}, {}});
    } else if (arg == "--bpm") {
      float bpm = 0.f;
      if (!ParseWhole(v, bpm) || !std::isfinite(bpm) || bpm <= 0.f || bpm > 1000.f) {
        return error("--bpm needs a tempo above 0 and up to 1000, got " + quoted);
      }
      options.bpm = bpm;
    }
  }

  // Combinations.
  if (!options.input.empty() && variantGiven)
    return error("--variant applies to the built-in clip, not to --input");
  if (options.input.empty() && options.fps) return error("--fps applies to --input (the clip runs at 30)");
  if (!options.video.empty()) {
    if (formatGiven) return error("give either --video or --format");
    if (options.variations.size() > 1) {
      return error("--video writes one file; with several --variation use --format mp4 and --out");
    }
    if (ContainerForName(options.video).empty()) {
      return error("--video needs a name ending in .mp4, .mov or .mkv, got \"" + options.video + "\"");
    }
    options.format = OutputFormat::kMp4;
  }
  if (!options.tracks.empty() && options.variations.size() > 1)
    return error("--tracks records one look; give at most one --variation");
  if (!options.mot.empty() && options.variations.size() > 1)
    return error("--mot records one look; give at most one --variation");
  if (!options.osc.empty() && options.variations.size() > 1)
    return error("--osc sends one look; give at most one --variation");
  std::set<std::string> slugs;
  for (const Variation& variation : options.variations) {
    if (!slugs.insert(Slug(variation.name)).second) {
      return error("two variations would share the file name \"" + Slug(variation.name) + "\"");
    }
  }
  if (options.variations.empty()) options.variations.push_back({});
  result.options = std::move(options);
  return result;
}

}  // namespace qelrender
