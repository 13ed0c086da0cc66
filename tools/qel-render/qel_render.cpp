// qel-render: renders frames of the built-in demo clip through the plugin,
// loaded and driven only through plugMain like a host does, and writes one
// PNG per frame. Parameter settings are checked against what the plugin
// publishes before anything is rendered; any breach of the context state
// contract fails the run.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/param_settings.h"
#include "qelhost/plugin_host.h"
#include "qelhost/png_writer.h"

namespace {

constexpr int kExitFailure = 1;  // the plugin or the machine failed
constexpr int kExitUsage = 2;    // bad command line or parameter setting

const char kUsage[] =
    "usage: qel-render [options]\n"
    "Renders the built-in demo clip through the plugin and writes PNG files.\n"
    "  --plugin PATH     plugin library (default: the one built with this tool)\n"
    "  --frames N        number of frames (default 30)\n"
    "  --start N         first frame number (default 0)\n"
    "  --size WxH        picture size (default 1280x720)\n"
    "  --out DIR         output folder, created if missing (default qel-render-out)\n"
    "  --variant NAME    clip variant: keyed (default) or dark\n"
    "  --set NAME=VALUE  parameter setting, repeatable; NAME internal (Render_Scale)\n"
    "                    or display name (Render Scale); VALUE a number in range,\n"
    "                    an option name or index, or on/off for booleans\n"
    "  --bpm B           tempo sent as beat information (default 120)\n"
    "  --pad             allocate the input texture at power-of-two size (maxUV < 1)\n"
    "  --opaque          write RGB pictures composited over black (default: RGBA,\n"
    "                    straight alpha)\n"
    "  --inputs          also write the input frames (input_NNNNN.png)\n"
    "  --wall-clock      leave the plugin's clock on real time (by default FX_DEMO_CLOCK\n"
    "                    is set, unless already set, so the plugin's time follows the\n"
    "                    host time below however slowly frames render)\n"
    "  --list            print the plugin's parameters and exit\n"
    "  --help            this text\n"
    "The clip moves at 30 frames per second; frame n is sent host time n / 30 s.\n"
    "Written paths are printed on standard output, one per line.\n";

struct Options {
  std::string plugin = QEL_DEFAULT_PLUGIN_PATH;
  long frames = 30;
  long start = 0;
  int width = 1280;
  int height = 720;
  std::string out = "qel-render-out";
  qelhost::ClipVariant variant = qelhost::ClipVariant::kKeyed;
  std::vector<std::string> settings;
  float bpm = 120.f;
  bool pad = false;
  bool opaque = false;
  bool inputs = false;
  bool list = false;
  bool wallClock = false;
};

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

// Parses the command line; a message on stderr and nullopt on error.
std::optional<Options> ParseOptions(int argc, char** argv, bool& help) {
  Options options;
  auto error = [](const std::string& text) -> std::optional<Options> {
    std::fprintf(stderr, "qel-render: %s\n(see qel-render --help)\n", text.c_str());
    return std::nullopt;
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
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    auto flag = [&](bool& target) {
      if (inlineValue) return false;
      target = true;
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      help = true;
      return options;
    } else if (arg == "--pad") {
      if (!flag(options.pad)) return error("--pad takes no value");
    } else if (arg == "--opaque") {
      if (!flag(options.opaque)) return error("--opaque takes no value");
    } else if (arg == "--inputs") {
      if (!flag(options.inputs)) return error("--inputs takes no value");
    } else if (arg == "--wall-clock") {
      if (!flag(options.wallClock)) return error("--wall-clock takes no value");
    } else if (arg == "--list") {
      if (!flag(options.list)) return error("--list takes no value");
    } else if (arg == "--plugin" || arg == "--frames" || arg == "--start" || arg == "--size" ||
               arg == "--out" || arg == "--variant" || arg == "--set" || arg == "--bpm") {
      const std::optional<std::string> v = value();
      if (!v) return error(arg + " needs a value");
      if (arg == "--plugin") {
        options.plugin = *v;
      } else if (arg == "--frames") {
        if (!ParseWhole(*v, options.frames) || options.frames < 1 || options.frames > 1000000) {
          return error("--frames needs a whole number from 1 to 1000000, got \"" + *v + "\"");
        }
      } else if (arg == "--start") {
        if (!ParseWhole(*v, options.start) || options.start < 0 || options.start > 100000000) {
          return error("--start needs a whole number from 0, got \"" + *v + "\"");
        }
      } else if (arg == "--size") {
        if (!ParseSize(*v, options.width, options.height) || options.width < 16 || options.height < 16 ||
            options.width > 8192 || options.height > 8192) {
          return error("--size needs WxH with each side 16..8192, got \"" + *v + "\"");
        }
      } else if (arg == "--out") {
        if (v->empty()) return error("--out needs a folder");
        options.out = *v;
      } else if (arg == "--variant") {
        const auto variant = qelhost::DemoClip::VariantFromName(*v);
        if (!variant) {
          std::string names;
          for (const std::string& name : qelhost::DemoClip::VariantNames())
            names += (names.empty() ? "" : ", ") + name;
          return error("unknown variant \"" + *v + "\"; valid variants: " + names);
        }
        options.variant = *variant;
      } else if (arg == "--set") {
        options.settings.push_back(*v);
      } else if (arg == "--bpm") {
        float bpm = 0.f;
        if (!ParseWhole(*v, bpm) || !std::isfinite(bpm) || bpm <= 0.f || bpm > 1000.f) {
          return error("--bpm needs a tempo above 0 and up to 1000, got \"" + *v + "\"");
        }
        options.bpm = bpm;
      }
    } else {
      return error("unknown option \"" + std::string(argv[i]) + "\"");
    }
  }
  return options;
}

int NextPowerOfTwo(int value) {
  int p = 1;
  while (p < value) p <<= 1;
  return p;
}

std::string FramePath(const std::string& folder, const char* stem, long frame) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%05ld.png", stem, frame);
  return (std::filesystem::path(folder) / name).string();
}

