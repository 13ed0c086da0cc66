#include "people/people_tracking.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "pipeline/foreground_codes.h"

namespace {

// Detection, relative to the field.
constexpr double kMinPieceShare = 0.0002;  // pieces below this share of the pixels are noise
constexpr double kJoinGap = 0.04;          // pieces this close above one another (share of height) join
constexpr double kJoinOverlap = 0.4;       // ... when this much of the narrower one's columns overlap
constexpr double kMinHeight = 0.06;        // a person is at least this share of the height (longer side)
constexpr double kMinRegionShare = 0.001;  // ... and covers at least this share of the pixels
constexpr double kPersonAspect = 0.42;     // width over height of an upright person, until the view says more
constexpr double kWideFactor = 1.7;        // wider than this many people: cut
constexpr double kMinPartAspect = 0.2;     // a part narrower than this times its height is a sliver
constexpr double kMinPartShare = 0.0005;   // a cut part smaller than this is dropped
constexpr float kMinScaleShare = 0.5f;     // a part less tall than this share of a person there is dropped
constexpr float kMinAreaShare = 0.25f;     // from above: a part smaller than this share of a person there

// The view.
constexpr float kViewMemory = 0.995f;  // forgetting of the region shapes, per region (about 200)
constexpr float kCellMemory = 0.97f;   // forgetting of a cell's person size, per person seen (about 30)
constexpr float kUprightShape[2] = {0.2f, 0.8f};  // width over height of one upright person
constexpr float kMaxElongation = 4.0f;            // from above: longer side over shorter side

// Tracking.
constexpr float kGateHeights = 0.6f;    // gate radius in track heights, when just seen
constexpr float kGateGrowth = 1.5f;     // ... widening per second unseen
constexpr float kMaxSizeChange = 1.0f;  // log size change beyond which no match
constexpr float kSizeWeight = 0.5f;
constexpr float kColourWeight = 1.0f;
constexpr double kUnmatchedCost = 2.0;  // what leaving a track without a detection costs
constexpr double kForbidden = 1e6;
constexpr float kPositionGain = 0.6f;  // alpha of the alpha-beta filter
constexpr float kVelocityGain = 0.2f;  // beta
constexpr float kSizeGain = 0.4f;
constexpr float kBoxGain = 0.7f;        // how far the shown box moves to the new sighting's
constexpr float kCompleteShare = 0.9f;  // a sighting smaller than this share of a person there is completed
constexpr float kColourGain = 0.1f;
constexpr float kMaxSpeedHeights = 3.0f;  // per second
constexpr float kGroupDamping = 0.5f;     // seconds in which a group member's own velocity fades
constexpr float kReidentifySimilarity = 0.75f;
constexpr float kReidentifyGate = 1.0f;   // heights, plus one per second lost
constexpr int kTentativeMisses = 2;       // a tentative track this many misses in a row is dropped
constexpr float kMinMovingShare = 0.05f;  // a new track needs this share of its pixels moving

// Tall enough for a person: upright, by its height; from above, by its
// longer side, and not a streak.
bool PersonSized(int boxWidth, int boxHeight, int fieldHeight, bool upright) {
  const double least = kMinHeight * fieldHeight;
  if (upright) return boxHeight >= least;
  const int longer = std::max(boxWidth, boxHeight), shorter = std::min(boxWidth, boxHeight);
  return longer >= least && static_cast<float>(longer) <= kMaxElongation * static_cast<float>(shorter);
}

// A colour's bin; a colour that is not a number counts as black.
int ColourBin(float r, float g, float b) {
  const auto q = [](float v) {
    return std::isfinite(v) ? static_cast<int>(std::clamp(v * 4.0f, 0.0f, 3.0f)) : 0;
  };
  return q(r) | (q(g) << 2) | (q(b) << 4);
}

float Normalise(ColourSignature& c) {
  float sum = 0.0f;
  for (float v : c) sum += v;
  if (sum > 0.0f)
    for (float& v : c) v /= sum;
  return sum;
}

}  // namespace

float ColourSimilarity(const ColourSignature& a, const ColourSignature& b) {
  float sum = 0.0f;
  for (int i = 0; i < kColourBins; ++i)
    sum += std::sqrt(std::max(a[static_cast<std::size_t>(i)], 0.0f) *
                     std::max(b[static_cast<std::size_t>(i)], 0.0f));
  return std::min(sum, 1.0f);
}

