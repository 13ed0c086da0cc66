// Where the frames of a render come from: the built-in demo clip, or a video
// file decoded by ffmpeg. Settles the picture size, the frame times and the
// length from the options and what ffprobe says of the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ffmpeg_video.h"
#include "qelhost/demo_clip.h"
#include "qelhost/image.h"
#include "render_options.h"
#include "status.h"

namespace qelrender {

class FrameSource {
 public:
  // Checks the input (size, rate) and settles what is rendered; nothing is
  // decoded yet.
  Status Prepare(const Options& options);
  // Starts the decoder of an input file (the clip needs none).
  Status Start();

  // Frame `number` (the clip) or the next frame of the input into
  // `picture`, with its time in seconds; `ended` when the input has no more.
  Status Read(long number, qelhost::Image& picture, double& seconds, bool& ended);
  // After the last frame: stops the decoder; a failure when it did not end
  // cleanly after delivering every frame.
  Status Finish();
  // Stops the decoder, however far it got.
  void Close();

  const std::string& Description() const { return description_; }  // "keyed clip" or the file name
  int Width() const { return width_; }
  int Height() const { return height_; }
  const Rational& OutputRate() const { return outputRate_; }
  long Frames() const { return frames_; }      // to render; -1: up to the end of the input
  long Expected() const { return expected_; }  // for the progress and the contact sheet; -1 unknown

 private:
  std::string path_;  // the input file; empty for the clip
  std::string description_;
  int width_ = 0;
  int height_ = 0;
  Rational rate_{30, 1};        // frame n is at n / rate (constant rate)
  Rational outputRate_{30, 1};  // the time grid of written videos
  long frames_ = -1;
  long expected_ = -1;
  std::optional<qelhost::DemoClip> clip_;
  DecodeSettings decode_;
  std::unique_ptr<VideoReader> reader_;
};

}  // namespace qelrender
