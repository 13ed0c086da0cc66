// --tracks FILE.csv: the blob tracks of a render as a table. The plugin
// sends them over OSC when QEL_OSC names a target (one bundle per frame with
// tracks); the recorder receives them on a loopback port of its own, points
// QEL_OSC at it before the plugin is loaded, and at the end writes one row
// per track per frame:
//   frame,time,id,x,y,width,height,alpha
// (frame numbers of the render, time in seconds, the box in 0..1 picture
// coordinates with the origin at the top left). Frames without tracks have
// no rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qelhost/osc_receiver.h"

namespace qelrender {

// The CSV text of the received frames; `firstFrame` is the render's first
// frame number (the plugin counts its frames from 0).
std::string FormatTracksCsv(const std::vector<qelhost::OscFrame>& frames, long firstFrame);

class TracksRecorder {
 public:
  // Opens the receiver and sets QEL_OSC; null with a message on failure.
  static std::unique_ptr<TracksRecorder> Start(const std::string& path, long firstFrame, std::string* error);
  // Takes what has arrived and writes the file; false with a message.
  bool Finish(std::string* error);

 private:
  TracksRecorder() = default;
  std::string path_;
  long firstFrame_ = 0;
  std::unique_ptr<qelhost::OscBlobReceiver> receiver_;
};

}  // namespace qelrender