float AppearanceSimilarity(const Appearance& a, const Appearance& b) {
  const auto empty = [](const ColourSignature& c) {
    return std::all_of(c.begin(), c.end(), [](float v) { return v <= 0.0f; });
  };
  float sum = 0.0f;
  int halves = 0;
  for (const auto& [x, y] : {std::pair{&a.upper, &b.upper}, std::pair{&a.lower, &b.lower}}) {
    if (empty(*x) || empty(*y)) continue;
    sum += ColourSimilarity(*x, *y);
    ++halves;
  }
  return halves > 0 ? sum / static_cast<float>(halves) : 0.5f;
}

// --- The view --------------------------------------------------------------

void PersonSizes::ObserveRegion(float width, float height, float aspect, float weight) {
  if (!(width > 0.0f && height > 0.0f && weight > 0.0f)) return;
  regions_ = regions_ * kViewMemory + weight;
  wide_ = wide_ * kViewMemory + (width * aspect > height ? weight : 0.0f);
}

bool PersonSizes::Upright() const { return regions_ < kViewSamples || wide_ < kWideShareForAbove * regions_; }

int PersonSizes::CellOf(float x0, float y0, float x1, float y1) const {
  // Upright, a person's size goes with where their feet are (the bottom of
  // the box: rows go up); from above, with where they are.
  const float x = 0.5f * (x0 + x1), y = Upright() ? y0 : 0.5f * (y0 + y1);
  if (!std::isfinite(x) || !std::isfinite(y)) return -1;
  const int i = std::clamp(static_cast<int>(x * kCells), 0, kCells - 1);
  const int j = std::clamp(static_cast<int>(y * kCells), 0, kCells - 1);
  return j * kCells + i;
}

void PersonSizes::LearnPerson(const PersonDetection& d, float aspect) {
  const float w = d.x1 - d.x0, h = d.y1 - d.y0;
  if (!(w > 0.0f && h > 0.0f)) return;
  const float shape = w * aspect / h;
  if (Upright() ? (shape < kUprightShape[0] || shape > kUprightShape[1])
                : std::max(shape, 1.0f / shape) > kMaxElongation)
    return;
  const int k = CellOf(d.x0, d.y0, d.x1, d.y1);
  if (k < 0) return;
  Cell& c = cells_[static_cast<std::size_t>(k)];
  c.weight = c.weight * kCellMemory + 1.0f;
  c.width += (w - c.width) / c.weight;
  c.height += (h - c.height) / c.weight;
}

bool PersonSizes::At(float x0, float y0, float x1, float y1, float& width, float& height) const {
  const int k = CellOf(x0, y0, x1, y1);
  if (k < 0) return false;
  Cell c = cells_[static_cast<std::size_t>(k)];
  if (c.weight < kCellSamples && Upright()) {
    // Upright, a person's size goes with the row of their feet more than
    // with the column: a cell that knows nothing borrows its row's.
    const int row = k / kCells;
    Cell sum;
    for (int i = 0; i < kCells; ++i) {
      const Cell& other = cells_[static_cast<std::size_t>(row * kCells + i)];
      sum.weight += other.weight;
      sum.width += other.weight * other.width;
      sum.height += other.weight * other.height;
    }
    if (sum.weight >= kCellSamples) c = {sum.weight, sum.width / sum.weight, sum.height / sum.weight};
  }
  if (c.weight < kCellSamples) return false;
  // Bounded: never taller than the picture, never below the smallest person.
  width = std::clamp(c.width, 0.005f, 1.0f);
  height = std::clamp(c.height, static_cast<float>(kMinHeight), 1.0f);
  return true;
}

// --- Detection -------------------------------------------------------------

