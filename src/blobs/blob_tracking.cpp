/*
 * Carries tracks from one detection list to the next and packs them for the shader. Update resets
 * the used flags, Match hands detections to existing tracks, and Birth turns the leftovers into
 * new ones; the order matters because both work through used_. Only then do boxes, velocities and
 * fades move, and faded tracks are erased.
 */
#include "blobs/blob_tracking.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

float BlobSmoothFactor(float smoothValue) {
  const float s = smoothValue >= 0.0f ? std::min(smoothValue, 1.0f) : 0.0f;  // NaN fails the test: 0
  return 0.7f - 0.62f * s;
}

void BlobTracker::Update(std::span<const BlobDetection> detections, float smoothValue, double inputTime) {
  const float k = BlobSmoothFactor(smoothValue);
  // Seconds of input time since the last update; none when the time stands
  // still or goes back (a host that loops its clip) or leaps forward (a
  // timeline scrubbed on, a host whose time unit is not told yet).
  const double elapsed = timed_ ? inputTime - lastTime_ : 0.0;
  const float dt = elapsed > 0.0 && elapsed <= kMaxInputStep ? static_cast<float>(elapsed) : 0.0f;
  lastTime_ = inputTime;
  timed_ = true;
  // Birth appends, so an index at or past this count marks a track born in this update.
  const std::size_t existing = tracks_.size();
  used_.assign(detections.size(), 0);
  Match(detections);
  Birth(detections);

  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    BlobTrack& t = tracks_[i];
    const float cx = t.box[0] + t.box[2], cy = t.box[1] + t.box[3];  // twice the centre
    for (std::size_t c = 0; c < 4; ++c) t.box[c] += (t.target[c] - t.box[c]) * k;
    const bool born = i >= existing;
    if (!born && dt > 0.0f) {
      // Halved because cx is twice the centre: edges 0.40 and 0.50 that each move 0.028 in 0.02 s
      // give 0.5 * 0.056 / 0.02 = 1.4 uv per second.
      t.vx = 0.5f * ((t.box[0] + t.box[2]) - cx) / dt;
      t.vy = 0.5f * ((t.box[1] + t.box[3]) - cy) / dt;
      t.ageSeconds += dt;
    }
    t.state = born ? TrackState::kNew : t.missed > 0 ? TrackState::kCoasting : TrackState::kTracked;
    const float goal = t.missed > kLiveMisses ? 0.0f : 1.0f;
    t.alpha += (goal - t.alpha) * kFadeRate;
    t.age += kAgeStep;
  }
  // Both tests are needed, so a track still being matched stays however low its alpha. Erasing
  // keeps the order, which Match relies on for oldest first.
  std::erase_if(tracks_, [](const BlobTrack& t) { return t.missed > kLiveMisses && t.alpha < kRemoveAlpha; });
}

// Greedy: older tracks choose first, each the nearest unused detection
// strictly within the match radius of its target's centre.
void BlobTracker::Match(std::span<const BlobDetection> detections) {
  for (BlobTrack& t : tracks_) {
    // Measured from the last matched box, since the smoothed one trails behind it.
    const float tx = (t.target[0] + t.target[2]) * 0.5f;
    const float ty = (t.target[1] + t.target[3]) * 0.5f;
    float best = kMatchRadius;
    // The list's size stands for "nothing found".
    std::size_t found = detections.size();
    for (std::size_t j = 0; j < detections.size(); ++j) {
      if (used_[j]) continue;
      const BlobDetection& d = detections[j];
      const float dx = (d.x0 + d.x1) * 0.5f - tx;
      const float dy = (d.y0 + d.y1) * 0.5f - ty;
      const float distance = std::sqrt(dx * dx + dy * dy);
      if (distance < best) {
        best = distance;
        found = j;
      }
    }
    if (found == detections.size()) {
      ++t.missed;
      continue;
    }
    const BlobDetection& d = detections[found];
    t.target = {d.x0, d.y0, d.x1, d.y1};
    t.area = d.area;
    t.missed = 0;
    used_[found] = 1;
  }
}

void BlobTracker::Birth(std::span<const BlobDetection> detections) {
  for (std::size_t j = 0; j < detections.size(); ++j) {
    if (used_[j]) continue;
    // When the list is full, the remaining detections are dropped for this update and use up no
    // identifiers.
    if (tracks_.size() >= static_cast<std::size_t>(kMaxTracks)) break;
    const BlobDetection& d = detections[j];
    BlobTrack t;
    // Starting on the target means the first smoothing step moves nothing.
    t.box = t.target = {d.x0, d.y0, d.x1, d.y1};
    t.area = d.area;
    t.id = nextId_++;
    tracks_.push_back(t);
  }
}

BlobUniforms TrackUniforms(std::span<const BlobTrack> tracks) {
  BlobUniforms u;
  u.count = static_cast<int>(std::min(tracks.size(), static_cast<std::size_t>(kMaxTracks)));
  for (int i = 0; i < u.count; ++i) {
    const BlobTrack& t = tracks[static_cast<std::size_t>(i)];
    float* box = u.boxes.data() + 4 * i;
    float* info = u.infos.data() + 4 * i;
    std::copy(t.box.begin(), t.box.end(), box);
    info[0] = t.alpha;
    // A float holds whole numbers exactly up to 16777216.
    info[1] = static_cast<float>(t.id);
    info[2] = t.area;
    info[3] = t.age;
  }
  return u;
}