// Reports contract violations collected so far; true when there were any.
bool ReportViolations(const qelhost::PluginHost& host) {
  if (host.ContractViolations().empty()) return false;
  std::fprintf(stderr, "qel-render: the plugin broke the context state contract:\n%s",
               host.ViolationReport().c_str());
  return true;
}

int Run(const Options& options) {
  std::string error;
  // Offline frames take longer than real time; with the demo clock the
  // plugin's time is the host time we send, so frame n always looks the same.
  // The plugin reads the variable once, so it is set before loading.
  if (!options.wallClock) setenv("FX_DEMO_CLOCK", "1", /*overwrite=*/0);
  // The context comes first so that every call, queries included, is checked.
  auto context = qelhost::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "qel-render: cannot create an OpenGL 4.1 context: %s\n", error.c_str());
    return kExitFailure;
  }
  auto host = qelhost::PluginHost::Load(options.plugin, &error);
  if (!host) {
    std::fprintf(stderr, "qel-render: %s\n", error.c_str());
    return kExitFailure;
  }
  if (host->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "qel-render: the plugin failed to initialise\n");
    return kExitFailure;
  }
  const auto info = host->Info();
  if (!info) {
    std::fprintf(stderr, "qel-render: the plugin gave no information record\n");
    return kExitFailure;
  }
  if (info->type != ffgl::kEffect) {
    std::fprintf(stderr, "qel-render: %s is not an effect (type %u)\n", info->name.c_str(), info->type);
    return kExitFailure;
  }
  const std::vector<qelhost::ParameterInfo> parameters = host->DescribeParameters();
  if (options.list) {
    std::printf("%s (%s), %zu parameters:\n%s", info->name.c_str(), info->uniqueId.c_str(), parameters.size(),
                qelhost::DescribeParameterList(parameters).c_str());
    return ReportViolations(*host) ? kExitFailure : 0;
  }

  // Every setting is checked before the first frame.
  std::vector<qelhost::ParameterSetting> settings;
  for (const std::string& assignment : options.settings) {
    auto setting = qelhost::ResolveSetting(parameters, assignment, &error);
    if (!setting) {
      std::fprintf(stderr, "qel-render: --set %s: %s\n", assignment.c_str(), error.c_str());
      if (error.rfind("unknown parameter", 0) == 0) {
        std::fprintf(stderr, "Parameters of %s:\n%s", info->name.c_str(),
                     qelhost::DescribeParameterList(parameters).c_str());
      }
      return kExitUsage;
    }
    settings.push_back(*setting);
  }
  if (ReportViolations(*host)) return kExitFailure;

  const int width = options.width, height = options.height;
  auto target = qelhost::HostFramebuffer::Create(width, height, &error);
  if (!target) {
    std::fprintf(stderr, "qel-render: host framebuffer: %s\n", error.c_str());
    return kExitFailure;
  }
  const int hardwareWidth = options.pad ? NextPowerOfTwo(width) : width;
  const int hardwareHeight = options.pad ? NextPowerOfTwo(height) : height;
  auto input = qelhost::InputTexture::Create(width, height, hardwareWidth, hardwareHeight, &error);
  if (!input) {
    std::fprintf(stderr, "qel-render: input texture: %s\n", error.c_str());
    return kExitFailure;
  }

  target->Bind();  // hosts instantiate with their own framebuffer bound
  FFInstanceID instance = host->Instantiate(target->Viewport());
  if (!instance) {
    std::fprintf(stderr, "qel-render: the plugin failed to instantiate at %dx%d\n", width, height);
    ReportViolations(*host);
    return kExitFailure;
  }
  host->SetHostInfo(instance, "qel-render", "1.0");
  for (const qelhost::ParameterSetting& s : settings) {
    if (host->SetParameter(instance, s.index, s.value) != ffgl::kSuccess) {
      std::fprintf(stderr, "qel-render: the plugin refused %s = %g\n", s.name.c_str(),
                   static_cast<double>(s.value));
      return kExitFailure;
    }
    const std::optional<float> stored = host->GetParameter(instance, s.index);
    if (!stored || *stored != s.value) {
      std::fprintf(stderr, "qel-render: warning: %s was set to %g but reads back as %g\n", s.name.c_str(),
                   static_cast<double>(s.value), stored ? static_cast<double>(*stored) : std::nan(""));
    }
  }

  std::error_code fsError;
  std::filesystem::create_directories(options.out, fsError);
  if (fsError) {
    std::fprintf(stderr, "qel-render: cannot create %s: %s\n", options.out.c_str(),
                 fsError.message().c_str());
    return kExitFailure;
  }

  const qelhost::DemoClip clip(options.variant);
  const qelhost::PngAlpha alpha =
      options.opaque ? qelhost::PngAlpha::kOverBlack : qelhost::PngAlpha::kStraight;
  qelhost::Image picture(width, height);
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  for (long n = options.start; n < options.start + options.frames; ++n) {
    clip.RenderInto(n, width, height, picture.rgba.data());
    input->Upload(picture);
    if (options.inputs) {
      const std::string path = FramePath(options.out, "input", n);
      if (!qelhost::WritePng(path, picture, alpha, &error)) {
        std::fprintf(stderr, "qel-render: %s\n", error.c_str());
        status = kExitFailure;
        break;
      }
      std::printf("%s\n", path.c_str());
    }
    const double seconds = static_cast<double>(n) / qelhost::DemoClip::kFramesPerSecond;
    const double beats = seconds * options.bpm / 60.0;
    host->SetTime(instance, seconds);
    host->SetBeatInfo(instance, options.bpm, static_cast<float>(std::fmod(beats / 4.0, 1.0)));
    if (host->ProcessFrame(instance, *target, input.get()) != ffgl::kSuccess) {
      std::fprintf(stderr, "qel-render: the plugin failed to process frame %ld\n", n);
      status = kExitFailure;
      break;
    }
    const qelhost::Image frame = target->ReadPixels();
    const std::string path = FramePath(options.out, "frame", n);
    if (!qelhost::WritePng(path, frame, alpha, &error)) {
      std::fprintf(stderr, "qel-render: %s\n", error.c_str());
      status = kExitFailure;
      break;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    if (!host->ContractViolations().empty()) {
      std::fprintf(stderr, "qel-render: stopped at frame %ld\n", n);
      break;
    }
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (host->Deinstantiate(instance) != ffgl::kSuccess) {
    std::fprintf(stderr, "qel-render: de-instantiation failed\n");
    status = kExitFailure;
  }
  if (host->Deinitialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "qel-render: de-initialisation failed\n");
    status = kExitFailure;
  }
  if (ReportViolations(*host)) status = kExitFailure;
  if (status == 0) {
    std::fprintf(stderr, "qel-render: %ld frames of %dx%d (%s) in %.2f s\n", options.frames, width, height,
                 qelhost::DemoClip::VariantName(options.variant).c_str(), elapsed);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  const std::optional<Options> options = ParseOptions(argc, argv, help);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!options) return kExitUsage;
  return Run(*options);
}