void PeopleDetector::Detect(std::span<const float> rgba, int width, int height,
                            std::span<const PersonHint> hints, const PersonSizes& sizes,
                            std::vector<PersonDetection>& out) {
  out.clear();
  foregroundShare_ = 0.0f;
  if (width < 4 || height < 4 ||
      rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return;
  Label(rgba.data(), width, height);
  Group(height, sizes.Upright());
  Cut(width, height, hints, sizes);
  Describe(rgba.data(), width, height, sizes, out);
}

// 4-connected pieces of the mask on an explicit stack.
void PeopleDetector::Label(const float* rgba, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  labels_.assign(pixels, 0);
  stack_.resize(pixels);
  pieces_.clear();
  std::size_t foreground = 0;
  const int minCount = std::max(4, static_cast<int>(kMinPieceShare * static_cast<double>(pixels)));
  std::vector<std::int32_t>& label = labels_;
  for (std::size_t seed = 0; seed < pixels; ++seed) {
    if (label[seed] != 0 || !(rgba[seed * 4] > fxpipe::kForegroundAbove)) continue;
    const std::int32_t id = static_cast<std::int32_t>(pieces_.size()) + 1;
    Piece piece{width, height, -1, -1, 0, kUngrouped};  // an empty box until the first pixel
    std::size_t top = 0;
    label[seed] = id;
    stack_[top++] = static_cast<std::int32_t>(seed);
    while (top > 0) {
      const std::int32_t i = stack_[--top];
      const int x = i % width, y = i / width;
      ++piece.count;
      ++foreground;
      piece.x0 = std::min(piece.x0, x);
      piece.x1 = std::max(piece.x1, x);
      piece.y0 = std::min(piece.y0, y);
      piece.y1 = std::max(piece.y1, y);
      const auto visit = [&](std::int32_t j) {
        if (label[static_cast<std::size_t>(j)] == 0 &&
            rgba[static_cast<std::size_t>(j) * 4] > fxpipe::kForegroundAbove) {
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
    if (piece.count < minCount) piece.group = kNoGroup;
    pieces_.push_back(piece);
  }
  foregroundShare_ = static_cast<float>(static_cast<double>(foreground) / static_cast<double>(pixels));
}

// Joins pieces above one another into regions and drops what is too small
// to be a person. Only the largest pieces take part: a mask of thousands of
// specks costs no more than kMaxPieces of them.
void PeopleDetector::Group(int height, bool upright) {
  const int n = static_cast<int>(pieces_.size());
  order_.clear();
  for (int i = 0; i < n; ++i)
    if (pieces_[static_cast<std::size_t>(i)].group != kNoGroup) order_.push_back(i);
  if (order_.size() > static_cast<std::size_t>(kMaxPieces)) {
    std::nth_element(order_.begin(), order_.begin() + kMaxPieces, order_.end(), [this](int a, int b) {
      return pieces_[static_cast<std::size_t>(a)].count > pieces_[static_cast<std::size_t>(b)].count;
    });
    for (std::size_t k = static_cast<std::size_t>(kMaxPieces); k < order_.size(); ++k)
      pieces_[static_cast<std::size_t>(order_[k])].group = kNoGroup;
    order_.resize(static_cast<std::size_t>(kMaxPieces));
  }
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
  for (std::size_t ia = 0; ia < order_.size(); ++ia) {
    const int i = order_[ia];
    const Piece& a = pieces_[static_cast<std::size_t>(i)];
    for (std::size_t jb = ia + 1; jb < order_.size(); ++jb) {
      const int j = order_[jb];
      const Piece& b = pieces_[static_cast<std::size_t>(j)];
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
    if (piece.group == kNoGroup) continue;
    const int r = root(i);
    int& g = index[static_cast<std::size_t>(r)];
    if (g < 0) {
      g = static_cast<int>(groups_.size());
      groups_.push_back({piece.x0, piece.y0, piece.x1, piece.y1, 0, g});
    }
    PieceGroup& group = groups_[static_cast<std::size_t>(g)];
    group.x0 = std::min(group.x0, piece.x0);
    group.x1 = std::max(group.x1, piece.x1);
    group.y0 = std::min(group.y0, piece.y0);
    group.y1 = std::max(group.y1, piece.y1);
    group.count += piece.count;
    piece.group = g;
  }
  const double pixels = static_cast<double>(labels_.size());
  for (PieceGroup& group : groups_)
    if (!PersonSized(group.x1 - group.x0 + 1, group.y1 - group.y0 + 1, height, upright) ||
        group.count < kMinRegionShare * pixels)
      group.count = 0;
}

// Cuts regions that hold several people: between tracked people first, then
// into person-wide parts, each cut at the column with the least foreground.
void PeopleDetector::Cut(int width, int height, std::span<const PersonHint> hints, const PersonSizes& sizes) {
  partsOf_.assign(groups_.size(), 0);
  const bool upright = sizes.Upright();
  parts_.clear();
  std::vector<float> inside;
  for (const PieceGroup& group : groups_) {
    if (group.count == 0) continue;
    const int g = group.index;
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
      // A person here is as wide as the view has shown, or (where it has
      // shown nothing yet) as wide as an upright person of this height.
      // From above people lie in every direction: no cut by width.
      double personWidth = kPersonAspect * heightOf(s, e);
      float learntW = 0.0f, learntH = 0.0f;
      const float w = static_cast<float>(width), h = static_cast<float>(height);
      if (sizes.At(static_cast<float>(s) / w, static_cast<float>(group.y0) / h, static_cast<float>(e + 1) / w,
                   static_cast<float>(group.y1 + 1) / h, learntW, learntH))
        personWidth = std::max(personWidth, learntW * static_cast<double>(width));
      int pieces = 1;
      if (upright && personWidth > 0.0 && spanWidth > kWideFactor * personWidth)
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
    partsOf_[static_cast<std::size_t>(g)] = static_cast<int>(parts_.size() - first);
  }
}

// Fits each part's box to its own pixels and takes its colours, the upper
// and the lower half apart.
void PeopleDetector::Describe(const float* rgba, int width, int height, const PersonSizes& sizes,
                              std::vector<PersonDetection>& out) {
  const double pixels = static_cast<double>(width) * static_cast<double>(height);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const bool upright = sizes.Upright();
  for (const Part& part : parts_) {
    const PieceGroup& group = groups_[static_cast<std::size_t>(part.group)];
    const auto ours = [&](std::size_t i) {
      const std::int32_t l = labels_[i];
      return l != 0 && pieces_[static_cast<std::size_t>(l - 1)].group == part.group;
    };
    int x0 = width, x1 = -1, y0 = height, y1 = -1, count = 0, moving = 0;
    for (int y = group.y0; y <= group.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = part.x0; x <= part.x1; ++x) {
        if (!ours(row + static_cast<std::size_t>(x))) continue;
        ++count;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        moving += rgba[(row + static_cast<std::size_t>(x)) * 4] > fxpipe::kMovingAbove ? 1 : 0;
      }
    }
    if (count < kMinPartShare * pixels || !PersonSized(x1 - x0 + 1, y1 - y0 + 1, height, upright)) continue;
    PersonDetection d;
    d.x0 = static_cast<float>(x0) / w;
    d.x1 = static_cast<float>(x1 + 1) / w;
    d.y0 = static_cast<float>(y0) / h;
    d.y1 = static_cast<float>(y1 + 1) / h;
    // Much smaller than a person there: a piece (a foot, a bag, a shadow),
    // not a person.
    float personW = 0.0f, personH = 0.0f;
    if (sizes.At(d.x0, d.y0, d.x1, d.y1, personW, personH)) {
      if (upright ? d.y1 - d.y0 < kMinScaleShare * personH
                  : (d.x1 - d.x0) * (d.y1 - d.y0) < kMinAreaShare * personW * personH)
        continue;
    }
    const int middle = (y0 + y1 + 1) / 2;  // rows at and above it are the upper half (rows go up)
    for (int y = y0; y <= y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      ColourSignature& half = y >= middle ? d.look.upper : d.look.lower;
      for (int x = x0; x <= x1; ++x) {
        if (!ours(row + static_cast<std::size_t>(x))) continue;
        const float* p = rgba + (row + static_cast<std::size_t>(x)) * 4;
        half[static_cast<std::size_t>(ColourBin(p[1], p[2], p[3]))] += 1.0f;
      }
    }
    Normalise(d.look.upper);
    Normalise(d.look.lower);
    d.moving = static_cast<float>(moving) / static_cast<float>(count);
    d.area = static_cast<float>(count / pixels);
    d.rx0 = static_cast<float>(group.x0) / w;
    d.rx1 = static_cast<float>(group.x1 + 1) / w;
    d.ry0 = static_cast<float>(group.y0) / h;
    d.ry1 = static_cast<float>(group.y1 + 1) / h;
    d.parts = std::max(1, partsOf_[static_cast<std::size_t>(part.group)]);
    d.edge = x0 == 0 || y0 == 0 || x1 == width - 1 || y1 == height - 1;
    out.push_back(d);
  }
  std::sort(out.begin(), out.end(),
            [](const PersonDetection& a, const PersonDetection& b) { return a.area > b.area; });
  if (out.size() > static_cast<std::size_t>(kMaxTracks)) out.resize(static_cast<std::size_t>(kMaxTracks));
}

// --- Tracking --------------------------------------------------------------

namespace {

// How long a track coasts at its prediction once unseen: not at all when it
// never moved of its own (what a person left behind, not a person), longer
// inside a group (someone hidden by the others).
float CoastFor(const PersonTrack& t) {
  if (t.travelled < PeopleTracker::kMovedHeights) return 0.0f;
  return t.grouped ? PeopleTracker::kGroupSeconds : PeopleTracker::kCoastSeconds;
}

bool Live(const PersonTrack& t) { return t.unseen <= CoastFor(t); }

bool Inside(float x, float y, float x0, float y0, float x1, float y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

void Blend(Appearance& look, const Appearance& seen, float gain) {
  for (auto [to, from] : {std::pair{&look.upper, &seen.upper}, std::pair{&look.lower, &seen.lower}}) {
    for (std::size_t k = 0; k < to->size(); ++k) (*to)[k] += gain * ((*from)[k] - (*to)[k]);
    Normalise(*to);
  }
}

}  // namespace

PeopleTracker::PeopleTracker() {
  tracks_.reserve(4 * kMaxTracks);
  shown_.reserve(kMaxTracks);
}

void PeopleTracker::Hints(float dt, std::vector<PersonHint>& out) const {
  out.clear();
  for (const PersonTrack& t : tracks_) {
    if (!Live(t)) continue;
    out.push_back({t.cx + t.vx * dt, t.cy + t.vy * dt, t.width, t.height});
  }
}

void PeopleTracker::Cut() {
  tracks_.clear();
  sizes_.Reset();
  shown_.clear();
}

void PeopleTracker::Update(std::span<const PersonDetection> detections, float dt, float aspect, int limit) {
  limit_ = std::clamp(limit, 1, kMaxTracks);
  dt = std::clamp(std::isfinite(dt) ? dt : 0.0f, 1.0f / 240.0f, 0.5f);
  aspect = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
  for (PersonTrack& t : tracks_) {
    // Lost tracks stop where they were last expected: people turn.
    if (Live(t)) {
      t.cx += t.vx * dt;
      t.cy += t.vy * dt;
      for (int k = 0; k < 4; k += 2) {
        t.box[static_cast<std::size_t>(k)] += t.vx * dt;
        t.box[static_cast<std::size_t>(k) + 1] += t.vy * dt;
      }
    }
    t.age += dt;
  }
  // Every region is evidence of how people appear in this view.
  for (const PersonDetection& d : detections)
    if (!d.edge)
      sizes_.ObserveRegion(d.rx1 - d.rx0, d.ry1 - d.ry0, aspect, 1.0f / static_cast<float>(d.parts));
  Match(detections, dt, aspect);
  EndAtBorder(dt);
  Reidentify(detections, aspect);
  std::erase_if(tracks_, [](const PersonTrack& t) {
    return t.unseen > kReidentifySeconds || (t.id == 0 && t.misses >= kTentativeMisses);
  });
  for (PersonTrack& t : tracks_)
    if (t.id == 0 && t.seen >= kConfirmSeconds - 1e-3f) t.id = nextId_++;  // sums of frame times round
  Publish();
}

// No other track is expected inside the region the detection was cut from.
bool PeopleTracker::Alone(const PersonDetection& d, const PersonTrack& self) const {
  for (const PersonTrack& t : tracks_)
    if (&t != &self && Live(t) && Inside(t.cx, t.cy, d.rx0, d.ry0, d.rx1, d.ry1)) return false;
  return true;
}

void PeopleTracker::Match(std::span<const PersonDetection> detections, float dt, float aspect) {
  const int rows = static_cast<int>(tracks_.size());
  const int dets = static_cast<int>(detections.size());
  // One column per detection, then one per track: leaving that track
  // unmatched, at a fixed cost. So a track takes a detection only where that
  // costs less than leaving it, and no track is pushed onto a worse detection
  // to make room for another's far-fetched match.
  const int cols = dets + rows;
  used_.assign(detections.size(), 0);
  cost_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), kForbidden);
  const auto at = [cols](int r, int c) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
  };
  for (int r = 0; r < rows; ++r) {
    const PersonTrack& t = tracks_[static_cast<std::size_t>(r)];
    cost_[at(r, dets + r)] = kUnmatchedCost;
    if (!Live(t)) continue;  // lost: only re-identification brings it back
    const float h = std::max(t.height, 0.02f);
    const float gate = kGateHeights + kGateGrowth * t.unseen;
    for (int c = 0; c < dets; ++c) {
      const PersonDetection& d = detections[static_cast<std::size_t>(c)];
      const float dw = d.x1 - d.x0, dh = d.y1 - d.y0;
      const float dx = ((d.x0 + d.x1) * 0.5f - t.cx) * aspect, dy = (d.y0 + d.y1) * 0.5f - t.cy;
      const float distance = std::hypot(dx, dy) / h;
      const float size = std::fabs(std::log(std::max(dh, 1e-4f) / h)) +
                         0.5f * std::fabs(std::log(std::max(dw, 1e-4f) / std::max(t.width, 1e-4f)));
      if (!(distance <= gate) || !(size <= kMaxSizeChange)) continue;
      const float colour = 1.0f - AppearanceSimilarity(t.look, d.look);
      cost_[at(r, c)] = distance + kSizeWeight * size + kColourWeight * colour;
    }
  }
  blobassign::Assign(cost_, rows, cols, kForbidden, assigned_, work_);

  for (int r = 0; r < rows; ++r) {
    PersonTrack& t = tracks_[static_cast<std::size_t>(r)];
    int c = r < static_cast<int>(assigned_.size()) ? assigned_[static_cast<std::size_t>(r)] : -1;
    if (c >= dets) c = -1;
    if (c < 0) continue;
    used_[static_cast<std::size_t>(c)] = 1;
    const PersonDetection& d = detections[static_cast<std::size_t>(c)];
    const bool alone = Alone(d, t);
    // The correction spreads over the time since the last sighting, not one
    // frame: after a gap the residual is the whole gap's drift.
    const float since = t.unseen + dt;
    const float rx = (d.x0 + d.x1) * 0.5f - t.cx, ry = (d.y0 + d.y1) * 0.5f - t.cy;
    t.cx += kPositionGain * rx;
    t.cy += kPositionGain * ry;
    t.vx += kVelocityGain * rx / since;
    t.vy += kVelocityGain * ry / since;
    const float maxSpeed = kMaxSpeedHeights * t.height;
    const float speed = std::hypot(t.vx * aspect, t.vy);
    if (speed > maxSpeed && speed > 0.0f) {
      t.vx *= maxSpeed / speed;
      t.vy *= maxSpeed / speed;
    }
    t.width += kSizeGain * ((d.x1 - d.x0) - t.width);
    t.height += kSizeGain * ((d.y1 - d.y0) - t.height);
    const std::array<float, 4> seenBox = Completed(d);
    for (std::size_t k = 0; k < 4; ++k) t.box[k] += kBoxGain * (seenBox[k] - t.box[k]);
    // The look is learnt while the person is alone: in a group the region's
    // colours are everybody's.
    if (alone) Blend(t.look, d.look, kColourGain);
    const float fromBirth = std::hypot((t.cx - t.bornX) * aspect, t.cy - t.bornY) / std::max(t.height, 0.02f);
    t.travelled = std::max(t.travelled, fromBirth);
    t.area = d.area;
    t.seen += dt;
    t.unseen = 0.0f;
    t.misses = 0;
    t.grouped = false;
    t.atBorder = d.edge;
    if (t.id != 0 && alone && d.parts == 1 && !d.edge) sizes_.LearnPerson(d, aspect);
  }
  for (int r = 0; r < rows; ++r) {
    PersonTrack& t = tracks_[static_cast<std::size_t>(r)];
    const int c = r < static_cast<int>(assigned_.size()) ? assigned_[static_cast<std::size_t>(r)] : -1;
    if (c >= 0 && c < dets) continue;
    const bool live = Live(t);
    if (live || t.id == 0) ++t.misses;
    if (t.id == 0) t.seen = 0.0f;
    // Unseen where a region that another track took lies: hidden by the
    // others, a member of their group, kept at its prediction inside it.
    bool grouped = false;
    for (int k = 0; k < dets && live && t.id != 0; ++k) {
      const PersonDetection& d = detections[static_cast<std::size_t>(k)];
      const float mx = 0.5f * t.width, my = 0.5f * t.height;  // its centre may stray half its size out
      if (!used_[static_cast<std::size_t>(k)] ||
          !Inside(t.cx, t.cy, d.rx0 - mx, d.ry0 - my, d.rx1 + mx, d.ry1 + my))
        continue;
      grouped = true;
      // In a group people go along with it: its own velocity fades.
      const float keep = std::exp(-dt / kGroupDamping);
      t.vx *= keep;
      t.vy *= keep;
      const float cx = std::clamp(t.cx, d.rx0, d.rx1), cy = std::clamp(t.cy, d.ry0, d.ry1);
      for (int e = 0; e < 4; e += 2) {
        t.box[static_cast<std::size_t>(e)] += cx - t.cx;
        t.box[static_cast<std::size_t>(e) + 1] += cy - t.cy;
      }
      t.cx = cx;
      t.cy = cy;
      break;
    }
    t.grouped = grouped;
    t.unseen += dt;
  }
}

// The box of a sighting, completed where the view knows how big a person
// standing there is and the sighting is smaller (a part of them hidden, or
// the same colour as what is behind them): as wide as a person, centred; as
// tall, from the feet up. Never larger than a person there, and a sighting
// as big as one stays as it is.
std::array<float, 4> PeopleTracker::Completed(const PersonDetection& d) const {
  std::array<float, 4> box{d.x0, d.y0, d.x1, d.y1};
  float width = 0.0f, height = 0.0f;
  if (sizes_.Upright() && sizes_.At(d.x0, d.y0, d.x1, d.y1, width, height)) {
    const float cx = 0.5f * (d.x0 + d.x1);
    if (d.x1 - d.x0 < kCompleteShare * width) {
      box[0] = cx - 0.5f * kCompleteShare * width;
      box[2] = cx + 0.5f * kCompleteShare * width;
    }
    if (d.y1 - d.y0 < kCompleteShare * height) box[3] = std::min(1.0f, d.y0 + kCompleteShare * height);
  }
  return box;
}

// Someone unseen whose box has reached the border, moving out, or who was
// last seen touching the border, has walked out (a sighting cut by the
// border shrinks as the person leaves, so its box and velocity say less than
// that touch): no longer shown, but kept for re-identification should they
// come back.
void PeopleTracker::EndAtBorder(float dt) {
  for (PersonTrack& t : tracks_) {
    if (t.unseen <= 0.0f || !Live(t)) continue;
    const bool out = t.atBorder || (t.cx - 0.5f * t.width < 0.0f && t.vx < 0.0f) ||
                     (t.cx + 0.5f * t.width > 1.0f && t.vx > 0.0f) ||
                     (t.cy - 0.5f * t.height < 0.0f && t.vy < 0.0f) ||
                     (t.cy + 0.5f * t.height > 1.0f && t.vy > 0.0f) || t.cx < 0.0f || t.cx > 1.0f ||
                     t.cy < 0.0f || t.cy > 1.0f;
    if (out) {
      t.grouped = false;
      t.unseen = std::max(t.unseen, kCoastSeconds + dt);
    }
  }
}

// Detections no track took: a lost person who looks the same near where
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
      const float similarity = AppearanceSimilarity(t.look, d.look);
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
      best->box = {d.x0, d.y0, d.x1, d.y1};
      best->area = d.area;
      best->unseen = 0.0f;
      best->misses = 0;
      best->grouped = false;
      used_[c] = 1;
      continue;
    }
    // A new person walks in; a region where nothing moves is what a person
    // left behind (a ghost) or a statue.
    if (d.moving < kMinMovingShare) continue;
    int live = 0;
    for (const PersonTrack& t : tracks_) live += Live(t) ? 1 : 0;
    if (live >= kMaxTracks) continue;
    PersonTrack t;
    t.cx = t.bornX = cx;
    t.cy = t.bornY = cy;
    t.width = d.x1 - d.x0;
    t.height = d.y1 - d.y0;
    t.box = {d.x0, d.y0, d.x1, d.y1};
    t.look = d.look;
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
    if (t.id == 0 || !Live(t)) continue;
    BlobTrack b;
    b.box = t.box;
    b.target = b.box;
    const float fadeOver = t.grouped ? kGroupSeconds : kCoastSeconds;
    b.alpha = t.unseen > 0.0f ? std::max(0.2f, 1.0f - t.unseen / fadeOver) : 1.0f;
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
