// People in the foreground field: detection of person-sized regions and a
// tracker that keeps their ids through crossings, groups and short
// disappearances. Used by the "Foreground" blob source only; the other
// sources keep the cell detection and nearest-box tracking of
// blob_detection.h and blob_tracking.h.
//
// The view. Nothing about the camera is assumed for good. Regions wider
// than tall, as often as not, say that people are seen from above (a camera
// on the ceiling) rather than standing upright in the picture (a camera at
// head height, the assumption until the regions say otherwise). People seen
// alone teach a grid of the picture how wide and tall one person is there
// (upright: by where their feet are); a cell that has seen too few borrows
// its row's (upright) or knows nothing, and the detection falls back to
// plain regions in it. A cut to another shot (most of the picture
// foreground at once) forgets all of it.
//
// Detection. The field's r is the closed foreground mask (foreground above
// kForegroundAbove, moving above kMovingAbove: pipeline/foreground_codes.h),
// its gba the colour. 4-connected regions at the field's own resolution;
// pieces under a noise floor (0.02 % of the picture) are dropped, and of the
// rest only the largest few hundred take part; pieces above one another
// whose columns overlap (a head, a torso, legs split by a belt of
// background) are joined into one region; regions shorter than 6 % of the
// picture's height (from above: whose longer side is) or smaller than 0.1 %
// of its area are dropped. A region that holds the predicted centres of two
// or more tracks is cut between them at the column with the least
// foreground; in an upright view any part much wider than a person there is
// cut into person-wide parts at the least-filled columns. Each part's box is
// fitted to its own foreground pixels; its appearance is the colours of its
// upper and its lower half (4 x 4 x 4 histograms).
//
// Tracking. Every track predicts its box with a constant velocity. One
// global minimum-cost assignment per update matches tracks to detections,
// the cost being the predicted distance in units of the track's height, the
// change of size and the difference of appearance, with a gate that widens
// while a track is unseen, and a fixed price for leaving a track unmatched
// (so no track is pushed off its detection to make room for another's
// far-fetched match). A new track is tentative, with no id, until matched in
// every update for 0.4 s; a tentative track that misses is dropped (flicker
// spends no id). A confirmed track that misses coasts at its prediction for
// up to 1 s, up to 1.5 s while its prediction lies in a region another track
// took (a member of a group, hidden by the others), and not at all if it
// never moved of its own (what a person left behind), once its box crosses
// the border moving out, or when its last sighting touched the border (the
// person left the picture, or what was left of them at its edge faded).
// After that it is no longer shown but kept for 4 s, and a new region that
// looks the same near its predicted path takes its old id. The appearance is
// learnt only while the person is alone. Ids are given at confirmation and
// only ever increase; at most 16 tracks live at once.
//
// Times are in seconds of input time between the input frames, sizes
// relative to the picture or to the person, so the behaviour does not depend
// on the frame rate, the output size or the camera.
//
// Cost. One pass over the field's pixels for the labels, one over each
// region's box for the cuts and colours, and an assignment of at most
// 16 x 32: about a millisecond with 16 people, measured on a 480 x 270
// field, four times the pixels of the one read now (240 x 135 at 16:9).
//
// Where it fails. People who walk together, fully overlapping, for longer
// than the group time are one region: one keeps the id, the other is
// re-identified by their looks when they part (or gets a new id when dressed
// alike). A person who stands still longer than the hold time becomes
// background. Boxes fit what is visible: a person half hidden gets half a box.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "people/assignment.h"
#include "tracks/shown_track.h"

inline constexpr int kColourBins = 64;
using ColourSignature = std::array<float, kColourBins>;

// How a person looks: the colours of the upper and the lower half of their
// box, each a histogram that sums to 1 (or all 0 where a half is empty).
struct Appearance {
  ColourSignature upper{};
  ColourSignature lower{};
};

// One person-sized region of the foreground.
struct PersonDetection {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // field uv, y up, far edges exclusive
  float area = 0;                        // its foreground pixels / the field's pixels
  float moving = 0;                      // share of its pixels that move
  Appearance look;
  // The whole region it was cut from (the same box when it was not cut) and
  // into how many parts.
  float rx0 = 0, ry0 = 0, rx1 = 0, ry1 = 0;
  int parts = 1;
  bool edge = false;  // touches the picture's border
};

// Where a track expects to be, in field uv: used to cut a region that holds
// several people between them.
struct PersonHint {
  float cx = 0, cy = 0, width = 0, height = 0;
};

// How people appear in this view, learnt from what the field shows: whether
// they stand upright in the picture (a camera at head height) or lie in every
// direction (a camera on the ceiling), and how wide and tall one person is in
// each region of the picture (a grid of cells, from people seen alone). A
// cell that has seen too few people knows nothing: the detection falls back
// to plain regions there. Everything is forgotten on a cut (Reset).
class PersonSizes {
 public:
  static constexpr int kCells = 4;  // per side

  void Reset() { *this = PersonSizes{}; }
  // A region of the foreground (weight: 1 / the parts it was cut into):
  // evidence for the view.
  void ObserveRegion(float width, float height, float aspect, float weight);
  // One person seen alone, whole and away from the border.
  void LearnPerson(const PersonDetection& d, float aspect);

  // True until the regions say otherwise: people are upright in the picture.
  bool Upright() const;
  // The size of one person where the box x0, y0, x1, y1 (field uv) stands;
  // false when that region of the picture has not seen enough people.
  bool At(float x0, float y0, float x1, float y1, float& width, float& height) const;

  // Tuning, exposed for the tests. A view is upright while fewer than this
  // share of the regions are wider than tall, once this many were seen.
  static constexpr float kWideShareForAbove = 0.35f;
  static constexpr float kViewSamples = 30.0f;
  static constexpr float kCellSamples = 6.0f;  // people a cell has seen before it is used

