/*
 * Turns the command line into an Options value, an error text or a request for help. One static
 * table holds, for each option, its names, its usage lines and a setter that checks the value and
 * stores it; the parser and the option list in the usage text both work from that table.
 * ParseOptions runs the setters in command-line order, which matters because settings attach to
 * the latest variation, and checks combinations once the whole line is read.
 */
#include "render_options.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>

#include "data_out/osc_targets.h"

namespace qelrender {

namespace {

// Accepts the text only when the number uses all of it: for "12x" reading stops at the x, so the
// result is false, though value already holds 12. from_chars skips no leading space and takes no
// plus sign. Despite the name it also reads floating point, as --bpm does.
template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Cuts at the first x, so "1280x720" gives 1280 and 720, and "1x2x3" fails because "2x3" is not
// one number. An empty side fails too. Limits are left to the caller.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  return x != std::string_view::npos && ParseWhole(text.substr(0, x), width) &&
         ParseWhole(text.substr(x + 1), height);
}

bool InRange(std::string_view text, int low, int high, int& value) {
  return ParseWhole(text, value) && value >= low && value <= high;
}

// The carriage return is in the set so that files with Windows line ends read the same.
std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Appends one entry to settings and one to origins for each setting line, so the two stay in step,
// index for index. On failure the entries from earlier lines stay in the vectors. error may be
// null.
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
    // Without a '#', hash is npos and substr takes the whole line. A '#' starts a comment anywhere
    // in the line, so a value cannot contain one.
    const std::string text = Trim(std::string_view(line).substr(0, hash));
    if (text.empty()) continue;
    // The first '=' divides, so further ones belong to the value: "a = b=c" is stored as "a=b=c"
    // with a as the name.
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
  // getline ends the loop at the end of the file and on a read error alike; bad() tells them
  // apart, so a half-read file is not taken as complete.
  if (file.bad()) {
    if (error) *error = path + ": read error";
    return false;
  }
  return true;
}

// Returns ffmpeg's name for the container, or an empty string for any other ending, which
// CheckCombinations refuses. Case is ignored: "Clip.MP4" gives "mp4". A dot before the last slash
// belongs to a folder, so "out.mp4/clip" has no extension.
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

// Makes the part of a file name that stands for a variation: "Dark -- Blue!" gives "dark_blue".
// Only ASCII letters and digits are kept, so the bytes of an accented UTF-8 letter count as a gap.
// A name without a letter or digit gives an empty slug, and different names can give the same one;
// the option checks below refuse both.
std::string Slug(std::string_view name) {
  std::string slug;
  bool gap = false;
  for (const char c : name) {
    const bool digit = c >= '0' && c <= '9', lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (digit || lower || upper) {
      // The underscore waits for the next letter or digit, so a run of other characters gives one
      // and the ends of the name give none.
      if (gap && !slug.empty()) slug += '_';
      gap = false;
      slug += upper ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      gap = true;
    }
  }
  return slug;
}

