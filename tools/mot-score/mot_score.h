// Scores a tracker's boxes against ground truth with the usual multi-object
// tracking measures.
//
// Matching criterion, per frame and pair (ground-truth box g, hypothesis h):
//  - kIoU: admissible when IoU(g, h) >= 0.5; cost 1 - IoU.
//  - kCentreInBox: admissible when h's centre lies inside g (edges included);
//    cost the distance between the two centres. For trackers whose boxes are
//    looser than the annotation but sit on the person.
//
// CLEAR-MOT, frame by frame from 1 to the last frame of either input:
//  1. a pair matched in the previous frame is kept while still admissible,
//     even if another hypothesis now fits better (this is what stops a
//     crossing from counting as two switches);
//  2. the remaining boxes are matched by a minimum-cost assignment over the
//     admissible pairs (as many pairs as possible, then the cheapest);
//  3. an id switch is counted when a ground-truth object is matched to a
//     hypothesis id other than the one it was last matched to (at any
//     earlier frame);
//  unmatched hypotheses are false positives, unmatched ground truth misses.
//  MOTA = 1 - (misses + false positives + switches) / ground-truth boxes;
//  MOTP = mean IoU of the matches (under either criterion).
//  A fragmentation is a ground-truth object going from tracked to missed
//  and back to tracked (over the frames where it is annotated).
//  Mostly tracked: matched in >= 80 % of its annotated frames; mostly lost:
//  < 20 %; partly tracked: the rest.
//
// Identity measures: one global one-to-one assignment between ground-truth
// ids and hypothesis ids that maximises IDTP, the number of boxes where the
// assigned pair is admissible in the same frame (the same optimum as the
// usual formulation with false-negative and false-positive costs and
// dummy rows and columns). IDP = IDTP / hypothesis boxes, IDR = IDTP /
// ground-truth boxes, IDF1 = 2 IDTP / (ground-truth + hypothesis boxes).
#pragma once

#include <string>
#include <vector>

#include "mot_file.h"

namespace motscore {

enum class Criterion { kIoU, kCentreInBox };

struct ScoreOptions {
  Criterion criterion = Criterion::kIoU;
  // Scores the hypothesis as if its rows said frame + shift: shift -3 for
  // rows stamped three frames after the picture they describe. Rows that
  // land outside the frames of the inputs (1 .. the last frame either
  // input names) are dropped.
  long shift = 0;
  // Only frames up to this one are scored (0: all), e.g. when only the
  // first frames of a sequence were run.
  long maxFrame = 0;
};

struct Scores {
  long gtBoxes = 0, hypBoxes = 0;
  long gtIds = 0, hypIds = 0;
  long matches = 0, falsePositives = 0, misses = 0;
  long idSwitches = 0, fragmentations = 0;
  long mostlyTracked = 0, partlyTracked = 0, mostlyLost = 0;
  double iouSum = 0;  // over the matches
  long idTruePositives = 0, idFalsePositives = 0, idFalseNegatives = 0;

  // Ratios 0..1; NaN where the denominator is 0.
  double Mota() const;
  double Motp() const;
  double Idf1() const;
  double Idp() const;
  double Idr() const;
};

double IoU(const Box& a, const Box& b);
bool CentreInside(const Box& hypothesis, const Box& groundTruth);

Scores Score(const std::vector<MotRow>& groundTruth, const std::vector<MotRow>& hypothesis,
             const ScoreOptions& options);

std::string CriterionName(Criterion criterion);

}  // namespace motscore
