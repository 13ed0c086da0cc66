// What a render writes: PNG frames per look (and the input frames), one
// video per look through an ffmpeg encoder, the contact sheet, and the blob
// tracks the plugin sends over OSC (--tracks, --mot). Each written path is
// printed on standard output once its file is complete.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "ffmpeg_video.h"
#include "progress_bar.h"
#include "qelhost/image.h"
#include "qelhost/png_writer.h"
#include "render_options.h"
#include "status.h"
#include "tracks_csv.h"

namespace qelrender {

class RenderOutputs {
 public:
  explicit RenderOutputs(const Options& options);
  RenderOutputs(const RenderOutputs&) = delete;
  RenderOutputs& operator=(const RenderOutputs&) = delete;

  // Before anything renders: an existing file or frames are replaced only
  // with --overwrite (the old frames are removed by Open, so that none of a
  // longer earlier run stays behind); the input is never written over;
  // --out must not be a file; an MP4 needs an H.264 encoder in this ffmpeg.
  Status Check();
  // Starts the receiver of the blob tracks when they are to be written; the
  // OSC target the plugin is to send them to (empty when not).
  Status StartTracks(std::string& oscTarget);
  // Removes the frames of an earlier run, makes the folders, starts an
  // encoder per video and plans the contact sheet.
  Status Open(int width, int height, const Rational& videoRate, long expectedFrames);

  // Paths are printed out of the way of this progress bar (on a terminal).
  void AttachProgress(ProgressBar* progress, bool stdoutIsTerminal);
  Status WriteInput(long number, const qelhost::Image& picture);
  // A look's picture of frame `number`, the `offset`-th rendered, shown
  // from `seconds` after the first.
  Status WriteLook(std::size_t look, long offset, long number, const qelhost::Image& frame, double seconds);

  // Finishes the videos and writes the contact sheet and the tracks.
  // Interrupted: they hold the frames rendered so far, one line says so and
  // the exit status is 130 (nothing is kept when no frame was rendered).
  Status Finish(bool interrupted, long rendered, int width, int height);
  // After a failure: no video that looks complete is left behind (the
  // encoders are stopped and their files removed).
  void Abort();

 private:
  struct LookOutput {
    std::string name;
    std::string pngFolder;  // empty: no PNG frames
    std::string videoPath;  // empty: no video
    std::string container;
    std::unique_ptr<VideoWriter> writer;
  };

  void PrintPath(const std::string& path);

  const Options& options_;
  qelhost::PngAlpha alpha_;
  std::vector<LookOutput> looks_;  // one per variation, in order
  std::vector<std::filesystem::path> oldFrames_;
  std::unique_ptr<ContactSheet> sheet_;
  std::unique_ptr<TracksRecorder> tracks_;
  ProgressBar* progress_ = nullptr;
  bool stdoutIsTerminal_ = false;
};

}  // namespace qelrender
