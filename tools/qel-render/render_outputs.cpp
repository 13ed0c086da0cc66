/*
 * Turns the options into one set of paths per look and carries the rendered pictures to them. The
 * calls build on one another: Check looks for conflicts and collects old frames, Open deletes
 * those and starts the encoders, WriteInput and WriteLook take the pictures, and Finish or Abort
 * ends the run. A look's writer is the state these share: Open sets it, and it is reset once its
 * video is finished or dropped. While a video is incomplete, its path is also listed with the
 * interrupt code.
 */
#include "render_outputs.h"

#include <cstdio>
#include <utility>

#include "interrupt.h"

namespace qelrender {
namespace {

namespace fs = std::filesystem;

// Pads the number with zeros to at least five digits, so 42 with stem "frame" gives
// frame_00042.png and the names sort in frame order.
std::string FramePath(const std::string& folder, const char* stem, long frame) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%05ld.png", stem, frame);
  return (fs::path(folder) / name).string();
}

// Where a look's PNG frames go: --out, or its own folder there when the
// looks are named.
std::string PngFolderFor(const Options& options, const std::string& slug) {
  return options.Named() ? (fs::path(options.out) / slug).string() : options.out;
}

// A look's video: --video, else DIR/render.mp4 or DIR/<slug>.mp4.
std::string VideoPathFor(const Options& options, const std::string& slug) {
  if (!options.video.empty()) return options.video;
  return (fs::path(options.out) / ((options.Named() ? slug : "render") + ".mp4")).string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Compares the files themselves, so a hard or symbolic link to the input counts as the input
  // even though its name differs.
  if (fs::equivalent(a, b, ec)) return true;
  // The output may not exist yet: compare what the names resolve to.
  const auto canonicalA = fs::weakly_canonical(a, ec);
  const auto canonicalB = fs::weakly_canonical(b, ec);
  return !ec && canonicalA == canonicalB;
}

bool IsOurFrame(const fs::path& file, const std::string& stem) {
  const std::string name = file.filename().string();
  // The ten characters beyond the stem are the underscore, five for the number and four for
  // ".png": frame_00042.png has 5 + 10 = 15.
  return name.size() == stem.size() + 10 && name.rfind(stem + "_", 0) == 0 && name.ends_with(".png");
}

// Our frames (STEM_NNNNN.png) in a folder; none when it does not exist.
std::vector<fs::path> FramesIn(const std::string& folder, const std::string& stem) {
  std::vector<fs::path> frames;
  std::error_code ec;
  // The error_code forms keep this from throwing: a folder that cannot be opened skips the loop,
  // and an error on the way ends it with the frames found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsOurFrame(it->path(), stem)) frames.push_back(it->path());
  }
  return frames;
}

Status MakeFolder(const fs::path& folder) {
  // A bare file name such as "out.mp4" has an empty parent path; it lies in the current folder, so
  // there is nothing to create.
  if (folder.empty()) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Status::Failure("cannot create " + folder.string() + ": " + ec.message());
  return {};
}

}  // namespace

// Only works out names and leaves the disk alone. The options are kept by reference and must
// outlive this object. Looks are added in the order of the variations, which is what makes the
// index given to WriteLook valid.
RenderOutputs::RenderOutputs(const Options& options)
    : options_(options),
      alpha_(options.opaque ? qelhost::PngAlpha::kOverBlack : qelhost::PngAlpha::kStraight) {
  for (const Variation& variation : options.variations) {
    LookOutput look;
    look.name = variation.name;
    const std::string slug = Slug(variation.name);
    switch (options.format) {
      case OutputFormat::kPng:
        look.pngFolder = PngFolderFor(options, slug);
        break;
      case OutputFormat::kMp4:
        look.videoPath = VideoPathFor(options, slug);
        look.container = options.video.empty() ? "mp4" : ContainerForName(options.video);
        break;
      case OutputFormat::kNone:
        break;
    }
    looks_.push_back(std::move(look));
  }
}

