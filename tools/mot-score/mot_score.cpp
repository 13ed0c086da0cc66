/*
 * Scores tracker output against ground truth, frame by frame and over whole identities. Score
 * first sorts the rows into frames and gives the ids dense indices, then walks the frames in
 * order, keeping earlier matches where it can and solving the rest as a minimum-cost assignment.
 * The frame walk also counts how often two ids could match, and a second assignment over those
 * counts gives the identity figures. The ratios in Scores are worked out from the stored counts on
 * request.
 */
#include "mot_score.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "assignment.h"

namespace motscore {
namespace {

constexpr double kNotAdmissible = std::numeric_limits<double>::infinity();

// NaN stands for a ratio with nothing to divide by, so "no data" stays distinct from a score of 0.
double Ratio(double numerator, double denominator) {
  return denominator > 0 ? numerator / denominator : std::numeric_limits<double>::quiet_NaN();
}

// The cost of matching h to g, or kNotAdmissible.
double PairCost(const Box& g, const Box& h, Criterion criterion) {
  if (criterion == Criterion::kIoU) {
    // A higher overlap costs less: an IoU of 0.75 costs 0.25, and exactly 0.5 is still admissible.
    const double iou = IoU(g, h);
    return iou >= 0.5 ? 1.0 - iou : kNotAdmissible;
  }
  if (!CentreInside(h, g)) return kNotAdmissible;
  // Under the centre criterion the cost is the distance between the centres, in the units of the
  // boxes.
  const double dx = (h.left + 0.5 * h.width) - (g.left + 0.5 * g.width);
  const double dy = (h.top + 0.5 * h.height) - (g.top + 0.5 * g.height);
  return std::hypot(dx, dy);
}

// Dense indices for ids, in order of first appearance.
class IdIndex {
 public:
  int Of(long id) {
    // The size is read before the insertion, so the first id gets 0, the next new one 1. For a
    // known id emplace changes nothing and yields the index it already has.
    const auto [it, added] = index_.emplace(id, static_cast<int>(index_.size()));
    return it->second;
  }
  int Size() const { return static_cast<int>(index_.size()); }