namespace {

// The command line read so far: the options, and what the checks across
// options need to know of how they were given.
struct Parsing {
  Options options;
  // The options alone cannot tell a default from the same value typed out. These flags can, so
  // --variant keyed with --input, or --format png with --video, is still refused.
  bool variantGiven = false;
  bool formatGiven = false;
};

// Sets what an option stands for from its value (empty for a flag); an error
// text, empty when the value is good. `name` is the option's first name.
using Setter =
    std::function<std::string(Parsing& parsing, const std::string& name, const std::string& value)>;

struct OptionRow {
  std::vector<std::string_view> names;  // the name, then any aliases; all of them are listed
  const char* value;                    // the value's name in the usage ("FILE"); null: a flag
  std::string_view help;                // usage lines, '\n' between them; empty: accepted, not listed
  Setter set;
  bool showsHelp = false;  // --help, -h: the usage instead of a render, whatever else is given
};

struct Section {
  const char* heading;
  std::vector<OptionRow> rows;
};

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// member says which field of Options to set, so one function serves the flags; value false is for
// --no-progress. With both --progress and --no-progress given, the later one wins.
Setter Flag(bool Options::*member, bool value = true) {
  return [member, value](Parsing& parsing, const std::string&, const std::string&) {
    parsing.options.*member = value;
    return std::string();
  };
}

// A file or folder name; `what` names it in the error for an empty one.
Setter Name(std::string Options::*member, const char* what) {
  // The lambda keeps the pointer and not the text, and it lives in the static table, so what must
  // point to something that lasts as long, such as a string literal.
  return [member, what](Parsing& parsing, const std::string& name, const std::string& value) {
    if (value.empty()) return name + " needs " + what;
    parsing.options.*member = value;
    return std::string();
  };
}

Setter WholeIn(int Options::*member, int low, int high) {
  // Both limits are allowed values and also make the message: --tile-width 8 gives --tile-width
  // needs 16..4096, got "8".
  return [member, low, high](Parsing& parsing, const std::string& name, const std::string& value) {
    if (!InRange(value, low, high, parsing.options.*member))
      return name + " needs " + std::to_string(low) + ".." + std::to_string(high) + ", got " + Quoted(value);
    return std::string();
  };
}

// --set and --settings go to the latest --variation, or to every variation
// before the first one.
std::vector<std::string>& SettingsHere(Options& options) {
  return options.variations.empty() ? options.settings : options.variations.back().settings;
}
// Must choose by the same test as SettingsHere, or a setting and its origin would land in
// different lists.
std::vector<std::string>& OriginsHere(Options& options) {
  return options.variations.empty() ? options.origins : options.variations.back().origins;
}

// Every option, in the order of the usage text.
const std::vector<Section>& Table() {
  // Built on first use and kept until exit, which lets FindOption hand out pointers to rows. The
  // setters hold no parsing state; they get it with each call, so one table serves repeated
  // parses.
  static const std::vector<Section> table = {
      {"Input:",
       {{{"--input"},
         "FILE",
         "video to process (default: the built-in demo clip)",
         Name(&Options::input, "a file")},
        {{"--frames"},
         "N",
         "number of frames (default 30 for the clip, all of an input)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           long frames = 0;
           if (!ParseWhole(value, frames) || frames < 1 || frames > 1000000)
             return "--frames needs a whole number from 1 to 1000000, got " + Quoted(value);
           parsing.options.frames = frames;
           return std::string();
         }},
        {{"--start"},
         "N",
         "first frame number (default 0; an input's earlier frames\n"
         "are skipped)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           // Bound to the option itself, so a refused number may already be stored; the error then
           // discards the options. With the largest --frames the last frame number is 100999999,
           // within a 32-bit long.
           long& start = parsing.options.start;
           if (!ParseWhole(value, start) || start < 0 || start > 100000000)
             return "--start needs a whole number from 0, got " + Quoted(value);
           return std::string();
         }},
        {{"--size"},
         "WxH",
         "picture size (default 1280x720 for the clip, an input's own\n"
         "size; an input is fitted in with its aspect kept)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           int width = 0, height = 0;
           if (!ParseSize(value, width, height) || width < 16 || height < 16 || width > 8192 || height > 8192)
             return "--size needs WxH with each side 16..8192, got " + Quoted(value);
           parsing.options.width = width;
           parsing.options.height = height;
           return std::string();
         }},
        {{"--fps"},
         "R",
         "resample an input to this constant rate (default: every\n"
         "frame of the input once, at its own time; the video is\n"
         "written at the input's timing)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           Rational rate;
           if (!ParseRational(value, rate) || !rate.Valid() || rate.Value() > 1000.0)
             return "--fps needs a rate above 0 and up to 1000 (30, 29.97 or 30000/1001), got " +
                    Quoted(value);
           parsing.options.fps = rate;
           return std::string();
         }},
        {{"--variant"},
         "NAME",
         "clip variant: keyed (default), dark or walkers (people\n"
         "walking past a fixed camera)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           const auto variant = qelhost::DemoClip::VariantFromName(value);
           if (!variant) {
             std::string names;
             for (const std::string& known : qelhost::DemoClip::VariantNames())
               names += (names.empty() ? "" : ", ") + known;
             return "unknown variant " + Quoted(value) + "; valid variants: " + names;
           }
           parsing.options.variant = *variant;
           parsing.variantGiven = true;
           return std::string();
         }}}},
      {"Output:",
       {{{"--out"},
         "DIR",
         "output folder, created if missing (default qel-render-out)",
         Name(&Options::out, "a folder")},
        {{"--format"},
         "F",
         "png (default): DIR/frame_NNNNN.png; mp4: DIR/render.mp4\n"
         "(H.264); none: no frames (e.g. only a contact sheet)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           if (value == "png") {
             parsing.options.format = OutputFormat::kPng;
           } else if (value == "mp4") {
             parsing.options.format = OutputFormat::kMp4;
           } else if (value == "none") {
             parsing.options.format = OutputFormat::kNone;
           } else {
             return "--format is png, mp4 or none, got " + Quoted(value);
           }
           parsing.formatGiven = true;
           return std::string();
         }},
        {{"--video"},
         "FILE",
         "write one H.264 video to FILE (instead of --format); the\n"
         "name ends in .mp4, .mov or .mkv, which sets the container",
         Name(&Options::video, "a file")},
        {{"--overwrite", "-y"},
         nullptr,
         "replace existing output files and frame folders (without\n"
         "it, an existing output is refused before anything renders)",
         Flag(&Options::overwrite)},
        {{"--opaque"},
         nullptr,
         "PNG frames in RGB over black instead of RGBA with straight\n"
         "alpha (MP4 is always over black)",
         Flag(&Options::opaque)},
        {{"--inputs"}, nullptr, "also write the input frames (DIR/input_NNNNN.png)", Flag(&Options::inputs)},
        {{"--tracks"},
         "FILE.csv",
         "the blob tracks, received over OSC from the plugin:\n"
         "frame,time,id,x,y,width,height,alpha,vx,vy,age,state\n"
         "(one variation);\n"
         "each row is stamped with the input frame its box describes",
         Name(&Options::tracks, "a file")},
        {{"--mot"},
         "FILE.txt",
         "the same tracks as multi-object-tracking benchmark rows:\n"
         "frame (from 1),id,left,top,width,height,conf,-1,-1,-1 in\n"
         "pixels, to score against a ground-truth gt.txt",
         Name(&Options::mot, "a file")},
        {{"--osc"},
         "TARGET",
         "send the blob data live while rendering, as the plugin\n"
         "does in a host: qel@HOST:PORT (or HOST:PORT), tuio@HOST:PORT\n"
         "or tuio-cur@HOST:PORT; repeatable (one variation)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           // The target is parsed only to refuse a bad one early; the text is kept as typed, since
           // qel_render.cpp joins the targets with commas for the plugin's environment.
           if (!ParseOscTarget(value))
             return "--osc needs qel@HOST:PORT, tuio@HOST:PORT or tuio-cur@HOST:PORT, got " + Quoted(value);
           parsing.options.osc.push_back(value);
           return std::string();
         }}}},
      {"Contact sheet:",
       {{{"--contact-sheet"},
         "FILE.png",
         "a grid of labelled frames of every variation",
         Name(&Options::contactSheet, "a file")},
        {{"--sheet-frames"},
         "N",
         "frames per variation (default 6, ending with the last)",
         WholeIn(&Options::sheetFrames, 1, 100)},
        {{"--tile-width"}, "W", "tile width in pixels (default 240)", WholeIn(&Options::tileWidth, 16, 4096)},
        {{"--sheet-columns"},
         "C",
         "grid columns (default: one row per variation, or up to 5)",
         WholeIn(&Options::sheetColumns, 1, 100)}}},
      {"Effect:",
       {{{"--set"},
         "NAME=VALUE",
         "parameter setting, repeatable; NAME internal (Render_Scale)\n"
         "or display name (Render Scale); VALUE a number in range,\n"
         "an option name or index, or on/off for booleans",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           // The text is stored unchecked, because names and ranges are known only once the plugin
           // is loaded. The empty origin keeps the two lists in step; a setting from a file has
           // its path and line number there.
           SettingsHere(parsing.options).push_back(value);
           OriginsHere(parsing.options).emplace_back();
           return std::string();
         }},
        {{"--settings"},
         "FILE",
         "settings from a file: one NAME=VALUE a line as for --set,\n"
         "'#' comments; applies where it stands, like --set",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           if (value.empty()) return std::string("--settings needs a file");
           std::string fileError;
           // The file is read at once, so its settings take their place among the others: --set
           // a=1 --settings f --set a=2 stores a=1, the lines of f, then a=2.
           if (!ReadSettingsFile(value, SettingsHere(parsing.options), OriginsHere(parsing.options),
                                 &fileError))
             return "--settings " + fileError;
           return std::string();
         }},
        {{"--variation"},
         "NAME",
         "render another look of the same frames: the --set options\n"
         "after it apply to it alone, those before any --variation\n"
         "to all; outputs go to DIR/<name>/ (PNG) or DIR/<name>.mp4\n"
         "with the name in lower case, '_' for other characters",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           // The slug names the output folder or file, so a name like "--" with nothing to keep is
           // refused.
           if (Slug(value).empty())
             return "--variation needs a name with a letter or digit, got " + Quoted(value);
           parsing.options.variations.push_back({value, {}, {}});
           return std::string();
         }},
        {{"--bpm"},
         "B",
         "tempo sent as beat information (default 120)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           float bpm = 0.f;
           // from_chars also reads "nan", which would pass both range tests because comparisons
           // with it are false; isfinite is what refuses it.
           if (!ParseWhole(value, bpm) || !std::isfinite(bpm) || bpm <= 0.f || bpm > 1000.f)
             return "--bpm needs a tempo above 0 and up to 1000, got " + Quoted(value);
           parsing.options.bpm = bpm;
           return std::string();
         }},
        {{"--pad"},
         nullptr,
         "allocate the input texture at power-of-two size (maxUV < 1)",
         Flag(&Options::pad)},
        {{"--wall-clock"},
         nullptr,
         "leave the plugin's clock on real time (by default FX_DEMO_CLOCK\n"
         "is set, unless already set, so the plugin's time follows the\n"
         "host time, the frame's own time, however slowly frames render)",
         Flag(&Options::wallClock)},
        {{"--plugin"},
         "PATH",
         "plugin library (default: the one built with this tool)",
         [](Parsing& parsing, const std::string&, const std::string& value) {
           parsing.options.plugin = value;
           return std::string();
         }}}},
      {"Other:",
       {{{"--no-progress"},
         nullptr,
         "no progress on standard error (by default a line kept up\n"
         "to date on a terminal, otherwise a line every 5 s)",
         Flag(&Options::progress, false)},
        {{"--progress"}, nullptr, {}, Flag(&Options::progress)},
        {{"--list"},
         nullptr,
         "print the plugin's parameters, what each does, and exit",
         Flag(&Options::list)},
        {{"--version"}, nullptr, "print the versions of qel-render and the plugin", Flag(&Options::version)},
        {{"--help"}, nullptr, "this text", nullptr, true},
        {{"-h"}, nullptr, {}, nullptr, true}}},
  };
  return table;
}