 private:
  struct Cell {
    float weight = 0, width = 0, height = 0;
  };
  int CellOf(float x0, float y0, float x1, float y1) const;  // -1 when not a number
  float regions_ = 0, wide_ = 0;
  std::array<Cell, kCells * kCells> cells_{};
};

class PeopleDetector {
 public:
  // Replaces `out` with the people in a width x height field of four floats
  // per pixel (rows bottom-up): r the mask, gba the colour. Data shorter
  // than the field gives an empty list.
  void Detect(std::span<const float> rgba, int width, int height, std::span<const PersonHint> hints,
              const PersonSizes& sizes, std::vector<PersonDetection>& out);
  // The share of the last field's pixels that were foreground: most of the
  // picture at once is a cut to another shot, not people.
  float ForegroundShare() const { return foregroundShare_; }

  // At most this many pieces of the mask take part in grouping (the largest):
  // a speckled mask costs no more than this.
  static constexpr int kMaxPieces = 256;

 private:
  // A 4-connected piece of the mask.
  struct Piece {
    int x0, y0, x1, y1;  // pixel box, inclusive
    int count;
    int group;  // the group it joined: its index, kUngrouped before Group, kNoGroup for noise
  };
  // Pieces above one another, joined: one region of the mask.
  struct PieceGroup {
    int x0, y0, x1, y1;  // pixel box, inclusive
    int count;           // foreground pixels; 0 when it is not person-sized
    int index;           // its place in groups_
  };
  // One person-wide part of a group, as cut.
  struct Part {
    int group;
    int x0, x1;  // columns, inclusive
  };
  static constexpr int kUngrouped = -1;
  static constexpr int kNoGroup = -2;

  void Label(const float* rgba, int width, int height);
  void Group(int height, bool upright);
  void Cut(int width, int height, std::span<const PersonHint> hints, const PersonSizes& sizes);
  void Describe(const float* rgba, int width, int height, const PersonSizes& sizes,
                std::vector<PersonDetection>& out);

  std::vector<std::int32_t> labels_;  // piece index + 1 per pixel, 0 background
  std::vector<std::int32_t> stack_;
  std::vector<Piece> pieces_;
  std::vector<int> order_;     // pieces taking part, largest first
  std::vector<int> groupOf_;   // piece -> group root
  std::vector<PieceGroup> groups_;
  std::vector<int> profile_;   // foreground pixels per column of one group
  std::vector<Part> parts_;
  std::vector<int> partsOf_;  // parts per group
  float foregroundShare_ = 0.0f;
};

// One tracked person (internal state; the shown list is BlobTrack).
struct PersonTrack {
  float cx = 0, cy = 0, width = 0, height = 0;  // field uv, aspect-free: the filtered centre and size
  float vx = 0, vy = 0;                         // uv per second
  std::array<float, 4> box{};                   // the box shown: fitted to the last sighting, moved since
  Appearance look;                              // learnt while the person was alone
  float bornX = 0, bornY = 0;                   // where it was first seen
  float travelled = 0;                          // farthest from there, in its own heights
  float seen = 0;                               // seconds matched in a row
  float unseen = 0;                             // seconds since the last match
  float age = 0;                                // seconds since birth
  float area = 0;
  std::int32_t id = 0;  // 0 while tentative
  std::int32_t misses = 0;
  bool grouped = false;   // unseen inside a region another track took: a member of a group
  bool atBorder = false;  // its last sighting touched the picture's border
};

class PeopleTracker {
 public:
  PeopleTracker();
  // One update with this frame's detections; dt is the time since the last
  // update's input frame, in seconds; aspect the field's width over its
  // height (distances are measured in pixels, not uv).
  // At most `limit` (1..16) tracks are shown, the oldest ids first.
  void Update(std::span<const PersonDetection> detections, float dt, float aspect, int limit = kMaxTracks);
  // Where the tracks expect to be in the next input frame, dt seconds on.
  void Hints(float dt, std::vector<PersonHint>& out) const;
  // A cut to another shot: every track ends and the view is learnt again
  // (ids go on).
  void Cut();

  // Confirmed tracks that are shown (seen, or coasting for at most 1 s, or
  // longer inside a group), oldest id first, as the overlay and the data out
  // see them. A coasting track has state kCoasting and fades.
  const std::vector<BlobTrack>& Shown() const { return shown_; }
  const std::vector<PersonTrack>& Tracks() const { return tracks_; }
  // How people appear in this view, learnt so far.
  const PersonSizes& Sizes() const { return sizes_; }
  std::int32_t NextId() const { return nextId_; }

  static constexpr float kConfirmSeconds = 0.4f;
  static constexpr float kCoastSeconds = 1.0f;
  static constexpr float kGroupSeconds = 1.5f;  // a member of a group coasts this long
  static constexpr float kReidentifySeconds = 4.0f;
  // A track that has not moved this far from where it was born (in its own
  // heights) never had motion of its own: it does not coast.
  static constexpr float kMovedHeights = 0.2f;

 private:
  void Match(std::span<const PersonDetection> detections, float dt, float aspect);
  void Reidentify(std::span<const PersonDetection> detections, float aspect);
  void EndAtBorder(float dt);
  void Publish();
  bool Alone(const PersonDetection& d, const PersonTrack& self) const;
  std::array<float, 4> Completed(const PersonDetection& d) const;

  std::vector<PersonTrack> tracks_;  // tentative, confirmed and lost, in birth order
  PersonSizes sizes_;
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
// How alike two people look, 0..1: both halves compared, an empty half
// counting as neither like nor unlike.
float AppearanceSimilarity(const Appearance& a, const Appearance& b);