Status RenderOutputs::Check() {
  std::error_code ec;
  // With --video and no input frames, for example, nothing goes to --out, so a file of that name
  // is no obstacle.
  const bool outUsed = options_.inputs || options_.format == OutputFormat::kPng ||
                       (options_.format == OutputFormat::kMp4 && options_.video.empty());
  if (outUsed && fs::exists(options_.out, ec) && !fs::is_directory(options_.out, ec))
    return Status::Usage("--out " + options_.out + " is a file; it names the output folder");
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> frameFolders;  // folder, stem
  if (!options_.contactSheet.empty()) files.push_back(options_.contactSheet);
  if (!options_.tracks.empty()) files.push_back(options_.tracks);
  if (!options_.mot.empty()) files.push_back(options_.mot);
  if (options_.inputs) frameFolders.emplace_back(options_.out, "input");
  for (const LookOutput& look : looks_) {
    if (!look.pngFolder.empty()) frameFolders.emplace_back(look.pngFolder, "frame");
    if (!look.videoPath.empty()) files.push_back(look.videoPath);
  }
  for (const std::string& file : files) {
    // Tested before the --overwrite rule, so that option cannot permit writing over the input.
    if (!options_.input.empty() && SameFile(file, options_.input))
      return Status::Usage(file + " is the input; it cannot be written over");
    if (fs::is_directory(file, ec)) return Status::Usage(file + " is a folder, not a file name");
    if (fs::exists(file, ec) && !options_.overwrite)
      return Status::Usage(file + " exists; give --overwrite (or -y) to replace it");
  }
  for (const auto& [folder, stem] : frameFolders) {
    const auto frames = FramesIn(folder, stem);
    if (frames.empty()) continue;
    if (!options_.overwrite) {
      return Status::Usage(folder + " already holds frames (" + stem +
                           "_NNNNN.png); give --overwrite (or -y) to replace them");
    }
    // Reached only with --overwrite. The frames are just noted here, so a Check that fails further
    // on has deleted nothing.
    oldFrames_.insert(oldFrames_.end(), frames.begin(), frames.end());
  }
  // Before any rendering: an MP4 needs an H.264 encoder in this ffmpeg.
  std::string error;
  if (options_.format == OutputFormat::kMp4 && !FindH264Encoder(&error))
    return Status::Failure("cannot write MP4: " + error);
  return {};
}

Status RenderOutputs::StartTracks(std::string& oscTarget) {
  // With neither file wanted, oscTarget stays as the caller passed it and tracks_ stays null,
  // which Finish takes as no tracks.
  if (options_.tracks.empty() && options_.mot.empty()) return {};
  std::string error;
  tracks_ = TracksRecorder::Start(options_.tracks, options_.mot, options_.start, &error);
  if (!tracks_) return Status::Failure((options_.tracks.empty() ? "--mot: " : "--tracks: ") + error);
  oscTarget = tracks_->Target();
  return {};
}

Status RenderOutputs::Open(int width, int height, const Rational& videoRate, long expectedFrames) {
  for (const fs::path& frame : oldFrames_) {
    std::error_code ec;
    fs::remove(frame, ec);
  }
  if (options_.format == OutputFormat::kPng || options_.inputs) {
    if (Status made = MakeFolder(options_.out); !made.Ok()) return made;
  }
  std::string error;
  for (LookOutput& look : looks_) {
    if (!look.pngFolder.empty()) {
      if (Status made = MakeFolder(look.pngFolder); !made.Ok()) return made;
    }
    if (look.videoPath.empty()) continue;
    if (Status made = MakeFolder(fs::path(look.videoPath).parent_path()); !made.Ok()) return made;
    // Check has already failed the run when no encoder is found, so the fallback name matters only
    // if the search comes out differently now.
    const std::string encoder = FindH264Encoder(&error).value_or("libx264");
    look.writer =
        VideoWriter::Open({look.videoPath, width, height, videoRate, encoder, look.container}, &error);
    if (!look.writer) return Status::Failure("cannot start the encoder: " + error);
    // Listed only once the encoder has started. If a later look fails, the writers opened so far
    // remain in looks_, where Abort finds them.
    interrupt::AddPartialFile(look.videoPath);
  }
  if (!options_.contactSheet.empty()) {
    if (Status made = MakeFolder(fs::path(options_.contactSheet).parent_path()); !made.Ok()) return made;
    std::vector<std::string> names;
    for (const LookOutput& look : looks_) names.push_back(look.name);
    // The sheet's frames are planned from the expected length; when that
    // turns out wrong the sheet spreads its frames over what was rendered.
    sheet_ = std::make_unique<ContactSheet>(
        names, width, height, expectedFrames,
        ContactSheet::Settings{options_.sheetFrames, options_.tileWidth, options_.sheetColumns});
  }
  return {};
}