// Names must match exactly, without abbreviations, so the caller cuts off any "=value" first. Null
// means an unknown option.
const OptionRow* FindOption(std::string_view name) {
  for (const Section& section : Table()) {
    for (const OptionRow& row : section.rows) {
      for (const std::string_view known : row.names) {
        if (known == name) return &row;
      }
    }
  }
  return nullptr;
}

std::string MakeUsage() {
  // The help text starts in this column; an option too long for it is
  // followed by three spaces.
  constexpr std::size_t kHelpColumn = 20;
  std::string usage =
      "usage: qel-render [options]\n"
      "Renders video through the plugin, loaded and driven like a host does: the\n"
      "built-in demo clip, or any video ffmpeg can decode; writes PNG frames or an\n"
      "H.264 MP4, and optionally a contact sheet.\n";
  for (const Section& section : Table()) {
    usage += section.heading;
    usage += '\n';
    for (const OptionRow& row : section.rows) {
      if (row.help.empty()) continue;
      std::string entry = "  ";
      for (const std::string_view name : row.names) {
        if (entry.size() > 2) entry += ", ";
        entry += name;
      }
      if (row.value) entry += std::string(" ") + row.value;
      // For example "  --frames N" has 12 characters and gets 8 spaces, while "  --contact-sheet
      // FILE.png" has 26 and gets three. An entry of exactly 20 also takes the three, as it would
      // otherwise touch the help.
      entry += entry.size() < kHelpColumn ? std::string(kHelpColumn - entry.size(), ' ') : "   ";
      std::size_t begin = 0;
      // Writes each help line but the last. entry holds the option for the first line and is then
      // 20 blanks, so later lines fall under the help column; the last line, which may be the only
      // one, is written after the loop.
      for (std::size_t end; (end = row.help.find('\n', begin)) != std::string_view::npos; begin = end + 1) {
        usage += entry;
        usage += row.help.substr(begin, end - begin);
        usage += '\n';
        entry.assign(kHelpColumn, ' ');
      }
      usage += entry;
      usage += row.help.substr(begin);
      usage += '\n';
    }
  }
  usage +=
      "Ctrl-C (or SIGTERM) stops at the end of the frame being rendered; videos then\n"
      "hold every frame rendered so far (exit status 130). A second Ctrl-C stops at\n"
      "once and removes unfinished videos.\n"
      "Written paths are printed on standard output, one per line. Exit status 2\n"
      "means a bad command line, setting, settings file, input file or an output\n"
      "that exists; 1 a failure of the plugin, ffmpeg or the machine.\n";
  return usage;
}

