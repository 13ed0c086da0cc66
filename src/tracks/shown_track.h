// A shown track: what the trackers (the blob tracker of blobs/ and the
// people tracker of people/) hand on, the overlay shader draws and the data
// out (data_out/) sends. Kept apart from all three so that each can read it.
#pragma once

#include <array>
#include <cstdint>

// How a shown track stands in its latest update, for the data sent out.
enum class TrackState : std::int32_t {
  kNew = 0,       // first shown in this update
  kTracked = 1,   // matched in this update
  kCoasting = 2,  // not matched in this update (coasting, or lost and fading)
};

// One tracked blob, as the overlay shader sees it through blobBox/blobInfo,
// and as the blob data out (blob_osc.h) sends it.
struct BlobTrack {
  std::array<float, 4> box{};     // shown, smoothed box x0, y0, x1, y1 in field uv
  std::array<float, 4> target{};  // box of the detection last matched
  float alpha = 0;                // visibility 0..1
  float area = 0;                 // area of the detection last matched
  float age = 0;                  // seconds since birth, counted as 1/60 per update
  std::int32_t id = 0;            // unique within the instance, from 1
  std::int32_t missed = 0;        // consecutive updates without a match
  float vx = 0, vy = 0;           // velocity of the box centre, field uv (y up) per second of input time
  float ageSeconds = 0;           // input time since birth, seconds
  TrackState state = TrackState::kNew;
};

// At most this many tracks are shown.
inline constexpr int kMaxTracks = 16;
// A track fades once it missed more than this many updates.
inline constexpr int kLiveMisses = 3;
