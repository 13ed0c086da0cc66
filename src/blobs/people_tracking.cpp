#include "blobs/people_tracking.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace {

// Detection, relative to the field.
constexpr double kMinPieceShare = 0.0002;  // pieces below this share of the pixels are noise
constexpr double kJoinGap = 0.04;          // pieces this close above one another (share of height) join
constexpr double kJoinOverlap = 0.4;       // ... when this much of the narrower one's columns overlap
constexpr double kMinHeight = 0.06;        // a person is at least this share of the height
constexpr double kMinRegionShare = 0.001;  // ... and covers at least this share of the pixels
constexpr double kPersonAspect = 0.42;     // width over height of a person
constexpr double kWideFactor = 1.7;        // wider than this many people: cut
constexpr double kMinPartAspect = 0.2;     // a part narrower than this times its height is a sliver
constexpr double kMinPartShare = 0.0005;   // a cut part smaller than this is dropped
constexpr float kMinScaleShare = 0.5f;     // a part less tall than this share of a person there is dropped

// Tracking.
constexpr float kGateHeights = 0.6f;    // gate radius in track heights, when just seen
constexpr float kGateGrowth = 1.5f;     // ... widening per second unseen
constexpr float kMaxSizeChange = 1.0f;  // log size change beyond which no match
constexpr float kSizeWeight = 0.5f;
constexpr float kColourWeight = 1.0f;
constexpr double kForbidden = 1e6;
constexpr float kPositionGain = 0.6f;  // alpha of the alpha-beta filter
constexpr float kVelocityGain = 0.2f;  // beta
constexpr float kSizeGain = 0.4f;
constexpr float kColourGain = 0.1f;
constexpr float kMaxSpeedHeights = 3.0f;  // per second
constexpr float kReidentifySimilarity = 0.75f;
constexpr float kReidentifyGate = 1.0f;   // heights, plus one per second lost
constexpr int kTentativeMisses = 2;       // a tentative track this many misses in a row is dropped
constexpr float kMinMovingShare = 0.05f;  // a new track needs this share of its pixels moving
constexpr float kScaleMemory = 0.998f;    // forgetting factor of the person scale, per sample
constexpr double kScaleSamples = 30.0;    // weight of samples before the scale is used

int ColourBin(float r, float g, float b) {
  const auto q = [](float v) { return std::clamp(static_cast<int>(v * 4.0f), 0, 3); };
  return q(r) | (q(g) << 2) | (q(b) << 4);
}

}  // namespace

float ColourSimilarity(const ColourSignature& a, const ColourSignature& b) {
  float sum = 0.0f;
  for (int i = 0; i < kColourBins; ++i)
    sum += std::sqrt(std::max(a[static_cast<std::size_t>(i)], 0.0f) *
                     std::max(b[static_cast<std::size_t>(i)], 0.0f));
  return std::min(sum, 1.0f);
}

// --- Detection -------------------------------------------------------------

