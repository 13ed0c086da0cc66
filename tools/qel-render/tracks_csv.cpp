#include "tracks_csv.h"

#include <cstdio>
#include <fstream>

namespace qelrender {

std::string FormatTracksCsv(const std::vector<qelhost::OscFrame>& frames, long firstFrame) {
  std::string text = "frame,time,id,x,y,width,height,alpha\n";
  char row[256];
  for (const qelhost::OscFrame& frame : frames) {
    for (const qelhost::OscBlobRow& b : frame.blobs) {
      std::snprintf(row, sizeof row, "%ld,%.6f,%d,%.6f,%.6f,%.6f,%.6f,%.6f\n", firstFrame + b.frame, b.time,
                    static_cast<int>(b.id), static_cast<double>(b.x), static_cast<double>(b.y),
                    static_cast<double>(b.width), static_cast<double>(b.height),
                    static_cast<double>(b.alpha));
      text += row;
    }
  }
  return text;
}

std::unique_ptr<TracksRecorder> TracksRecorder::Start(const std::string& path, long firstFrame,
                                                      std::string* error) {
  std::unique_ptr<TracksRecorder> recorder(new TracksRecorder());
  recorder->path_ = path;
  recorder->firstFrame_ = firstFrame;
  recorder->receiver_ = qelhost::OscBlobReceiver::Open(error);
  if (!recorder->receiver_) return nullptr;
  if (!qelhost::SetOscTargetEnvironment(recorder->receiver_->Target())) {
    if (error) *error = "cannot set QEL_OSC";
    return nullptr;
  }
  return recorder;
}

bool TracksRecorder::Finish(std::string* error) {
  const std::string text = FormatTracksCsv(receiver_->Drain(), firstFrame_);
  std::ofstream file(path_, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    if (error) *error = "cannot write " + path_;
    return false;
  }
  return true;
}

}  // namespace qelrender
