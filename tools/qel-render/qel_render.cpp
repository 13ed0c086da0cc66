// qel-render: the project's main job on a machine without a VJ host. Loads
// the plugin and drives it only through plugMain, as a host does, with the
// built-in demo clip or any video ffmpeg can decode; writes PNG frames or an
// H.264 MP4 per variation and, if asked, a contact sheet. Parameter settings
// are checked against what the plugin publishes before anything is
// rendered; any breach of the context state contract fails the run.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "tracks_csv.h"
#include "ffmpeg_video.h"
#include "interrupt.h"
#include "parameter_notes.h"
#include "progress_bar.h"
#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/param_settings.h"
#include "qelhost/plugin_host.h"
#include "qelhost/png_writer.h"
#include "render_options.h"

namespace {

using qelrender::Options;
using qelrender::OutputFormat;

constexpr int kExitFailure = 1;  // the plugin, ffmpeg or the machine failed
constexpr int kExitUsage = 2;    // bad command line, parameter setting or input file
constexpr long kClipDefaultFrames = 30;
constexpr int kClipDefaultWidth = 1280;
constexpr int kClipDefaultHeight = 720;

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

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // The output may not exist yet: compare what the names resolve to.
  const auto canonicalA = std::filesystem::weakly_canonical(a, ec);
  const auto canonicalB = std::filesystem::weakly_canonical(b, ec);
  return !ec && canonicalA == canonicalB;
}

// Where the frames come from: the built-in clip or an ffmpeg decoder.
struct Source {
  std::string description;  // for messages: "keyed clip" or the file name
  int width = 0;
  int height = 0;
  qelrender::Rational rate{30, 1};        // frame n is at n / rate (constant rate)
  qelrender::Rational outputRate{30, 1};  // the time grid of written videos
  bool ownTiming = false;                 // frames at the input's own times
  long frames = -1;                       // to render; -1: up to the end of the input
  long expected = -1;                     // for the progress bar and the contact sheet; -1 unknown
  std::optional<qelhost::DemoClip> clip;
  qelrender::DecodeSettings decode;
};

// Settles the source from the options; an exit status on failure.
std::optional<int> PrepareSource(const Options& options, Source& source) {
  if (options.input.empty()) {
    source.clip.emplace(options.variant);
    source.description = qelhost::DemoClip::VariantName(options.variant) + " clip";
    source.width = options.width.value_or(kClipDefaultWidth);
    source.height = options.height.value_or(kClipDefaultHeight);
    source.frames = source.expected = options.frames.value_or(kClipDefaultFrames);
    return std::nullopt;
  }
  const std::string& path = options.input;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) {
    std::fprintf(stderr, "qel-render: --input %s: no such file\n", path.c_str());
    return kExitUsage;
  }
  std::string error;
  const auto probe = qelrender::ProbeVideo(path, &error);
  if (!probe) {
    const bool missingTool = error.find("not found") != std::string::npos;
    std::fprintf(stderr, "qel-render: --input %s: %s\n", path.c_str(),
                 missingTool ? error.c_str() : ("not a video ffmpeg can decode: " + error).c_str());
    return missingTool ? kExitFailure : kExitUsage;
  }
  source.description = path;
  source.width = options.width.value_or(probe->width);
  source.height = options.height.value_or(probe->height);
  if (source.width < 16 || source.height < 16 || source.width > 8192 || source.height > 8192) {
    std::fprintf(stderr, "qel-render: --input %s is %dx%d; give --size within 16..8192 per side\n",
                 path.c_str(), probe->width, probe->height);
    return kExitUsage;
  }
  if (options.fps) {
    source.rate = source.outputRate = *options.fps;
  } else if (probe->frameRate.Valid()) {
    // Every frame once, at its own time; videos are written on the finest
    // grid the input's timestamps need (its base rate), a frame held there
    // until the next one is due.
    source.ownTiming = true;
    source.rate = probe->frameRate;
    source.outputRate =
        probe->baseRate.Valid() && probe->baseRate.Value() <= 240.0 ? probe->baseRate : probe->frameRate;
  } else {
    std::fprintf(stderr, "qel-render: --input %s does not declare a frame rate; give --fps\n", path.c_str());
    return kExitUsage;
  }
  source.frames = options.frames.value_or(-1);
  if (probe->frameEstimate > 0) {
    const long left = std::max(0L, probe->frameEstimate - options.start);
    source.expected = source.frames > 0 ? std::min(source.frames, left) : left;
  } else {
    source.expected = source.frames;
  }
  source.decode = {path,          source.width,  source.height,   source.rate,
                   options.start, source.frames, source.ownTiming};
  return std::nullopt;
}

