// Blob tracking: gives anonymous detections stable identifiers, smooths
// their boxes and fades them in and out. At most 16 tracks, oldest first.
//
// Algorithm. Once per update, every track in list order (oldest first) takes
// the nearest unused detection whose box centre lies strictly within 0.12 uv
// of the centre of the track's target box (the box it last matched; uv
// distance without aspect correction; the earlier detection wins a tie).
// A match moves the target and area to the detection and zeroes the miss
// count; no match counts a miss. Every detection left over starts a new
// track with the next identifier while there are fewer than 16 tracks.
// Then every track's shown box moves a fraction k = 0.7 - 0.62 s of the way
// to its target, alpha moves 20 % of the way to 1 (to 0 once a track has
// missed more than 3 updates in a row), age grows by 1/60 per update, and
// tracks that are lost (more than 3 misses) and faded below 0.02 are removed.
// A track that was fully visible is removed in its 21st consecutive miss.
// For the data sent out, an update at a later input time also measures each
// track's velocity: how far its shown box's centre moved since the last
// update, over the time between the two; updates at the same time (the last
// detections again) leave it as it was. None of this changes the boxes.
// Identifiers only ever increase; they are never reused within an instance.
//
// Cost. At most 16 x 16 distances and no allocation per update (the track
// list holds room for 16 from the start, the used flags keep their storage).
//
// Where it fails. Matching is greedy, not optimal: an older track can take
// the detection a younger one needed. Two blobs that cross, or one that moves
// more than 0.12 uv between read-backs, may swap identifiers or be reborn
// under a new one; a blob that splits keeps its id on one piece only.
//
// The knobs. The box smoothing s (0 = follow quickly, 1 = glide: 70 % to 8 % of
// the way per update) and the fixed match radius 0.12 uv and persistence of
// 3 updates before a track starts to fade.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "blobs/blob_detection.h"
#include "tracks/shown_track.h"

inline constexpr float kMatchRadius = 0.12f;
inline constexpr float kFadeRate = 0.2f;
inline constexpr float kRemoveAlpha = 0.02f;
inline constexpr float kAgeStep = 0.016666668f;
inline constexpr double kMaxInputStep = 1.0;  // seconds; a longer step of input time is a jump, not motion

// Box smoothing factor for a Blob Smooth value s: k = 0.7 - 0.62 s, with s
// clamped to 0..1 (a value that is not a number counts as 0). Values outside
// the range would make the boxes overshoot and drift away.
float BlobSmoothFactor(float smoothValue);

// The shader's view of the tracks: 16 vec4 of boxes, 16 vec4 of
// (alpha, id, area, age), zeros past `count`.
struct BlobUniforms {
  std::array<float, 4 * kMaxTracks> boxes{};
  std::array<float, 4 * kMaxTracks> infos{};
  int count = 0;
};

// The shader's view of a track list (the first 16).
BlobUniforms TrackUniforms(std::span<const BlobTrack> tracks);

// The time the trackers run on: the host's own, except where it stands
// still or runs back (a host that sends no time, a paused or scrubbed
// clock): there the steps of a monotonic clock carry it on, so that
// velocities, ages and coasting never freeze. While the host's time runs,
// it is the host's time exactly.
class TrackerClock {
 public:
  double Next(double hostSeconds, double monotonicSeconds) {
    if (started_ && !(hostSeconds > lastHost_)) {
      const double step = monotonicSeconds > lastMonotonic_ ? monotonicSeconds - lastMonotonic_ : 0.0;
      offset_ += (lastHost_ - hostSeconds) + step;
    }
    started_ = true;
    lastHost_ = hostSeconds;
    lastMonotonic_ = monotonicSeconds;
    return hostSeconds + offset_;
  }

 private:
  bool started_ = false;
  double lastHost_ = 0.0, lastMonotonic_ = 0.0, offset_ = 0.0;
};

class BlobTracker {
 public:
  BlobTracker() { tracks_.reserve(kMaxTracks); }

  // One tracking update on a detection list (largest first, normally at
  // most 16 long) with the Blob Smooth value; `inputTime` is the host time
  // in seconds of the input frame the detections were found in (velocities
  // and ages are measured in it). Without it, the update counts as 1/60 s
  // after the last.
  void Update(std::span<const BlobDetection> detections, float smoothValue, double inputTime);
  void Update(std::span<const BlobDetection> detections, float smoothValue) {
    Update(detections, smoothValue, lastTime_ + kAgeStep);
  }

  const std::vector<BlobTrack>& Tracks() const { return tracks_; }
  std::int32_t NextId() const { return nextId_; }
  BlobUniforms Uniforms() const { return TrackUniforms(tracks_); }

 private:
  void Match(std::span<const BlobDetection> detections);
  void Birth(std::span<const BlobDetection> detections);

  std::vector<BlobTrack> tracks_;
  std::vector<std::uint8_t> used_;  // one flag per detection of the current update
  std::int32_t nextId_ = 1;
  double lastTime_ = 0;  // input time of the last update
  bool timed_ = false;   // an update has run (lastTime_ holds its time)
};
