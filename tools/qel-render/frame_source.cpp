/*
 * Supplies the pictures of a render, either drawn by the demo clip or pulled from an ffmpeg
 * decoder. Prepare settles size, rate and length and fills decode_, Start opens the reader from
 * it, Read delivers one picture per call, and Finish or Close ends the decoder. Whether clip_
 * holds a value picks the branch in Start and Read, so Prepare must have succeeded before either
 * is called.
 */
#include "frame_source.h"

#include <algorithm>
#include <filesystem>

namespace qelrender {
namespace {

constexpr long kClipDefaultFrames = 30;
constexpr int kClipDefaultWidth = 1280;
constexpr int kClipDefaultHeight = 720;

}  // namespace

Status FrameSource::Prepare(const Options& options) {
  if (options.input.empty()) {
    // The clip returns early and leaves both rates at their 30/1 defaults, so its frame 45 is at
    // 1.5 s.
    clip_.emplace(options.variant);
    description_ = qelhost::DemoClip::VariantName(options.variant) + " clip";
    width_ = options.width.value_or(kClipDefaultWidth);
    height_ = options.height.value_or(kClipDefaultHeight);
    frames_ = expected_ = options.frames.value_or(kClipDefaultFrames);
    return {};
  }
  const std::string& path = options.input;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec))
    return Status::Usage("--input " + path + ": no such file");
  std::string error;
  const auto probe = ProbeVideo(path, &error);
  if (!probe) {
    // The wording of the probe's error picks the kind of status, so rewording it in ProbeVideo can
    // turn a failure into a usage error.
    if (error.find("not found") != std::string::npos)
      return Status::Failure("--input " + path + ": " + error);
    return Status::Usage("--input " + path + ": not a video ffmpeg can decode: " + error);
  }
  path_ = path;
  description_ = path;
  width_ = options.width.value_or(probe->width);
  height_ = options.height.value_or(probe->height);
  if (width_ < 16 || height_ < 16 || width_ > 8192 || height_ > 8192) {
    return Status::Usage("--input " + path + " is " + std::to_string(probe->width) + "x" +
                         std::to_string(probe->height) + "; give --size within 16..8192 per side");
  }
  bool ownTiming = false;  // frames at the input's own times
  if (options.fps) {
    rate_ = outputRate_ = *options.fps;
  } else if (probe->frameRate.Valid()) {
    // Every frame once, at its own time; videos are written on the finest
    // grid the input's timestamps need (its base rate), a frame held there
    // until the next one is due.
    ownTiming = true;
    rate_ = probe->frameRate;
    // With a frame rate of 24/1, a base rate of 60/1 is used as the grid, while one of 1000/1 is
    // over the limit and the grid falls back to 24/1.
    outputRate_ =
        probe->baseRate.Valid() && probe->baseRate.Value() <= 240.0 ? probe->baseRate : probe->frameRate;
  } else {
    return Status::Usage("--input " + path + " does not declare a frame rate; give --fps");
  }
  frames_ = options.frames.value_or(-1);
  if (probe->frameEstimate > 0) {
    // An estimate of 300 with start 100 leaves 200; asking for 250 frames then expects 200. A
    // start past the end expects 0.
    const long left = std::max(0L, probe->frameEstimate - options.start);
    expected_ = frames_ > 0 ? std::min(frames_, left) : left;
  } else {
    expected_ = frames_;
  }
  decode_ = {path, width_, height_, rate_, options.start, frames_, ownTiming};
  return {};
}

Status FrameSource::Start() {
  if (clip_) return {};
  std::string error;
  reader_ = VideoReader::Open(decode_, &error);
  if (!reader_) return Status::Failure("cannot start the decoder: " + error);
  return {};
}

Status FrameSource::Read(long number, qelhost::Image& picture, double& seconds, bool& ended) {
  // This is the clip's time; for a file the reader is handed the same variable to fill in.
  seconds = static_cast<double>(number) / rate_.Value();
  ended = false;
  if (clip_) {
    clip_->RenderInto(number, width_, height_, picture.rgba.data());
    return {};
  }
  std::string error;
  const auto result = reader_->Read(picture, &error, &seconds);
  if (result == VideoReader::Result::kError) return Status::Failure(path_ + ": " + error);
  ended = result == VideoReader::Result::kEnd;
  return {};
}

Status FrameSource::Finish() {
  std::string error;
  if (reader_ && !reader_->Finish(&error)) return Status::Failure(error);
  return {};
}

void FrameSource::Close() {
  if (reader_) reader_->Finish(nullptr);
}

}  // namespace qelrender