// Where a variation's PNG frames go: --out, or its own folder there when
// the variations are named.
std::string PngFolderFor(const Options& options, const std::string& slug) {
  return options.Named() ? (std::filesystem::path(options.out) / slug).string() : options.out;
}

// A variation's video: --video, else DIR/render.mp4 or DIR/<slug>.mp4.
std::string VideoPathFor(const Options& options, const std::string& slug) {
  if (!options.video.empty()) return options.video;
  return (std::filesystem::path(options.out) / ((options.Named() ? slug : "render") + ".mp4")).string();
}

// One variation: its own plugin instance, settings and outputs.
struct Lane {
  std::string name;
  FFInstanceID instance = nullptr;
  std::vector<qelhost::ParameterSetting> settings;  // one per parameter, the last given
  std::string pngFolder;                            // empty: no PNG frames
  std::string videoPath;                            // empty: no video
  std::string container;
  std::unique_ptr<qelrender::VideoWriter> writer;
};

// Resolves the settings of every variation; an exit status on failure.
std::optional<int> ResolveLanes(const Options& options, const std::vector<qelhost::ParameterInfo>& parameters,
                                const std::string& pluginName, std::vector<Lane>& lanes) {
  std::string error;
  for (const qelrender::Variation& variation : options.variations) {
    Lane lane;
    lane.name = variation.name;
    std::map<FFUInt32, std::size_t> slot;  // parameter index -> position in lane.settings
    std::vector<std::string> all = options.settings;
    all.insert(all.end(), variation.settings.begin(), variation.settings.end());
    std::vector<std::string> origins = options.origins;
    origins.insert(origins.end(), variation.origins.begin(), variation.origins.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string& assignment = all[i];
      auto setting = qelhost::ResolveSetting(parameters, assignment, &error);
      if (!setting) {
        // A line of a settings file is named by file and line.
        const std::string where = origins[i].empty() ? "--set " + assignment : origins[i] + ": " + assignment;
        std::fprintf(stderr, "qel-render: %s%s: %s\n", where.c_str(),
                     variation.name.empty() ? "" : (" (variation " + variation.name + ")").c_str(),
                     error.c_str());
        if (error.rfind("unknown parameter", 0) == 0) {
          std::fprintf(stderr, "Parameters of %s:\n%s", pluginName.c_str(),
                       qelhost::DescribeParameterList(parameters).c_str());
        }
        return kExitUsage;
      }
      // A later setting of the same parameter replaces the earlier one.
      if (const auto it = slot.find(setting->index); it != slot.end()) {
        lane.settings[it->second] = *setting;
      } else {
        slot[setting->index] = lane.settings.size();
        lane.settings.push_back(*setting);
      }
    }
    const std::string slug = qelrender::Slug(variation.name);
    switch (options.format) {
      case OutputFormat::kPng:
        lane.pngFolder = PngFolderFor(options, slug);
        break;
      case OutputFormat::kMp4:
        lane.videoPath = VideoPathFor(options, slug);
        lane.container = options.video.empty() ? "mp4" : qelrender::ContainerForName(options.video);
        break;
      case OutputFormat::kNone:
        break;
    }
    lanes.push_back(std::move(lane));
  }
  return std::nullopt;
}

bool IsOurFrame(const std::filesystem::path& file, const std::string& stem) {
  const std::string name = file.filename().string();
  return name.size() == stem.size() + 10 && name.rfind(stem + "_", 0) == 0 && name.ends_with(".png");
}