void PeopleDetector::Detect(std::span<const float> rgba, int width, int height,
                            std::span<const PersonHint> hints, const PersonScale& scale,
                            std::vector<PersonDetection>& out) {
  out.clear();
  if (width < 4 || height < 4 ||
      rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return;
  Label(rgba.data(), width, height);
  Group(height);
  Cut(width, height, hints);
  Describe(rgba.data(), width, height, scale, out);
}

// 4-connected pieces of the mask on an explicit stack.
void PeopleDetector::Label(const float* rgba, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  labels_.assign(pixels, 0);
  stack_.resize(pixels);
  pieces_.clear();
  const int minCount = std::max(4, static_cast<int>(kMinPieceShare * static_cast<double>(pixels)));
  std::vector<std::int32_t>& label = labels_;
  for (std::size_t seed = 0; seed < pixels; ++seed) {
    if (label[seed] != 0 || !(rgba[seed * 4] > 0.5f)) continue;
    const std::int32_t id = static_cast<std::int32_t>(pieces_.size()) + 1;
    Piece piece{width, height, -1, -1, 0, -1};
    std::size_t top = 0;
    label[seed] = id;
    stack_[top++] = static_cast<std::int32_t>(seed);
    while (top > 0) {
      const std::int32_t i = stack_[--top];
      const int x = i % width, y = i / width;
      ++piece.count;
      piece.x0 = std::min(piece.x0, x);
      piece.x1 = std::max(piece.x1, x);
      piece.y0 = std::min(piece.y0, y);
      piece.y1 = std::max(piece.y1, y);
      const auto visit = [&](std::int32_t j) {
        if (label[static_cast<std::size_t>(j)] == 0 && rgba[static_cast<std::size_t>(j) * 4] > 0.5f) {
          label[static_cast<std::size_t>(j)] = id;
          stack_[top++] = j;
        }
      };
      if (x > 0) visit(i - 1);
      if (x < width - 1) visit(i + 1);
      if (y > 0) visit(i - width);
      if (y < height - 1) visit(i + width);
    }
    // Noise keeps its label (so it is not seeded again) but marks itself dropped.
    if (piece.count < minCount) piece.group = -2;
    pieces_.push_back(piece);
  }
}

// Joins pieces above one another into regions and drops what is too small
// to be a person.
void PeopleDetector::Group(int height) {
  const int n = static_cast<int>(pieces_.size());
  groupOf_.resize(static_cast<std::size_t>(n));
  std::iota(groupOf_.begin(), groupOf_.end(), 0);
  const auto root = [this](int i) {
    while (groupOf_[static_cast<std::size_t>(i)] != i) {
      groupOf_[static_cast<std::size_t>(i)] =
          groupOf_[static_cast<std::size_t>(groupOf_[static_cast<std::size_t>(i)])];
      i = groupOf_[static_cast<std::size_t>(i)];
    }
    return i;
  };
  const double gap = kJoinGap * height;
  for (int i = 0; i < n; ++i) {
    const Piece& a = pieces_[static_cast<std::size_t>(i)];
    if (a.group == -2) continue;
    for (int j = i + 1; j < n; ++j) {
      const Piece& b = pieces_[static_cast<std::size_t>(j)];
      if (b.group == -2) continue;
      const int overlap = std::min(a.x1, b.x1) - std::max(a.x0, b.x0) + 1;
      const int narrower = std::min(a.x1 - a.x0, b.x1 - b.x0) + 1;
      if (overlap < kJoinOverlap * narrower) continue;
      const int between = std::max(a.y0 - b.y1, b.y0 - a.y1) - 1;
      if (between > gap) continue;
      groupOf_[static_cast<std::size_t>(root(i))] = root(j);
    }
  }
  groups_.clear();
  std::vector<int> index(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    Piece& piece = pieces_[static_cast<std::size_t>(i)];
    if (piece.group == -2) continue;
    const int r = root(i);
    int& g = index[static_cast<std::size_t>(r)];
    if (g < 0) {
      g = static_cast<int>(groups_.size());
      groups_.push_back({piece.x0, piece.y0, piece.x1, piece.y1, 0, g});
    }
    Piece& group = groups_[static_cast<std::size_t>(g)];
    group.x0 = std::min(group.x0, piece.x0);
    group.x1 = std::max(group.x1, piece.x1);
    group.y0 = std::min(group.y0, piece.y0);
    group.y1 = std::max(group.y1, piece.y1);
    group.count += piece.count;
    piece.group = g;
  }
  const double pixels = static_cast<double>(labels_.size());
  for (Piece& group : groups_)
    if (group.y1 - group.y0 + 1 < kMinHeight * height || group.count < kMinRegionShare * pixels)
      group.count = 0;
}

// Cuts regions that hold several people: between tracked people first, then
// into person-wide parts, each cut at the column with the least foreground.
void PeopleDetector::Cut(int width, int height, std::span<const PersonHint> hints) {
  parts_.clear();
  std::vector<float> inside;
  for (const Piece& group : groups_) {
    if (group.count == 0) continue;
    const int g = group.group;
    const int w = group.x1 - group.x0 + 1;
    profile_.assign(static_cast<std::size_t>(w), 0);
    std::vector<int> bottom(static_cast<std::size_t>(w), height), top(static_cast<std::size_t>(w), -1);
    for (int y = group.y0; y <= group.y1; ++y) {
      const std::int32_t* row =
          labels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = group.x0; x <= group.x1; ++x) {
        const std::int32_t l = row[x];
        if (l == 0 || pieces_[static_cast<std::size_t>(l - 1)].group != g) continue;
        const std::size_t c = static_cast<std::size_t>(x - group.x0);
        ++profile_[c];
        bottom[c] = std::min(bottom[c], y);
        top[c] = std::max(top[c], y);
      }
    }
    const auto leastFilled = [&](int from, int to) {  // columns, inclusive, absolute
      int best = from, bestCount = 1 << 30;
      for (int x = from; x <= to; ++x) {
        const int count = profile_[static_cast<std::size_t>(x - group.x0)];
        if (count < bestCount) {
          bestCount = count;
          best = x;
        }
      }
      return best;
    };
    const auto heightOf = [&](int from, int to) {
      int lo = height, hi = -1;
      for (int x = from; x <= to; ++x) {
        lo = std::min(lo, bottom[static_cast<std::size_t>(x - group.x0)]);
        hi = std::max(hi, top[static_cast<std::size_t>(x - group.x0)]);
      }
      return hi >= lo ? hi - lo + 1 : 0;
    };

    // Between the tracked people predicted inside the region.
    inside.clear();
    for (const PersonHint& h : hints) {
      const float x = h.cx * static_cast<float>(width), y = h.cy * static_cast<float>(height);
      if (x >= static_cast<float>(group.x0) && x <= static_cast<float>(group.x1) &&
          y >= static_cast<float>(group.y0) && y <= static_cast<float>(group.y1))
        inside.push_back(x);
    }
    std::sort(inside.begin(), inside.end());
    std::vector<int> cuts;
    for (std::size_t k = 1; k < inside.size(); ++k) {
      const float a = inside[k - 1], b = inside[k];
      if (b - a < 4.0f) continue;  // the same place: one of them is lost in the other
      const int from = static_cast<int>(std::ceil(a + 0.2f * (b - a)));
      const int to = static_cast<int>(std::floor(b - 0.2f * (b - a)));
      if (to > from) cuts.push_back(leastFilled(from, to));
    }
    // Then every part much wider than a person of its height.
    std::vector<std::pair<int, int>> spans;
    int start = group.x0;
    for (int cut : cuts) {
      if (cut > start) spans.emplace_back(start, cut - 1);
      start = cut;
    }
    spans.emplace_back(start, group.x1);
    const std::size_t first = parts_.size();
    for (const auto& [s, e] : spans) {
      const int spanWidth = e - s + 1;
      const double personWidth = kPersonAspect * heightOf(s, e);
      int pieces = 1;
      if (personWidth > 0.0 && spanWidth > kWideFactor * personWidth)
        pieces = std::max(2, static_cast<int>(std::lround(spanWidth / personWidth)));
      int from = s;
      for (int k = 1; k < pieces; ++k) {
        const double nominal = s + static_cast<double>(k) * spanWidth / pieces;
        const double reach = 0.3 * spanWidth / pieces;
        const int lo = std::max(from + 1, static_cast<int>(std::ceil(nominal - reach)));
        const int hi = std::min(e, static_cast<int>(std::floor(nominal + reach)));
        if (hi < lo) continue;
        const int cut = leastFilled(lo, hi);
        parts_.push_back({g, from, cut - 1});
        from = cut;
      }
      parts_.push_back({g, from, e});
    }
    // A sliver (narrower than a person seen from the side) is the edge of
    // its neighbour, not a person: it joins the narrower neighbour.
    for (std::size_t k = first; k < parts_.size();) {
      const Part& p = parts_[k];
      const bool sliver = p.x1 - p.x0 + 1 < kMinPartAspect * heightOf(p.x0, p.x1);
      const bool left = k > first, right = k + 1 < parts_.size();
      if (!sliver || (!left && !right)) {
        ++k;
        continue;
      }
      const auto widthOf = [](const Part& q) { return q.x1 - q.x0 + 1; };
      if (left && (!right || widthOf(parts_[k - 1]) <= widthOf(parts_[k + 1]))) {
        parts_[k - 1].x1 = p.x1;
      } else {
        parts_[k + 1].x0 = p.x0;
      }
      parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

// Fits each part's box to its own pixels and takes its colours.
void PeopleDetector::Describe(const float* rgba, int width, int height, const PersonScale& scale,
                              std::vector<PersonDetection>& out) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  for (const Part& part : parts_) {
    const Piece& group = groups_[static_cast<std::size_t>(part.group)];
    int x0 = width, x1 = -1, y0 = height, y1 = -1, count = 0, moving = 0;
    PersonDetection d;
    for (int y = group.y0; y <= group.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = part.x0; x <= part.x1; ++x) {
        const std::int32_t l = labels_[row + static_cast<std::size_t>(x)];
        if (l == 0 || pieces_[static_cast<std::size_t>(l - 1)].group != part.group) continue;
        ++count;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        const float* p = rgba + (row + static_cast<std::size_t>(x)) * 4;
        moving += p[0] > 0.9f ? 1 : 0;
        d.colour[static_cast<std::size_t>(ColourBin(p[1], p[2], p[3]))] += 1.0f;
      }
    }
    if (count < kMinPartShare * pixels || y1 - y0 + 1 < kMinHeight * height) continue;
    // Much shorter than a person standing there: a piece (a foot, a bag, a
    // shadow), not a person.
    if (scale.known &&
        y1 - y0 + 1 < kMinScaleShare * scale.At(static_cast<float>(y0) / static_cast<float>(height)) * height)
      continue;
    d.moving = static_cast<float>(moving) / static_cast<float>(count);
    for (float& c : d.colour) c /= static_cast<float>(count);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    d.x0 = static_cast<float>(x0) / w;
    d.x1 = static_cast<float>(x1 + 1) / w;
    d.y0 = static_cast<float>(y0) / h;
    d.y1 = static_cast<float>(y1 + 1) / h;
    d.area = static_cast<float>(count / pixels);
    out.push_back(d);
  }
  std::sort(out.begin(), out.end(),
            [](const PersonDetection& a, const PersonDetection& b) { return a.area > b.area; });
  if (out.size() > static_cast<std::size_t>(kMaxTracks)) out.resize(static_cast<std::size_t>(kMaxTracks));
}

// --- Tracking --------------------------------------------------------------

PeopleTracker::PeopleTracker() {
  tracks_.reserve(4 * kMaxTracks);
  shown_.reserve(kMaxTracks);
}

void PeopleTracker::Hints(float dt, std::vector<PersonHint>& out) const {
  out.clear();
  for (const PersonTrack& t : tracks_) {
    if (t.unseen > kCoastSeconds) continue;
    out.push_back({t.cx + t.vx * dt, t.cy + t.vy * dt, t.width, t.height});
  }
}

void PeopleTracker::Update(std::span<const PersonDetection> detections, float dt, float aspect, int limit) {
  limit_ = std::clamp(limit, 1, kMaxTracks);
  dt = std::clamp(std::isfinite(dt) ? dt : 0.0f, 1.0f / 240.0f, 0.5f);
  aspect = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
  for (PersonTrack& t : tracks_) {
    // Lost tracks stop where they were last expected: people turn.
    if (t.unseen <= kCoastSeconds) {
      t.cx += t.vx * dt;
      t.cy += t.vy * dt;
    }
    t.age += dt;
  }
  Match(detections, dt, aspect);
  // Someone unseen whose prediction has left the picture has walked out: no
  // longer shown, but kept for re-identification should they come back.
  for (PersonTrack& t : tracks_)
    if (t.unseen > 0.0f && (t.cx < 0.0f || t.cx > 1.0f || t.cy < 0.0f || t.cy > 1.0f))
      t.unseen = std::max(t.unseen, kCoastSeconds + dt);
  Reidentify(detections, aspect);
  std::erase_if(tracks_, [](const PersonTrack& t) {
    return t.unseen > kReidentifySeconds || (t.id == 0 && t.misses >= kTentativeMisses);
  });
  for (PersonTrack& t : tracks_)
    if (t.id == 0 && t.seen >= kConfirmSeconds - 1e-3f) t.id = nextId_++;  // sums of frame times round
  Publish();
}

void PeopleTracker::Match(std::span<const PersonDetection> detections, float dt, float aspect) {
  const int rows = static_cast<int>(tracks_.size());
  const int cols = static_cast<int>(detections.size());
  used_.assign(detections.size(), 0);
  cost_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), kForbidden);
  for (int r = 0; r < rows; ++r) {
    const PersonTrack& t = tracks_[static_cast<std::size_t>(r)];
    if (t.unseen > kCoastSeconds) continue;  // lost: only re-identification brings it back
    const float h = std::max(t.height, 0.02f);
    const float gate = kGateHeights + kGateGrowth * t.unseen;
    for (int c = 0; c < cols; ++c) {
      const PersonDetection& d = detections[static_cast<std::size_t>(c)];
      const float dw = d.x1 - d.x0, dh = d.y1 - d.y0;
      const float dx = ((d.x0 + d.x1) * 0.5f - t.cx) * aspect, dy = (d.y0 + d.y1) * 0.5f - t.cy;
      const float distance = std::hypot(dx, dy) / h;
      const float size = std::fabs(std::log(std::max(dh, 1e-4f) / h)) +
                         0.5f * std::fabs(std::log(std::max(dw, 1e-4f) / std::max(t.width, 1e-4f)));
      if (distance > gate || size > kMaxSizeChange) continue;
      const float colour = 1.0f - ColourSimilarity(t.colour, d.colour);
      cost_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] =
          distance + kSizeWeight * size + kColourWeight * colour;
    }
  }
  blobassign::Assign(cost_, rows, cols, kForbidden, assigned_, work_);

  for (int r = 0; r < rows; ++r) {
    PersonTrack& t = tracks_[static_cast<std::size_t>(r)];
    const int c = r < static_cast<int>(assigned_.size()) ? assigned_[static_cast<std::size_t>(r)] : -1;
    if (c < 0) {
      if (t.unseen <= kCoastSeconds) ++t.misses;
      t.unseen += dt;
      if (t.id == 0) t.seen = 0.0f;
      continue;
    }
    used_[static_cast<std::size_t>(c)] = 1;
    const PersonDetection& d = detections[static_cast<std::size_t>(c)];
    const float rx = (d.x0 + d.x1) * 0.5f - t.cx, ry = (d.y0 + d.y1) * 0.5f - t.cy;
    t.cx += kPositionGain * rx;
    t.cy += kPositionGain * ry;
    t.vx += kVelocityGain * rx / dt;
    t.vy += kVelocityGain * ry / dt;
    const float maxSpeed = kMaxSpeedHeights * t.height;
    const float speed = std::hypot(t.vx * aspect, t.vy);
    if (speed > maxSpeed && speed > 0.0f) {
      t.vx *= maxSpeed / speed;
      t.vy *= maxSpeed / speed;
    }
    t.width += kSizeGain * ((d.x1 - d.x0) - t.width);
    t.height += kSizeGain * ((d.y1 - d.y0) - t.height);
    float sum = 0.0f;
    for (std::size_t k = 0; k < t.colour.size(); ++k) {
      t.colour[k] += kColourGain * (d.colour[k] - t.colour[k]);
      sum += t.colour[k];
    }
    if (sum > 0.0f)
      for (float& v : t.colour) v /= sum;
    t.area = d.area;
    t.seen += dt;
    t.unseen = 0.0f;
    t.misses = 0;
    if (t.id != 0) Learn(d, aspect);
  }
}