 private:
  std::unordered_map<long, int> index_;
};

// What is remembered about one ground truth id across frames. It outlives gaps, unlike the
// frame-to-frame matches, so a switch or a fragmentation is noticed however long the gap was.
struct GtTrack {
  long framesPresent = 0, framesTracked = 0;
  bool everTracked = false;
  bool missedSinceTracked = false;
  bool hasLastHyp = false;
  long lastHyp = 0;  // the hypothesis id it was last matched to
};

}  // namespace

double Scores::Mota() const {
  // With 100 boxes, 10 misses, 5 false positives and 1 switch this gives 0.84.
  return Ratio(static_cast<double>(gtBoxes - misses - falsePositives - idSwitches),
               static_cast<double>(gtBoxes));
}
// Averages the IoU of the matched pairs under either criterion, so with centre matching it can lie
// below 0.5.
double Scores::Motp() const { return Ratio(iouSum, static_cast<double>(matches)); }
double Scores::Idf1() const {
  return Ratio(2.0 * static_cast<double>(idTruePositives), static_cast<double>(gtBoxes + hypBoxes));
}
double Scores::Idp() const {
  return Ratio(static_cast<double>(idTruePositives), static_cast<double>(hypBoxes));
}
double Scores::Idr() const {
  return Ratio(static_cast<double>(idTruePositives), static_cast<double>(gtBoxes));
}

double IoU(const Box& a, const Box& b) {
  const double w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const double h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  // Boxes that merely touch count as apart. Two 10 by 10 boxes shifted sideways by 5 share 50 of
  // 150, an IoU of one third.
  if (w <= 0 || h <= 0) return 0.0;
  const double overlap = w * h;
  const double united = a.width * a.height + b.width * b.height - overlap;
  return united > 0 ? overlap / united : 0.0;
}

// The arguments are not interchangeable: the hypothesis gives the centre, the ground truth the
// area. A centre on the border counts as inside.
bool CentreInside(const Box& hypothesis, const Box& groundTruth) {
  const double cx = hypothesis.left + 0.5 * hypothesis.width;
  const double cy = hypothesis.top + 0.5 * hypothesis.height;
  return cx >= groundTruth.left && cx <= groundTruth.left + groundTruth.width && cy >= groundTruth.top &&
         cy <= groundTruth.top + groundTruth.height;
}

std::string CriterionName(Criterion criterion) {
  return criterion == Criterion::kIoU ? "IoU >= 0.5" : "centre in box";
}

Scores Score(const std::vector<MotRow>& groundTruth, const std::vector<MotRow>& hypothesis,
             const ScoreOptions& options) {
  long lastFrame = 0;
  for (const MotRow& r : groundTruth) lastFrame = std::max(lastFrame, r.frame);
  for (const MotRow& r : hypothesis) lastFrame = std::max(lastFrame, r.frame);
  if (options.maxFrame > 0) lastFrame = std::min(lastFrame, options.maxFrame);

  // Rows per frame (indices into the inputs), after the shift and the limit.
  std::map<long, std::vector<int>> gtByFrame, hypByFrame;
  IdIndex gtIndex, hypIndex;
  std::vector<long> gtCount, hypCount;  // boxes per dense id
  Scores s;
  for (int i = 0; i < static_cast<int>(groundTruth.size()); ++i) {
    const MotRow& r = groundTruth[i];
    if (r.frame < 1 || r.frame > lastFrame) continue;
    gtByFrame[r.frame].push_back(i);
    const int g = gtIndex.Of(r.id);
    if (g >= static_cast<int>(gtCount.size())) gtCount.push_back(0);
    ++gtCount[g];
    ++s.gtBoxes;
  }
  for (int i = 0; i < static_cast<int>(hypothesis.size()); ++i) {
    const MotRow& r = hypothesis[i];
    // The shift is applied before the range test: with a shift of -2, frame 2 becomes 0 and the
    // row is left out of hypBoxes too.
    const long frame = r.frame + options.shift;
    if (frame < 1 || frame > lastFrame) continue;
    hypByFrame[frame].push_back(i);
    const int h = hypIndex.Of(r.id);
    if (h >= static_cast<int>(hypCount.size())) hypCount.push_back(0);
    ++hypCount[h];
    ++s.hypBoxes;
  }
  s.gtIds = gtIndex.Size();
  s.hypIds = hypIndex.Size();

  // The ids of the kept rows all have their index by now, so the Of calls below just look them up
  // and these tables need not grow.
  std::vector<GtTrack> tracks(static_cast<std::size_t>(s.gtIds));
  // How often each (gt id, hypothesis id) pair is admissible in one frame.
  std::vector<long> together(static_cast<std::size_t>(s.gtIds) * s.hypIds, 0);
  std::unordered_map<long, long> matchedBefore, matchedNow;  // gt id -> hyp id, previous / this frame
  // Gives the references below something lasting to bind to in a frame without rows.
  static const std::vector<int> kNone;

  // Frames without rows are visited too: they leave no matches behind, so the next frame has none
  // to keep.
  for (long frame = 1; frame <= lastFrame; ++frame) {
    const auto gtIt = gtByFrame.find(frame);
    const auto hypIt = hypByFrame.find(frame);
    const std::vector<int>& gts = gtIt == gtByFrame.end() ? kNone : gtIt->second;
    const std::vector<int>& hyps = hypIt == hypByFrame.end() ? kNone : hypIt->second;
    const int nG = static_cast<int>(gts.size()), nH = static_cast<int>(hyps.size());

    std::vector<double> cost(static_cast<std::size_t>(nG) * nH);
    for (int a = 0; a < nG; ++a) {
      const MotRow& g = groundTruth[gts[a]];
      for (int b = 0; b < nH; ++b) {
        const MotRow& h = hypothesis[hyps[b]];
        cost[static_cast<std::size_t>(a) * nH + b] = PairCost(g.box, h.box, options.criterion);
        if (std::isfinite(cost[static_cast<std::size_t>(a) * nH + b])) {
          // Counted before any matching, so the identity figures do not depend on the per-frame
          // choices. One box may count towards several partners here. With 4 hypothesis ids,
          // ground truth 2 and hypothesis 1 share cell 9.
          ++together[static_cast<std::size_t>(gtIndex.Of(g.id)) * s.hypIds + hypIndex.Of(h.id)];
        }
      }
    }

    std::vector<int> gtToHyp(nG, -1);
    std::vector<char> hypTaken(nH, 0);
    // 1. Matches kept from the previous frame.
    for (int a = 0; a < nG; ++a) {
      const auto before = matchedBefore.find(groundTruth[gts[a]].id);
      if (before == matchedBefore.end()) continue;
      for (int b = 0; b < nH; ++b) {
        if (hypTaken[b] || hypothesis[hyps[b]].id != before->second) continue;
        // An earlier partner is kept as long as the pair is admissible, even if another hypothesis
        // is now closer; this avoids needless switches.
        if (!std::isfinite(cost[static_cast<std::size_t>(a) * nH + b])) continue;
        gtToHyp[a] = b;
        hypTaken[b] = 1;
        break;
      }
    }
    // 2. The rest by minimum-cost assignment.
    std::vector<int> freeGt, freeHyp;
    for (int a = 0; a < nG; ++a) {
      if (gtToHyp[a] < 0) freeGt.push_back(a);
    }
    for (int b = 0; b < nH; ++b) {
      if (!hypTaken[b]) freeHyp.push_back(b);
    }
    if (!freeGt.empty() && !freeHyp.empty()) {
      std::vector<double> rest(freeGt.size() * freeHyp.size());
      for (std::size_t a = 0; a < freeGt.size(); ++a) {
        for (std::size_t b = 0; b < freeHyp.size(); ++b) {
          rest[a * freeHyp.size() + b] = cost[static_cast<std::size_t>(freeGt[a]) * nH + freeHyp[b]];
        }
      }
      const std::vector<int> assigned =
          SolveAssignment(rest, static_cast<int>(freeGt.size()), static_cast<int>(freeHyp.size()));
      for (std::size_t a = 0; a < freeGt.size(); ++a) {
        // The solver's indices refer to the reduced lists. With freeGt {0, 2} and freeHyp {1},
        // assigned[1] = 0 means box 2 gets hypothesis 1.
        if (assigned[a] >= 0) gtToHyp[freeGt[a]] = freeHyp[assigned[a]];
      }
    }

    // 3. Bookkeeping.
    matchedNow.clear();
    long matchesHere = 0;
    for (int a = 0; a < nG; ++a) {
      const MotRow& g = groundTruth[gts[a]];
      GtTrack& track = tracks[gtIndex.Of(g.id)];
      ++track.framesPresent;
      if (gtToHyp[a] < 0) {
        // Misses before the first match do not count as a break.
        if (track.everTracked) track.missedSinceTracked = true;
        continue;
      }
      const MotRow& h = hypothesis[hyps[gtToHyp[a]]];
      ++matchesHere;
      s.iouSum += IoU(g.box, h.box);
      // Compares with the last match, however long ago. A track matched to 7, missed, then matched
      // to 9 adds a switch and a fragmentation; returning to 7 adds just the fragmentation.
      if (track.hasLastHyp && track.lastHyp != h.id) ++s.idSwitches;
      if (track.missedSinceTracked) ++s.fragmentations;
      track.hasLastHyp = true;
      track.lastHyp = h.id;
      track.everTracked = true;
      track.missedSinceTracked = false;
      ++track.framesTracked;
      matchedNow[g.id] = h.id;
    }
    std::swap(matchedBefore, matchedNow);
    s.matches += matchesHere;
    // With 5 ground truth boxes, 4 hypotheses and 3 matches this adds 2 misses and 1 false
    // positive.
    s.misses += nG - matchesHere;
    s.falsePositives += nH - matchesHere;
  }

  for (const GtTrack& track : tracks) {
    // Each track has at least one kept row, so framesPresent is not zero and the ratio is not NaN.
    // Exactly 0.8 is mostly tracked, exactly 0.2 partly.
    const double tracked =
        Ratio(static_cast<double>(track.framesTracked), static_cast<double>(track.framesPresent));
    if (tracked >= 0.8) {
      ++s.mostlyTracked;
    } else if (tracked < 0.2) {
      ++s.mostlyLost;
    } else {
      ++s.partlyTracked;
    }
  }

  // Identity: the id pairing with the most boxes matched together.
  if (s.gtIds > 0 && s.hypIds > 0) {
    std::vector<double> negated(together.size());
    // The solver minimises, so negated counts make it look for the largest total. Pairs that never
    // met cost 0 and may be paired, but add nothing.
    for (std::size_t k = 0; k < together.size(); ++k) negated[k] = -static_cast<double>(together[k]);
    const std::vector<int> pairing =
        SolveAssignment(negated, static_cast<int>(s.gtIds), static_cast<int>(s.hypIds));
    for (int g = 0; g < static_cast<int>(s.gtIds); ++g) {
      if (pairing[g] >= 0) s.idTruePositives += together[static_cast<std::size_t>(g) * s.hypIds + pairing[g]];
    }
  }
  // With 100 ground truth boxes, 120 hypothesis boxes and 80 identity matches, 20 and 40 remain.
  s.idFalseNegatives = s.gtBoxes - s.idTruePositives;
  s.idFalsePositives = s.hypBoxes - s.idTruePositives;
  return s;
}

}  // namespace motscore