// Our frames (STEM_NNNNN.png) in a folder; none when it does not exist.
std::vector<std::filesystem::path> FramesIn(const std::string& folder, const std::string& stem) {
  std::vector<std::filesystem::path> frames;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsOurFrame(it->path(), stem)) frames.push_back(it->path());
  }
  return frames;
}

// What this run would write, checked before anything renders: an existing
// file or frames are replaced only with --overwrite (the old frames are
// then added to *oldFrames, to be removed before the first frame is
// written, so that none of a longer earlier run stays behind); --out must
// not be a file. An exit status on failure.
std::optional<int> CheckOutputs(const Options& options, std::vector<std::filesystem::path>* oldFrames) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool outUsed = options.inputs || options.format == OutputFormat::kPng ||
                       (options.format == OutputFormat::kMp4 && options.video.empty());
  if (outUsed && fs::exists(options.out, ec) && !fs::is_directory(options.out, ec)) {
    std::fprintf(stderr, "qel-render: --out %s is a file; it names the output folder\n", options.out.c_str());
    return kExitUsage;
  }
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> frameFolders;  // folder, stem
  if (!options.contactSheet.empty()) files.push_back(options.contactSheet);
  if (!options.tracks.empty()) files.push_back(options.tracks);
  if (!options.mot.empty()) files.push_back(options.mot);
  if (options.inputs) frameFolders.emplace_back(options.out, "input");
  for (const qelrender::Variation& variation : options.variations) {
    const std::string slug = qelrender::Slug(variation.name);
    if (options.format == OutputFormat::kPng) {
      frameFolders.emplace_back(PngFolderFor(options, slug), "frame");
    } else if (options.format == OutputFormat::kMp4) {
      files.push_back(VideoPathFor(options, slug));
    }
  }
  for (const std::string& file : files) {
    if (!options.input.empty() && SameFile(file, options.input)) {
      std::fprintf(stderr, "qel-render: %s is the input; it cannot be written over\n", file.c_str());
      return kExitUsage;
    }
    if (fs::is_directory(file, ec)) {
      std::fprintf(stderr, "qel-render: %s is a folder, not a file name\n", file.c_str());
      return kExitUsage;
    }
    if (fs::exists(file, ec) && !options.overwrite) {
      std::fprintf(stderr, "qel-render: %s exists; give --overwrite (or -y) to replace it\n", file.c_str());
      return kExitUsage;
    }
  }
  for (const auto& [folder, stem] : frameFolders) {
    const auto frames = FramesIn(folder, stem);
    if (frames.empty()) continue;
    if (!options.overwrite) {
      std::fprintf(stderr,
                   "qel-render: %s already holds frames (%s_NNNNN.png); give --overwrite (or -y) to "
                   "replace them\n",
                   folder.c_str(), stem.c_str());
      return kExitUsage;
    }
    oldFrames->insert(oldFrames->end(), frames.begin(), frames.end());
  }
  return std::nullopt;
}

bool MakeFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    std::fprintf(stderr, "qel-render: cannot create %s: %s\n", folder.string().c_str(), ec.message().c_str());
  return !ec;
}

class Renderer {
 public:
  explicit Renderer(const Options& options) : options_(options) {}
  int Run();

 private:
  std::optional<int> Setup();
  int RenderFrames();
  int CloseOutputs(bool interrupted);
  int Finish(int status);
  // Prints a written path on standard output, out of the progress bar's way.
  void PrintPath(const std::string& path);

  const Options& options_;
  Source source_;
  std::unique_ptr<qelhost::GlContext> context_;
  std::unique_ptr<qelhost::PluginHost> host_;
  std::string pluginName_;
  std::vector<Lane> lanes_;
  std::unique_ptr<qelhost::HostFramebuffer> target_;
  std::unique_ptr<qelhost::InputTexture> input_;
  std::unique_ptr<qelrender::VideoReader> reader_;
  std::unique_ptr<qelrender::ContactSheet> sheet_;
  std::unique_ptr<qelrender::ProgressBar> progress_;
  std::unique_ptr<qelrender::TracksRecorder> tracks_;
  std::vector<std::filesystem::path> oldFrames_;  // frames of an earlier run, removed when overwriting
  bool stdoutIsTerminal_ = false;
  long rendered_ = 0;
  double seconds_ = 0;
  bool interrupted_ = false;
};