// A confirmed person's detection is a sample of the scale when it looks like
// one person (not a group, not a piece).
void PeopleTracker::Learn(const PersonDetection& d, float aspect) {
  const float h = d.y1 - d.y0, w = d.x1 - d.x0;
  if (h <= 0.0f) return;
  const float shape = w * aspect / h;
  if (shape < 0.2f || shape > 0.7f) return;
  sw_ = sw_ * kScaleMemory + 1.0;
  sx_ = sx_ * kScaleMemory + d.y0;
  sy_ = sy_ * kScaleMemory + h;
  sxx_ = sxx_ * kScaleMemory + static_cast<double>(d.y0) * d.y0;
  sxy_ = sxy_ * kScaleMemory + static_cast<double>(d.y0) * h;
  if (sw_ < kScaleSamples) return;
  const double mx = sx_ / sw_, my = sy_ / sw_;
  const double vxx = sxx_ / sw_ - mx * mx, vxy = sxy_ / sw_ - mx * my;
  // Too little spread of foot heights for a slope: one height for all.
  const double b = vxx > 1e-4 ? vxy / vxx : 0.0;
  scale_ = {true, static_cast<float>(my - b * mx), static_cast<float>(b)};
}

// Detections no track took: a lost person of the same colours near where
// they were expected gets their id back; the rest start tentative tracks.
void PeopleTracker::Reidentify(std::span<const PersonDetection> detections, float aspect) {
  for (std::size_t c = 0; c < detections.size(); ++c) {
    if (used_[c]) continue;
    const PersonDetection& d = detections[c];
    const float cx = (d.x0 + d.x1) * 0.5f, cy = (d.y0 + d.y1) * 0.5f;
    PersonTrack* best = nullptr;
    float bestScore = 0.0f;
    for (PersonTrack& t : tracks_) {
      if (t.id == 0 || t.unseen <= 0.0f) continue;
      const float h = std::max(t.height, 0.02f);
      const float distance = std::hypot((cx - t.cx) * aspect, cy - t.cy) / h;
      if (distance > kReidentifyGate * (1.0f + t.unseen)) continue;
      const float similarity = ColourSimilarity(t.colour, d.colour);
      if (similarity < kReidentifySimilarity) continue;
      const float score = similarity - 0.1f * distance;
      if (!best || score > bestScore) {
        best = &t;
        bestScore = score;
      }
    }
    if (best) {
      best->cx = cx;
      best->cy = cy;
      best->vx = best->vy = 0.0f;
      best->width = d.x1 - d.x0;
      best->height = d.y1 - d.y0;
      best->area = d.area;
      best->unseen = 0.0f;
      best->misses = 0;
      used_[c] = 1;
      continue;
    }
    // A new person walks in; a region where nothing moves is what a person
    // left behind (a ghost) or a statue.
    if (d.moving < kMinMovingShare) continue;
    int live = 0;
    for (const PersonTrack& t : tracks_) live += t.unseen <= kCoastSeconds ? 1 : 0;
    if (live >= kMaxTracks) continue;
    PersonTrack t;
    t.cx = cx;
    t.cy = cy;
    t.width = d.x1 - d.x0;
    t.height = d.y1 - d.y0;
    t.colour = d.colour;
    t.area = d.area;
    tracks_.push_back(t);
  }
}

