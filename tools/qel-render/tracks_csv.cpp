/*
 * Turns the blob tracks received over OSC into two text tables, a CSV in normalised coordinates
 * and rows with boxes in pixels. Start opens the receiver and keeps the paths; Finish, called once
 * the bundles have arrived, drains it and passes the same frames to both formatters. These go
 * through FramesByInput first, so both files agree on the order and on the bundle that stands for
 * an input frame.
 */
#include "tracks_csv.h"

#include <cstdio>
#include <fstream>
#include <map>

namespace qelrender {

// The map sorts by input frame and a later element replaces an earlier one: inputs 2, 2, 5 give
// the second bundle for 2, then 5.
std::vector<qelhost::OscFrame> FramesByInput(const std::vector<qelhost::OscFrame>& frames) {
  std::map<std::int32_t, const qelhost::OscFrame*> last;
  for (const qelhost::OscFrame& frame : frames) last[frame.inputFrame] = &frame;
  std::vector<qelhost::OscFrame> out;
  out.reserve(last.size());
  for (const auto& [input, frame] : last) out.push_back(*frame);
  return out;
}

std::string FormatTracksCsv(const std::vector<qelhost::OscFrame>& frames, long firstFrame) {
  std::string text = "frame,time,id,x,y,width,height,alpha,vx,vy,age,state\n";
  char row[320];
  for (const qelhost::OscFrame& frame : FramesByInput(frames)) {
    // The bundle's time less its latency is the input's time: 0.14 s and 80 ms give 0.06 s.
    const double inputTime = frame.time - static_cast<double>(frame.latencyMs) / 1000.0;
    for (const qelhost::OscBlobRow& b : frame.blobs) {
      std::snprintf(row, sizeof row, "%ld,%.6f,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%d\n",
                    firstFrame + frame.inputFrame, inputTime, static_cast<int>(b.id),
                    static_cast<double>(b.x), static_cast<double>(b.y), static_cast<double>(b.width),
                    static_cast<double>(b.height), static_cast<double>(b.alpha), static_cast<double>(b.vx),
                    static_cast<double>(b.vy), static_cast<double>(b.age), static_cast<int>(b.state));
      text += row;
    }
  }
  return text;
}

std::string FormatMotRows(const std::vector<qelhost::OscFrame>& frames, long firstFrame, int width,
                          int height) {
  std::string text;
  char row[256];
  const double w = width, h = height;
  for (const qelhost::OscFrame& frame : FramesByInput(frames)) {
    for (const qelhost::OscBlobRow& b : frame.blobs) {
      // Centre and size become a top-left corner in pixels: x 0.25 and width 0.125 at 640 wide
      // give 160 - 40 = 120.
      const double boxW = b.width * w, boxH = b.height * h;
      std::snprintf(row, sizeof row, "%ld,%d,%.2f,%.2f,%.2f,%.2f,%.4f,-1,-1,-1\n",
                    firstFrame + frame.inputFrame + 1, static_cast<int>(b.id), b.x * w - 0.5 * boxW,
                    b.y * h - 0.5 * boxH, boxW, boxH, static_cast<double>(b.alpha));
      text += row;
    }
  }
  return text;
}

std::unique_ptr<TracksRecorder> TracksRecorder::Start(const std::string& csvPath, const std::string& motPath,
                                                      long firstFrame, std::string* error) {
  std::unique_ptr<TracksRecorder> recorder(new TracksRecorder());
  recorder->csvPath_ = csvPath;
  recorder->motPath_ = motPath;
  recorder->firstFrame_ = firstFrame;
  recorder->receiver_ = qelhost::OscBlobReceiver::Open(error);
  if (!recorder->receiver_) return nullptr;
  return recorder;
}

namespace {

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  file.close();
  if (!file) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool TracksRecorder::Finish(int width, int height, std::string* error) {
  const std::vector<qelhost::OscFrame> frames = receiver_->Drain();
  // An empty path skips its file; if the CSV fails, the second file is not attempted.
  if (!csvPath_.empty() && !WriteText(csvPath_, FormatTracksCsv(frames, firstFrame_), error)) return false;
  if (!motPath_.empty() && !WriteText(motPath_, FormatMotRows(frames, firstFrame_, width, height), error))
    return false;
  return true;
}

}  // namespace qelrender