void Renderer::PrintPath(const std::string& path) {
  if (progress_ && stdoutIsTerminal_) progress_->Clear();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

std::optional<int> Renderer::Setup() {
  std::string error;
  if (!options_.list && !options_.version) {
    if (const auto status = PrepareSource(options_, source_)) return status;
    if (const auto status = CheckOutputs(options_, &oldFrames_)) return status;
    // Before any rendering: an MP4 needs an H.264 encoder in this ffmpeg.
    if (options_.format == OutputFormat::kMp4 && !qelrender::FindH264Encoder(&error)) {
      std::fprintf(stderr, "qel-render: cannot write MP4: %s\n", error.c_str());
      return kExitFailure;
    }
  }

  // Offline frames take longer than real time; with the demo clock the
  // plugin's time is the host time we send, so frame n always looks the same.
  // The plugin reads the variable once, so it is set before loading.
  if (!options_.wallClock) setenv("FX_DEMO_CLOCK", "1", /*overwrite=*/0);
  // The blob data: to the recorder's port of its own, and to every --osc target.
  std::string oscTargets;
  if (!options_.list && (!options_.tracks.empty() || !options_.mot.empty())) {
    tracks_ = qelrender::TracksRecorder::Start(options_.tracks, options_.mot, options_.start, &error);
    if (!tracks_) {
      std::fprintf(stderr, "qel-render: %s: %s\n", options_.tracks.empty() ? "--mot" : "--tracks",
                   error.c_str());
      return kExitFailure;
    }
    oscTargets = tracks_->Target();
  }
  if (!options_.list)
    for (const std::string& target : options_.osc) oscTargets += (oscTargets.empty() ? "" : ",") + target;
  if (!oscTargets.empty() && !qelhost::SetOscTargetEnvironment(oscTargets)) {
    std::fprintf(stderr, "qel-render: cannot set QEL_OSC\n");
    return kExitFailure;
  }
  // The context comes first so that every call, queries included, is checked.
  context_ = qelhost::GlContext::Create(&error);
  if (!context_) {
    std::fprintf(stderr, "qel-render: cannot create an OpenGL 4.1 context: %s\n", error.c_str());
    return kExitFailure;
  }
  host_ = qelhost::PluginHost::Load(options_.plugin, &error);
  if (!host_) {
    std::fprintf(stderr, "qel-render: %s\n", error.c_str());
    return kExitFailure;
  }
  if (host_->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "qel-render: the plugin failed to initialise\n");
    return kExitFailure;
  }
  const auto info = host_->Info();
  if (!info) {
    std::fprintf(stderr, "qel-render: the plugin gave no information record\n");
    return kExitFailure;
  }
  if (info->type != ffgl::kEffect) {
    std::fprintf(stderr, "qel-render: %s is not an effect (type %u)\n", info->name.c_str(), info->type);
    return kExitFailure;
  }
  pluginName_ = info->name;
  if (options_.version) {
    const PluginExtendedInfoStruct* extended = host_->ExtendedInfo();
    std::printf("qel-render %s\n%s plugin %u.%u (%s, FFGL %u.%u) %s\n", QEL_RENDER_VERSION,
                info->name.c_str(), extended ? extended->PluginMajorVersion : 0u,
                extended ? extended->PluginMinorVersion : 0u, info->uniqueId.c_str(), info->apiMajor,
                info->apiMinor, options_.plugin.c_str());
    return ReportViolations(*host_) ? kExitFailure : 0;
  }
  const std::vector<qelhost::ParameterInfo> parameters = host_->DescribeParameters();
  if (options_.list) {
    std::printf("%s (%s), %zu parameters:\n%s", info->name.c_str(), info->uniqueId.c_str(), parameters.size(),
                qelrender::DescribeParametersWithNotes(parameters).c_str());
    return ReportViolations(*host_) ? kExitFailure : 0;
  }
  // Every setting of every variation is checked before the first frame.
  if (const auto status = ResolveLanes(options_, parameters, pluginName_, lanes_)) return status;
  if (ReportViolations(*host_)) return kExitFailure;

  const int width = source_.width, height = source_.height;
  target_ = qelhost::HostFramebuffer::Create(width, height, &error);
  if (!target_) {
    std::fprintf(stderr, "qel-render: host framebuffer: %s\n", error.c_str());
    return kExitFailure;
  }
  const int hardwareWidth = options_.pad ? NextPowerOfTwo(width) : width;
  const int hardwareHeight = options_.pad ? NextPowerOfTwo(height) : height;
  input_ = qelhost::InputTexture::Create(width, height, hardwareWidth, hardwareHeight, &error);
  if (!input_) {
    std::fprintf(stderr, "qel-render: input texture: %s\n", error.c_str());
    return kExitFailure;
  }

  for (Lane& lane : lanes_) {
    target_->Bind();  // hosts instantiate with their own framebuffer bound
    lane.instance = host_->Instantiate(target_->Viewport());
    if (!lane.instance) {
      std::fprintf(stderr, "qel-render: the plugin failed to instantiate at %dx%d\n", width, height);
      ReportViolations(*host_);
      return kExitFailure;
    }
    host_->SetHostInfo(lane.instance, "qel-render", "1.0");
    for (const qelhost::ParameterSetting& s : lane.settings) {
      if (host_->SetParameter(lane.instance, s.index, s.value) != ffgl::kSuccess) {
        std::fprintf(stderr, "qel-render: the plugin refused %s = %g\n", s.name.c_str(),
                     static_cast<double>(s.value));
        return kExitFailure;
      }
      const std::optional<float> stored = host_->GetParameter(lane.instance, s.index);
      if (!stored || *stored != s.value) {
        std::fprintf(stderr, "qel-render: warning: %s was set to %g but reads back as %g\n", s.name.c_str(),
                     static_cast<double>(s.value), stored ? static_cast<double>(*stored) : std::nan(""));
      }
    }
  }

  // Output folders and encoders; with --overwrite, first the frames of an
  // earlier run.
  for (const std::filesystem::path& frame : oldFrames_) {
    std::error_code ec;
    std::filesystem::remove(frame, ec);
  }
  if ((options_.format == OutputFormat::kPng || options_.inputs) && !MakeFolder(options_.out))
    return kExitFailure;
  for (Lane& lane : lanes_) {
    if (!lane.pngFolder.empty() && !MakeFolder(lane.pngFolder)) return kExitFailure;
    if (lane.videoPath.empty()) continue;
    if (!MakeFolder(std::filesystem::path(lane.videoPath).parent_path())) return kExitFailure;
    std::string encoder = qelrender::FindH264Encoder(&error).value_or("libx264");
    lane.writer = qelrender::VideoWriter::Open(
        {lane.videoPath, width, height, source_.outputRate, encoder, lane.container}, &error);
    if (!lane.writer) {
      std::fprintf(stderr, "qel-render: cannot start the encoder: %s\n", error.c_str());
      return kExitFailure;
    }
    qelrender::interrupt::AddPartialFile(lane.videoPath);
  }
  if (!options_.contactSheet.empty()) {
    if (!MakeFolder(std::filesystem::path(options_.contactSheet).parent_path())) return kExitFailure;
    std::vector<std::string> names;
    for (const Lane& lane : lanes_) names.push_back(lane.name);
    // The sheet's frames are planned from the expected length; when that
    // turns out wrong the sheet spreads its frames over what was rendered.
    sheet_ = std::make_unique<qelrender::ContactSheet>(
        names, width, height, source_.expected,
        qelrender::ContactSheet::Settings{options_.sheetFrames, options_.tileWidth, options_.sheetColumns});
  }
  if (!source_.clip) {
    reader_ = qelrender::VideoReader::Open(source_.decode, &error);
    if (!reader_) {
      std::fprintf(stderr, "qel-render: cannot start the decoder: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  return std::nullopt;
}

int Renderer::RenderFrames() {
  std::string error;
  const bool stderrIsTerminal = ::isatty(STDERR_FILENO);
  // Into a log (not a terminal) a line every few seconds, unless --no-progress.
  stdoutIsTerminal_ = ::isatty(STDOUT_FILENO);
  progress_ =
      std::make_unique<qelrender::ProgressBar>(stderr, options_.progress, stderrIsTerminal, source_.expected);
  const qelhost::PngAlpha alpha =
      options_.opaque ? qelhost::PngAlpha::kOverBlack : qelhost::PngAlpha::kStraight;
  qelhost::Image picture(source_.width, source_.height);
  const auto started = std::chrono::steady_clock::now();
  const double rate = source_.rate.Value();
  double firstSeconds = 0.0;

  for (long offset = 0; source_.frames < 0 || offset < source_.frames; ++offset) {
    // Ctrl-C: stop between frames; the outputs are closed with what there is.
    if (qelrender::interrupt::Requested()) {
      interrupted_ = true;
      break;
    }
    const long n = options_.start + offset;
    double seconds = static_cast<double>(n) / rate;
    if (source_.clip) {
      source_.clip->RenderInto(n, source_.width, source_.height, picture.rgba.data());
    } else {
      const auto result = reader_->Read(picture, &error, &seconds);
      if (result == qelrender::VideoReader::Result::kEnd) break;
      if (result == qelrender::VideoReader::Result::kError) {
        progress_->Clear();
        std::fprintf(stderr, "qel-render: %s: %s\n", options_.input.c_str(), error.c_str());
        return kExitFailure;
      }
    }
    input_->Upload(picture);
    if (options_.inputs) {
      const std::string path = FramePath(options_.out, "input", n);
      if (!qelhost::WritePng(path, picture, alpha, &error)) {
        progress_->Clear();
        std::fprintf(stderr, "qel-render: %s\n", error.c_str());
        return kExitFailure;
      }
      PrintPath(path);
    }
    if (offset == 0) firstSeconds = seconds;
    const double beats = seconds * options_.bpm / 60.0;
    for (std::size_t l = 0; l < lanes_.size(); ++l) {
      Lane& lane = lanes_[l];
      host_->SetTime(lane.instance, seconds);
      host_->SetBeatInfo(lane.instance, options_.bpm, static_cast<float>(std::fmod(beats / 4.0, 1.0)));
      if (host_->ProcessFrame(lane.instance, *target_, input_.get()) != ffgl::kSuccess) {
        progress_->Clear();
        std::fprintf(stderr, "qel-render: the plugin failed to process frame %ld\n", n);
        return kExitFailure;
      }
      if (!host_->ContractViolations().empty()) {
        progress_->Clear();
        std::fprintf(stderr, "qel-render: stopped at frame %ld\n", n);
        return kExitFailure;
      }
      const qelhost::Image frame = target_->ReadPixels();
      if (!lane.pngFolder.empty()) {
        const std::string path = FramePath(lane.pngFolder, "frame", n);
        if (!qelhost::WritePng(path, frame, alpha, &error)) {
          progress_->Clear();
          std::fprintf(stderr, "qel-render: %s\n", error.c_str());
          return kExitFailure;
        }
        PrintPath(path);
      }
      if (lane.writer && !lane.writer->WriteAt(frame, seconds - firstSeconds, &error)) {
        progress_->Clear();
        std::fprintf(stderr, "qel-render: %s\n", error.c_str());
        return kExitFailure;
      }
      if (sheet_) sheet_->Add(static_cast<int>(l), offset, n, frame);
    }
    rendered_ = offset + 1;
    progress_->Update(rendered_);
  }
  progress_->Clear();
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (reader_ && !reader_->Finish(&error) && !interrupted_) {
    std::fprintf(stderr, "qel-render: %s\n", error.c_str());
    return kExitFailure;
  }
  if (interrupted_) return CloseOutputs(true);
  if (rendered_ == 0) {
    std::fprintf(stderr, "qel-render: --input %s has no frames from frame %ld on\n", options_.input.c_str(),
                 options_.start);
    return kExitUsage;
  }
  if (source_.frames > 0 && rendered_ < source_.frames) {
    std::fprintf(stderr, "qel-render: the input ended after %ld of %ld frames\n", rendered_, source_.frames);
  }
  return CloseOutputs(false);
}

// Finishes the videos and writes the contact sheet. Interrupted: with the
// frames rendered so far, one line saying so, exit status 130 (nothing is
// kept when no frame was rendered).
int Renderer::CloseOutputs(bool interrupted) {
  std::string error;
  if (interrupted && rendered_ == 0) {
    std::fprintf(stderr, "qel-render: interrupted before the first frame; nothing written\n");
    return qelrender::interrupt::kExitInterrupted;
  }
  int videos = 0;
  for (Lane& lane : lanes_) {
    if (!lane.writer) continue;
    if (!lane.writer->Finish(&error)) {
      std::fprintf(stderr, "qel-render: %s\n", error.c_str());
      return kExitFailure;
    }
    lane.writer.reset();
    qelrender::interrupt::RemovePartialFile(lane.videoPath);
    PrintPath(lane.videoPath);
    ++videos;
  }
  if (sheet_) {
    const qelrender::Canvas canvas = sheet_->Compose();
    if (!qelhost::WritePng(options_.contactSheet, canvas.ToImage(), qelhost::PngAlpha::kOverBlack, &error)) {
      std::fprintf(stderr, "qel-render: %s\n", error.c_str());
      return kExitFailure;
    }
    PrintPath(options_.contactSheet);
  }
  if (tracks_) {
    if (!tracks_->Finish(source_.width, source_.height, &error)) {
      std::fprintf(stderr, "qel-render: %s\n", error.c_str());
      return kExitFailure;
    }
    if (!options_.tracks.empty()) PrintPath(options_.tracks);
    if (!options_.mot.empty()) PrintPath(options_.mot);
  }
  if (interrupted) {
    std::string what =
        videos == 1 ? lanes_.front().videoPath + " holds" : std::to_string(videos) + " videos hold";
    if (videos == 0) what = "the outputs hold";
    std::fprintf(stderr, "qel-render: interrupted; %s the %ld frame%s rendered so far\n", what.c_str(),
                 rendered_, rendered_ == 1 ? "" : "s");
    return qelrender::interrupt::kExitInterrupted;
  }
  return 0;
}

int Renderer::Finish(int status) {
  // A render that failed leaves no video that looks complete: the encoder is
  // stopped and its partial file removed.
  for (Lane& lane : lanes_) {
    if (!lane.writer) continue;
    lane.writer->Abort();
    lane.writer.reset();
    std::error_code ec;
    std::filesystem::remove(lane.videoPath, ec);
    qelrender::interrupt::RemovePartialFile(lane.videoPath);
  }
  if (reader_) reader_->Finish(nullptr);
  if (host_ && context_) {
    for (Lane& lane : lanes_) {
      if (lane.instance && host_->Deinstantiate(lane.instance) != ffgl::kSuccess) {
        std::fprintf(stderr, "qel-render: de-instantiation failed\n");
        status = kExitFailure;
      }
    }
    if (host_->Deinitialise() != ffgl::kSuccess) {
      std::fprintf(stderr, "qel-render: de-initialisation failed\n");
      status = kExitFailure;
    }
    if (ReportViolations(*host_)) status = kExitFailure;
  }
  return status;
}

int Renderer::Run() {
  if (const auto status = Setup()) return Finish(*status);
  const int status = Finish(RenderFrames());
  if (status == 0) {
    char variations[32] = "";
    if (lanes_.size() > 1) std::snprintf(variations, sizeof variations, " x %zu variations", lanes_.size());
    std::fprintf(stderr, "qel-render: %ld frames%s of %dx%d (%s) in %.2f s (%.1f frames per second)\n",
                 rendered_, variations, source_.width, source_.height, source_.description.c_str(), seconds_,
                 seconds_ > 0 ? static_cast<double>(rendered_) / seconds_ : 0.0);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const qelrender::ParseResult parsed = qelrender::ParseOptions(argc, argv, QEL_DEFAULT_PLUGIN_PATH);
  if (parsed.help) {
    std::fputs(qelrender::kUsage, stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "qel-render: %s\n(see qel-render --help)\n", parsed.error.c_str());
    return kExitUsage;
  }
  qelrender::interrupt::Install();
  Renderer renderer(*parsed.options);
  return renderer.Run();
}
