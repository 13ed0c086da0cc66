// The host's time in seconds, whatever unit the host sends it in. The
// interface says FF_SET_TIME carries seconds, and most hosts send seconds;
// some send milliseconds. The unit shows in the steps between successive
// times: a host in seconds steps by a frame's length (1/15 s or less at video
// rates), one in milliseconds by 4 to 70 per frame. The median of the last
// kSteps forward steps decides, once there are kDecidingSteps of them: one
// unit or more per step is milliseconds. Until then, and for any time that
// does not move forward (a paused timeline, or one scrubbed back), the unit
// stays as it was; seconds to begin with. A few long steps among short ones
// (a timeline scrubbed forward) leave the median where it was. Times that go back are passed on as they are
// (in seconds): the clocks that read them treat a step back as a new start.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace ffglqs {

class HostTimeUnits {
 public:
  static constexpr int kSteps = 9;
  static constexpr int kDecidingSteps = 5;
  static constexpr double kMillisecondStep = 1.0;  // units per forward step from which the unit is ms

  // The host's time `sent` in seconds.
  double ToSeconds(double sent) {
    if (std::isfinite(sent)) {
      if (hasLast_ && sent > last_) {
        steps_[static_cast<std::size_t>(next_)] = sent - last_;
        next_ = (next_ + 1) % kSteps;
        count_ = std::min(count_ + 1, kSteps);
        if (count_ >= kDecidingSteps) {
          std::array<double, kSteps> sorted = steps_;
          std::sort(sorted.begin(), sorted.begin() + count_);
          milliseconds_ = sorted[static_cast<std::size_t>(count_ / 2)] >= kMillisecondStep;
        }
      }
      last_ = sent;
      hasLast_ = true;
    }
    return milliseconds_ ? sent / 1000.0 : sent;
  }
  bool Milliseconds() const { return milliseconds_; }

 private:
  std::array<double, kSteps> steps_{};
  int count_ = 0;
  int next_ = 0;
  double last_ = 0.0;
  bool hasLast_ = false;
  bool milliseconds_ = false;
};

}  // namespace ffglqs
