// --tracks FILE.csv and --mot FILE.txt: the blob tracks of a render as
// tables. The plugin sends them over OSC when QEL_OSC names a target (one
// bundle per frame, or more when they do not fit one datagram); the recorder
// receives them on a loopback port of its own, which qel-render names in
// QEL_OSC before the plugin is loaded, and at the end writes one row per
// track per input frame.
//
// Each bundle says which input frame its boxes describe (the plugin reads
// its analysis back a frame or more late); the rows carry that frame, not
// the frame the bundle came with, so that a row's box lies over the picture
// of its frame. When several bundles describe the same input frame (a read
// that took longer), the last one counts. Frames without tracks have no rows.
//
//   --tracks: frame,time,id,x,y,width,height,alpha,vx,vy,age,state
//     frame numbers of the render, the host time of that frame in seconds,
//     the box centre and size in 0..1 picture coordinates (origin top left),
//     the velocity in picture widths and heights per second (y down), the
//     track's age in seconds and its state (0 new, 1 tracked, 2 coasting);
//     the last four came later, after the first eight, so that readers of
//     the first eight keep working
//   --mot: frame,id,left,top,width,height,conf,-1,-1,-1
//     the multi-object-tracking benchmark layout: frame numbers from 1
//     (row 1 is the first frame of the input), the box in pixels of the
//     output size, conf = the track's alpha
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qelhost/osc_receiver.h"

namespace qelrender {

// The bundles that count, one per input frame, in order of input frame.
std::vector<qelhost::OscFrame> FramesByInput(const std::vector<qelhost::OscFrame>& frames);

// The CSV text of the received frames; `firstFrame` is the render's first
// frame number (the plugin counts its frames from 0).
std::string FormatTracksCsv(const std::vector<qelhost::OscFrame>& frames, long firstFrame);
// The MOT rows of the received frames for a width x height output.
std::string FormatMotRows(const std::vector<qelhost::OscFrame>& frames, long firstFrame, int width,
                          int height);

class TracksRecorder {
 public:
  // Opens the receiver; null with a message on failure. Either path may be
  // empty (that table is not written).
  static std::unique_ptr<TracksRecorder> Start(const std::string& csvPath, const std::string& motPath,
                                               long firstFrame, std::string* error);
  // The target the plugin is to send to (QEL_OSC, before it is loaded).
  std::string Target() const { return "qel@" + receiver_->Target(); }
  // Takes what has arrived and writes the files for a width x height
  // output; false with a message.
  bool Finish(int width, int height, std::string* error);

 private:
  TracksRecorder() = default;
  std::string csvPath_;
  std::string motPath_;
  long firstFrame_ = 0;
  std::unique_ptr<qelhost::OscBlobReceiver> receiver_;
};

}  // namespace qelrender