// The checks that span several options, once all of them are read.
std::string CheckCombinations(Parsing& parsing) {
  Options& options = parsing.options;
  if (!options.input.empty() && parsing.variantGiven)
    return "--variant applies to the built-in clip, not to --input";
  if (options.input.empty() && options.fps) return "--fps applies to --input (the clip runs at 30)";
  if (!options.video.empty()) {
    if (parsing.formatGiven) return "give either --video or --format";
    if (options.variations.size() > 1)
      return "--video writes one file; with several --variation use --format mp4 and --out";
    if (ContainerForName(options.video).empty())
      return "--video needs a name ending in .mp4, .mov or .mkv, got " + Quoted(options.video);
    options.format = OutputFormat::kMp4;
  }
  if (!options.tracks.empty() && options.variations.size() > 1)
    return "--tracks records one look; give at most one --variation";
  if (!options.mot.empty() && options.variations.size() > 1)
    return "--mot records one look; give at most one --variation";
  if (!options.osc.empty() && options.variations.size() > 1)
    return "--osc sends one look; give at most one --variation";
  std::set<std::string> slugs;
  for (const Variation& variation : options.variations) {
    // insert reports false for a slug already present: "Dark Blue" and "dark-blue" both become
    // dark_blue and would write to the same place.
    if (!slugs.insert(Slug(variation.name)).second)
      return "two variations would share the file name " + Quoted(Slug(variation.name));
  }
  // A run without --variation becomes one unnamed look with no settings of its own. This has to
  // wait until the line is read, because SettingsHere takes an empty list to mean that no
  // --variation has come yet.
  if (options.variations.empty()) options.variations.push_back({});
  return {};
}

}  // namespace