// The bar is borrowed, not owned: it must stay alive while paths are printed. Null means there is
// no bar to clear.
void RenderOutputs::AttachProgress(ProgressBar* progress, bool stdoutIsTerminal) {
  progress_ = progress;
  stdoutIsTerminal_ = stdoutIsTerminal;
}

void RenderOutputs::PrintPath(const std::string& path) {
  // On a terminal the path would otherwise land on the bar's line. The flush lets a program
  // reading our output through a pipe learn of each file at once, not when the buffer fills.
  if (progress_ && stdoutIsTerminal_) progress_->Clear();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

Status RenderOutputs::WriteInput(long number, const qelhost::Image& picture) {
  if (!options_.inputs) return {};
  const std::string path = FramePath(options_.out, "input", number);
  std::string error;
  if (!qelhost::WritePng(path, picture, alpha_, &error)) return Status::Failure(error);
  PrintPath(path);
  return {};
}

Status RenderOutputs::WriteLook(std::size_t index, long offset, long number, const qelhost::Image& frame,
                                double seconds) {
  // One picture can go to up to three places, each with its own measure: number names the PNG,
  // seconds places it in the video, and offset places it in the sheet. The first failed write
  // returns before the remaining ones.
  LookOutput& look = looks_[index];
  std::string error;
  if (!look.pngFolder.empty()) {
    const std::string path = FramePath(look.pngFolder, "frame", number);
    if (!qelhost::WritePng(path, frame, alpha_, &error)) return Status::Failure(error);
    PrintPath(path);
  }
  if (look.writer && !look.writer->WriteAt(frame, seconds, &error)) return Status::Failure(error);
  if (sheet_) sheet_->Add(static_cast<int>(index), offset, number, frame);
  return {};
}

Status RenderOutputs::Finish(bool interrupted, long rendered, int width, int height) {
  // Returns with the writers still open in looks_, so Abort can still stop them and remove their
  // files.
  if (interrupted && rendered == 0)
    return {interrupt::kExitInterrupted, "interrupted before the first frame; nothing written"};
  std::string error;
  int videos = 0;
  for (LookOutput& look : looks_) {
    if (!look.writer) continue;
    // The writer is reset and the path unlisted only after a successful finish. A video that fails
    // here therefore stays within Abort's reach, while those finished before it are kept.
    if (!look.writer->Finish(&error)) return Status::Failure(error);
    look.writer.reset();
    interrupt::RemovePartialFile(look.videoPath);
    PrintPath(look.videoPath);
    ++videos;
  }
  if (sheet_) {
    const Canvas canvas = sheet_->Compose();
    // The sheet is laid over black whatever --opaque says; that option governs only the frame
    // PNGs.
    if (!qelhost::WritePng(options_.contactSheet, canvas.ToImage(), qelhost::PngAlpha::kOverBlack, &error))
      return Status::Failure(error);
    PrintPath(options_.contactSheet);
  }
  if (tracks_) {
    if (!tracks_->Finish(width, height, &error)) return Status::Failure(error);
    if (!options_.tracks.empty()) PrintPath(options_.tracks);
    if (!options_.mot.empty()) PrintPath(options_.mot);
  }
  if (interrupted) {
    // One video of 12 frames reads "interrupted; PATH holds the 12 frames rendered so far". A
    // video count of one means a single look, so the front one is the right path to name.
    std::string what =
        videos == 1 ? looks_.front().videoPath + " holds" : std::to_string(videos) + " videos hold";
    if (videos == 0) what = "the outputs hold";
    return {interrupt::kExitInterrupted, "interrupted; " + what + " the " + std::to_string(rendered) +
                                             " frame" + (rendered == 1 ? "" : "s") + " rendered so far"};
  }
  return {};
}

// Drops only videos whose writer is still open, so a second call does nothing and PNG frames
// already written stay. The file is removed after its encoder is stopped, and unlisted last.
void RenderOutputs::Abort() {
  for (LookOutput& look : looks_) {
    if (!look.writer) continue;
    look.writer->Abort();
    look.writer.reset();
    std::error_code ec;
    fs::remove(look.videoPath, ec);
    interrupt::RemovePartialFile(look.videoPath);
  }
}

}  // namespace qelrender
