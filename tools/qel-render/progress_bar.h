// A one-line progress display: a bar, frames done, frames per second and the
// time left. On a terminal the line is rewritten in place (carriage return)
// a few times a second and erased before anything else is printed; into a
// file or pipe (when asked for) a whole line is written every few seconds.
// Nothing appears in the first half second, so short renders print nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace qelrender {

// "1:05", "12:00", "1:02:03" (rounded down to whole seconds).
std::string FormatDuration(double seconds);

// The text of the line, e.g.
//   "[#######-------------]  30/90 frames  33%  12.0 fps  0:05 left"
// With total < 0 (length unknown): "30 frames  12.0 fps  0:02 elapsed".
std::string FormatProgress(long done, long total, double elapsedSeconds, int barWidth = 24);

class ProgressBar {
 public:
  // inPlace: the stream is a terminal.
  ProgressBar(std::FILE* stream, bool enabled, bool inPlace, long total);
  ~ProgressBar() { Clear(); }

  // Frames finished so far; draws when due.
  void Update(long done);
  // Erases the line if it is shown (before other output on the same terminal).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* stream_;
  bool enabled_;
  bool inPlace_;
  long total_;
  Clock::time_point started_;
  Clock::time_point lastDrawn_;
  bool shown_ = false;
  std::size_t shownLength_ = 0;
};

}  // namespace qelrender