const std::string& Usage() {
  static const std::string usage = MakeUsage();
  return usage;
}

// Reads arguments left to right and stops at the first error or help option, so in "--bogus
// --help" the error wins and in "--help --bogus" the help does. The result has options only when
// neither came up.
ParseResult ParseOptions(int argc, const char* const* argv, std::string defaultPlugin) {
  ParseResult result;
  Parsing parsing;
  parsing.options.plugin = std::move(defaultPlugin);
  auto error = [&result](std::string text) {
    result.error = std::move(text);
    return result;
  };

  for (int i = 1; i < argc; ++i) {
    // "--name=value" is "--name value".
    std::string arg = argv[i];
    std::optional<std::string> inlineValue;
    // Only long names are split: "-y=1" is looked up whole and is unknown. The cut is at the first
    // '=', so --set=Render_Scale=0.5 gives the value Render_Scale=0.5.
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    const OptionRow* row = FindOption(arg);
    if (!row) return error("unknown option \"" + std::string(argv[i]) + "\"");
    if (row->showsHelp) {
      result.help = true;
      return result;
    }
    std::string value;
    if (!row->value) {
      // inlineValue is an optional rather than a plain string so that "--opaque=" with nothing
      // after the sign is also refused.
      if (inlineValue) return error(arg + " takes no value");
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return error(arg + " needs a value");
    }
    // Setters run in command-line order: for a repeated option the last value stays, while --set,
    // --settings, --variation and --osc add up.
    if (std::string text = row->set(parsing, std::string(row->names.front()), value); !text.empty())
      return error(std::move(text));
  }
  // Comes after the loop because options may stand in either order, such as --video before a
  // second --variation.
  if (std::string text = CheckCombinations(parsing); !text.empty()) return error(std::move(text));
  result.options = std::move(parsing.options);
  return result;
}

}  // namespace qelrender