void PeopleTracker::Publish() {
  // A track that was not shown before this update is new to the receivers.
  std::array<std::int32_t, kMaxTracks> before{};
  const std::size_t shownBefore = std::min(shown_.size(), before.size());
  for (std::size_t i = 0; i < shownBefore; ++i) before[i] = shown_[i].id;
  shown_.clear();
  for (const PersonTrack& t : tracks_) {
    if (t.id == 0 || t.unseen > kCoastSeconds) continue;
    BlobTrack b;
    b.box = {t.cx - 0.5f * t.width, t.cy - 0.5f * t.height, t.cx + 0.5f * t.width, t.cy + 0.5f * t.height};
    b.target = b.box;
    b.alpha = t.unseen > 0.0f ? std::max(0.2f, 1.0f - t.unseen / kCoastSeconds) : 1.0f;
    b.area = t.area;
    b.age = t.age;
    b.id = t.id;
    b.missed = std::min(t.misses, kLiveMisses);
    b.vx = t.vx;
    b.vy = t.vy;
    b.ageSeconds = t.age;
    const bool wasShown =
        std::find(before.begin(), before.begin() + shownBefore, t.id) != before.begin() + shownBefore;
    b.state = !wasShown ? TrackState::kNew : t.unseen > 0.0f ? TrackState::kCoasting : TrackState::kTracked;
    shown_.push_back(b);
  }
  std::sort(shown_.begin(), shown_.end(), [](const BlobTrack& a, const BlobTrack& b) { return a.id < b.id; });
  if (shown_.size() > static_cast<std::size_t>(limit_)) shown_.resize(static_cast<std::size_t>(limit_));
}
