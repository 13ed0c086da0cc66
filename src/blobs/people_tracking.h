// People in the foreground field: detection of person-sized regions and a
// tracker that keeps their ids through crossings, groups and short
// disappearances. Used by the "Foreground" blob source only; the other
// sources keep the cell detection and nearest-box tracking of
// blob_detection.h and blob_tracking.h.
//
// Detection. The field's r is the closed foreground mask (pixels above 0.5),
// its gba the colour. 4-connected regions at the field's own resolution;
// pieces under a noise floor (0.02 % of the picture) are dropped; pieces
// above one another whose columns overlap (a head, a torso, legs split by a
// belt of background) are joined into one region; regions shorter than 6 %
// of the picture's height or smaller than 0.1 % of its area are dropped.
// A region that holds the predicted centres of two or more tracks is cut
// between them at the column with the least foreground; any part much wider
// than a person of its height (people are about 0.42 as wide as tall) is cut
// into person-wide parts at the least-filled columns. Each part's box is
// fitted to its own foreground pixels, and its colour signature is a
// 4 x 4 x 4 histogram of their colours.
//
// Tracking. Every track predicts its box with a constant velocity. One
// global minimum-cost assignment per update matches tracks to detections,
// the cost being the predicted distance in units of the track's height, the
// change of size and the colour difference (1 - Bhattacharyya coefficient),
// with a gate that widens while a track is unseen. A new track is tentative,
// with no id, until matched in every update for 0.4 s; a tentative track
// that misses is dropped (flicker spends no id). A confirmed track that
// misses coasts at its prediction for up to 1 s; after that it is no longer
// shown but kept for 4 s, and a new region of the same colours near its
// predicted path takes its old id. Ids are given at confirmation and only
// ever increase; at most 16 tracks live at once.
//
// Times are in seconds of host time between the input frames, sizes
// relative to the picture, so the behaviour does not depend on the frame
// rate or the output size.
//
// Cost. One pass over the field's pixels for the labels, one over each
// region's box for the cuts and colours, and a 16 x 16 assignment: about a
// millisecond at 480 x 270 with 16 people.
//
// Where it fails. People who walk together, fully overlapping, for longer
// than the coasting time are one region: one keeps the id, the other is
// re-identified by colour when they part (or gets a new id when dressed
// alike). A person who stands still longer than the hold time becomes
// background. Boxes fit what is visible: a person half hidden gets half a box.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "blobs/assignment.h"
#include "blobs/blob_tracking.h"

inline constexpr int kColourBins = 64;
using ColourSignature = std::array<float, kColourBins>;

// One person-sized region of the foreground.
struct PersonDetection {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // field uv, y up, far edges exclusive
  float area = 0;                        // its foreground pixels / the field's pixels
  float moving = 0;                      // share of its pixels that move
  ColourSignature colour{};              // sums to 1
};

// Where a track expects to be, in field uv: used to cut a region that holds
// several people between them.
struct PersonHint {
  float cx = 0, cy = 0, width = 0, height = 0;
};

// How tall a person appears with their feet at a given height of the
// picture (field uv): h = a + b * foot, learnt from the tracked people.
struct PersonScale {
  bool known = false;
  float a = 0, b = 0;
  float At(float foot) const { return a + b * foot; }
};

class PeopleDetector {
 public:
  // Replaces `out` with the people in a width x height field of four floats
  // per pixel (rows bottom-up): r the mask, gba the colour. Data shorter
  // than the field gives an empty list.
  void Detect(std::span<const float> rgba, int width, int height, std::span<const PersonHint> hints,
              const PersonScale& scale, std::vector<PersonDetection>& out);

 private:
  struct Piece {
    int x0, y0, x1, y1;  // pixel box, inclusive
    int count;
    int group;
  };
  struct Part {
    int group;
    int x0, x1;  // columns, inclusive
  };

  void Label(const float* rgba, int width, int height);
  void Group(int height);
  void Cut(int width, int height, std::span<const PersonHint> hints);
  void Describe(const float* rgba, int width, int height, const PersonScale& scale,
                std::vector<PersonDetection>& out);

  std::vector<std::int32_t> labels_;  // piece index + 1 per pixel, 0 background
  std::vector<std::int32_t> stack_;
  std::vector<Piece> pieces_;
  std::vector<int> groupOf_;   // piece -> group root
  std::vector<Piece> groups_;  // joined pieces (group = its index)
  std::vector<int> profile_;   // foreground pixels per column of one group
  std::vector<Part> parts_;
};

// One tracked person (internal state; the shown list is BlobTrack).
struct PersonTrack {
  float cx = 0, cy = 0, width = 0, height = 0;  // field uv, aspect-free
  float vx = 0, vy = 0;                         // uv per second
  ColourSignature colour{};
  float seen = 0;    // seconds matched in a row
  float unseen = 0;  // seconds since the last match
  float age = 0;     // seconds since birth
  float area = 0;
  std::int32_t id = 0;  // 0 while tentative
  std::int32_t misses = 0;
};

class PeopleTracker {
 public:
  PeopleTracker();
  // One update with this frame's detections; dt is the host time since the
  // last update's input frame, in seconds; aspect the field's width over its
  // height (distances are measured in pixels, not uv).
  // At most `limit` (1..16) tracks are shown, the oldest ids first.
  void Update(std::span<const PersonDetection> detections, float dt, float aspect, int limit = kMaxTracks);
  // Where the tracks expect to be in the next input frame, dt seconds on.
  void Hints(float dt, std::vector<PersonHint>& out) const;

  // Confirmed tracks that are shown (seen, or coasting for at most 1 s),
  // oldest id first, as the overlay and the data out see them. A coasting
  // track has `missed` 1..3 (still live) and fades.
  const std::vector<BlobTrack>& Shown() const { return shown_; }
  const std::vector<PersonTrack>& Tracks() const { return tracks_; }
  // The person scale learnt so far.
  const PersonScale& Scale() const { return scale_; }
  std::int32_t NextId() const { return nextId_; }

  static constexpr float kConfirmSeconds = 0.4f;
  static constexpr float kCoastSeconds = 1.0f;
  static constexpr float kReidentifySeconds = 4.0f;

 private:
  void Match(std::span<const PersonDetection> detections, float dt, float aspect);
  void Reidentify(std::span<const PersonDetection> detections, float aspect);
  void Publish();

  void Learn(const PersonDetection& d, float aspect);

  std::vector<PersonTrack> tracks_;  // tentative, confirmed and lost, in birth order
  // Sums of the weighted least-squares fit of height against foot height,
  // forgetting old samples over about 500 of them.
  double sw_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
  PersonScale scale_;
  std::vector<BlobTrack> shown_;
  std::int32_t nextId_ = 1;
  int limit_ = kMaxTracks;
  std::vector<double> cost_;
  std::vector<int> assigned_;
  std::vector<std::uint8_t> used_;
  blobassign::Workspace work_;
};

// Bhattacharyya coefficient of two colour signatures (1 = the same).
float ColourSimilarity(const ColourSignature& a, const ColourSignature& b);
