#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "assignment.h"
#include "mot_file.h"
#include "mot_score.h"

namespace {

using motscore::Criterion;
using motscore::MotRow;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Total cost and number of pairs of an assignment (row -> column or -1).
std::pair<double, int> Evaluate(const std::vector<double>& cost, int cols, const std::vector<int>& rowToCol) {
  double total = 0;
  int pairs = 0;
  for (std::size_t r = 0; r < rowToCol.size(); ++r) {
    if (rowToCol[r] < 0) continue;
    total += cost[r * cols + rowToCol[r]];
    ++pairs;
  }
  return {total, pairs};
}

// The best (most pairs, then cheapest) over every injective map of rows to columns.
std::pair<double, int> BruteForce(const std::vector<double>& cost, int rows, int cols) {
  std::pair<double, int> best{0, 0};
  std::vector<int> choice(rows, -1);
  auto visit = [&](auto&& self, int r, std::vector<char>& used) -> void {
    if (r == rows) {
      const auto [total, pairs] = Evaluate(cost, cols, choice);
      if (pairs > best.second || (pairs == best.second && total < best.first)) best = {total, pairs};
      return;
    }
    choice[r] = -1;
    self(self, r + 1, used);
    for (int c = 0; c < cols; ++c) {
      if (used[c] || !std::isfinite(cost[r * cols + c])) continue;
      used[c] = 1;
      choice[r] = c;
      self(self, r + 1, used);
      used[c] = 0;
      choice[r] = -1;
    }
  };
  std::vector<char> used(cols, 0);
  visit(visit, 0, used);
  return best;
}

TEST(Assignment, RectangularBeatsGreedyInBothOrientations) {
  // Greedy takes (0,0) = 1 and leaves row 1 the 9; the optimum is 2 + 2.
  const std::vector<double> wide = {1, 2, 9,  //
                                    2, 9, 9};
  EXPECT_EQ(motscore::SolveAssignment(wide, 2, 3), (std::vector<int>{1, 0}));
  const std::vector<double> tall = {1, 2,  //
                                    2, 9,  //
                                    9, 9};
  EXPECT_EQ(motscore::SolveAssignment(tall, 3, 2), (std::vector<int>{1, 0, -1}));
}

TEST(Assignment, ForbiddenPairsAreNeverAssignedAndMorePairsWinOverCheaperOnes) {
  // Taking (0,0) alone costs 1; both rows assigned cost 101, and win.
  EXPECT_EQ(motscore::SolveAssignment({1, 100, kInf, 100}, 2, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(motscore::SolveAssignment({kInf, kInf, 3, 4}, 2, 2), (std::vector<int>{-1, 0}));
  EXPECT_EQ(motscore::SolveAssignment({kInf, kInf}, 1, 2), (std::vector<int>{-1}));
  EXPECT_TRUE(motscore::SolveAssignment({}, 0, 3).empty());
  EXPECT_EQ(motscore::SolveAssignment({}, 2, 0), (std::vector<int>{-1, -1}));
}

TEST(Assignment, MatchesExhaustiveSearchOnRandomMatrices) {
  std::mt19937 random(19);
  std::uniform_real_distribution<double> value(-5.0, 20.0);
  std::uniform_int_distribution<int> side(1, 6);
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = side(random), cols = side(random);
    std::vector<double> cost(static_cast<std::size_t>(rows) * cols);
    for (double& c : cost) c = value(random) < 0 ? kInf : std::round(value(random));  // ties too
    const std::vector<int> got = motscore::SolveAssignment(cost, rows, cols);
    std::vector<int> columns;
    for (int c : got) {
      if (c >= 0) columns.push_back(c);
    }
    std::sort(columns.begin(), columns.end());
    ASSERT_TRUE(std::adjacent_find(columns.begin(), columns.end()) == columns.end()) << "column used twice";
    const auto [total, pairs] = Evaluate(cost, cols, got);
    const auto [bestTotal, bestPairs] = BruteForce(cost, rows, cols);
    ASSERT_EQ(pairs, bestPairs) << "trial " << trial;
    ASSERT_DOUBLE_EQ(total, bestTotal) << "trial " << trial;
  }
}

MotRow Row(long frame, long id, double left, double top = 0, double width = 100, double height = 200) {
  return {frame, id, {left, top, width, height}, 1};
}

// A person standing at `left` over frames first..last.
std::vector<MotRow> Track(long id, long first, long last, double left) {
  std::vector<MotRow> rows;
  for (long f = first; f <= last; ++f) rows.push_back(Row(f, id, left));
  return rows;
}

std::vector<MotRow> Join(std::initializer_list<std::vector<MotRow>> parts) {
  std::vector<MotRow> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Expected {
  double mota;
  long idSwitches, fragmentations, falsePositives, misses;
  long mostlyTracked, partlyTracked, mostlyLost;
  double idf1, idp, idr;
};

struct ScoreCase {
  const char* name;
  std::vector<MotRow> gt, hyp;
  std::vector<Criterion> criteria;
  Expected expected;
};

const std::vector<Criterion> kBoth = {Criterion::kIoU, Criterion::kCentreInBox};

std::vector<ScoreCase> ScoreCases() {
  std::vector<ScoreCase> cases;
  // Ids differ between the two files: only the pairing counts.
  cases.push_back({"perfect tracks",
                   Join({Track(1, 1, 4, 0), Track(2, 1, 4, 300)}),
                   Join({Track(7, 1, 4, 0), Track(8, 1, 4, 300)}),
                   kBoth,
                   {1.0, 0, 0, 0, 0, 2, 0, 0, 1.0, 1.0, 1.0}});
  // Hypotheses 1 and 2 trade people after frame 2: a switch for each person;
  // either id pairing keeps half the boxes.
  cases.push_back({"one id swap",
                   Join({Track(1, 1, 4, 0), Track(2, 1, 4, 300)}),
                   Join({Track(1, 1, 2, 0), Track(1, 3, 4, 300), Track(2, 1, 2, 300), Track(2, 3, 4, 0)}),
                   kBoth,
                   {1.0 - 2.0 / 8, 2, 0, 0, 0, 2, 0, 0, 0.5, 0.5, 0.5}});
  // Lost in the last frame: a miss, no fragment; 4 of 5 is still mostly tracked.
  cases.push_back(
      {"a miss", Track(1, 1, 5, 0), Track(1, 1, 4, 0), kBoth, {0.8, 0, 0, 0, 1, 1, 0, 0, 8.0 / 9, 1.0, 0.8}});
  // Lost in frame 3 and found again under a new id: a miss, a fragment and a switch.
  cases.push_back({"a fragment",
                   Track(1, 1, 5, 0),
                   Join({Track(1, 1, 2, 0), Track(2, 4, 5, 0)}),
                   kBoth,
                   {1.0 - 2.0 / 5, 1, 1, 0, 1, 1, 0, 0, 4.0 / 9, 0.5, 0.4}});
  // Frame 2: hypothesis 2 sits exactly on the person and hypothesis 1 a little
  // off, still admissible. The assignment alone would take 2 (a switch); the
  // match kept from frame 1 holds and 2 is a false positive.
  cases.push_back({"a kept match",
                   Track(1, 1, 2, 0),
                   {Row(1, 1, 0), Row(2, 1, 10), Row(2, 2, 0)},
                   kBoth,
                   {0.5, 0, 0, 1, 0, 1, 0, 0, 0.8, 2.0 / 3, 1.0}});
  // Overlapping people A [0,100] and B [50,150]; x's centre (70) lies in both,
  // nearer A's, y's (20) only in A. Greedy would give x to A and leave B
  // unmatched; the assignment matches both.
  cases.push_back({"assignment, not greedy",
                   {Row(1, 1, 0), Row(1, 2, 50)},
                   {Row(1, 8, 20), Row(1, 9, -30)},
                   {Criterion::kCentreInBox},
                   {1.0, 0, 0, 0, 0, 2, 0, 0, 1.0, 1.0, 1.0}});
  // Tracked 4 of 5 frames: mostly tracked; 1 of 5: partly (the bound is
  // below 20 %); 0 of 5: mostly lost.
  cases.push_back({"mostly tracked, partly, lost",
                   Join({Track(1, 1, 5, 0), Track(2, 1, 5, 300), Track(3, 1, 5, 600)}),
                   Join({Track(1, 1, 4, 0), Track(2, 1, 1, 300)}),
                   kBoth,
                   {1.0 - 10.0 / 15, 0, 0, 0, 10, 1, 1, 1, 10.0 / 20, 1.0, 5.0 / 15}});
  // Worked by hand. A: frames 1-6 at 0, B: frames 1-4 at 300. Hypothesis 1
  // follows A in 1-3 and B in 4; 2 follows A in 4-6; 3 follows B in 1-3; 4 is
  // a false positive in 1-2. Pair counts: A-1 3, A-2 3, B-1 1, B-3 3; the
  // best pairing (A-1 or A-2 with B-3) holds 6 boxes. 10 gt boxes, 12
  // hypothesis boxes: IDP 6/12, IDR 6/10, IDF1 12/22. Frame 4 switches both
  // people (A: 1 -> 2, B: 3 -> 1).
  cases.push_back({"IDF1 by hand",
                   Join({Track(1, 1, 6, 0), Track(2, 1, 4, 300)}),
                   Join({Track(1, 1, 3, 0), Track(1, 4, 4, 300), Track(2, 4, 6, 0), Track(3, 1, 3, 300),
                         Track(4, 1, 2, 900)}),
                   kBoth,
                   {1.0 - 4.0 / 10, 2, 0, 2, 0, 2, 0, 0, 12.0 / 22, 0.5, 0.6}});
  return cases;
}

TEST(Score, HandMadeCasesWithKnownAnswers) {
  for (const ScoreCase& c : ScoreCases()) {
    for (const Criterion criterion : c.criteria) {
      SCOPED_TRACE(std::string(c.name) + ", " + motscore::CriterionName(criterion));
      const motscore::Scores s = motscore::Score(c.gt, c.hyp, {criterion, 0, 0});
      const Expected& e = c.expected;
      EXPECT_NEAR(s.Mota(), e.mota, 1e-12);
      EXPECT_EQ(s.idSwitches, e.idSwitches);
      EXPECT_EQ(s.fragmentations, e.fragmentations);
      EXPECT_EQ(s.falsePositives, e.falsePositives);
      EXPECT_EQ(s.misses, e.misses);
      EXPECT_EQ(s.mostlyTracked, e.mostlyTracked);
      EXPECT_EQ(s.partlyTracked, e.partlyTracked);
      EXPECT_EQ(s.mostlyLost, e.mostlyLost);
      EXPECT_NEAR(s.Idf1(), e.idf1, 1e-12);
      EXPECT_NEAR(s.Idp(), e.idp, 1e-12);
      EXPECT_NEAR(s.Idr(), e.idr, 1e-12);
    }
  }
}

TEST(Score, MotpIsTheMeanIoUOfMatchesAndCountsAreReported) {
  // Frame 1 exact (IoU 1); frame 2 shifted by 10 of 100 (IoU 9000 / 11000).
  const auto s = motscore::Score(Track(5, 1, 2, 0), {Row(1, 3, 0), Row(2, 3, 10), Row(2, 4, 500)},
                                 {Criterion::kIoU, 0, 0});
  EXPECT_NEAR(s.Motp(), (1.0 + 9000.0 / 11000.0) / 2, 1e-12);
  EXPECT_EQ(s.gtIds, 1);
  EXPECT_EQ(s.gtBoxes, 2);
  EXPECT_EQ(s.hypIds, 2);
  EXPECT_EQ(s.hypBoxes, 3);
}

TEST(Score, CriteriaDifferOnALooseBox) {
  // Twice the person's size, centred on it: IoU 0.25, centre inside.
  const std::vector<MotRow> gt = {Row(1, 1, 100, 100, 100, 200)};
  const std::vector<MotRow> hyp = {Row(1, 1, 50, 0, 200, 400)};
  EXPECT_EQ(motscore::Score(gt, hyp, {Criterion::kIoU, 0, 0}).matches, 0);
  const auto centre = motscore::Score(gt, hyp, {Criterion::kCentreInBox, 0, 0});
  EXPECT_EQ(centre.matches, 1);
  EXPECT_NEAR(centre.Motp(), 0.25, 1e-12);
}

TEST(Score, ShiftRealignsLateRowsAndDropsThoseOutsideTheFrames) {
  // A person crossing 200 px a frame; the rows are stamped two frames late.
  std::vector<MotRow> gt, hyp;
  for (long f = 1; f <= 6; ++f) {
    gt.push_back(Row(f, 1, 200.0 * f));
    hyp.push_back(Row(f + 2, 9, 200.0 * f));
  }
  const auto asStamped = motscore::Score(gt, hyp, {Criterion::kIoU, 0, 0});
  EXPECT_EQ(asStamped.matches, 0);
  EXPECT_EQ(asStamped.falsePositives, 6);
  const auto realigned = motscore::Score(gt, hyp, {Criterion::kIoU, -2, 0});
  EXPECT_EQ(realigned.Mota(), 1.0);
  EXPECT_EQ(realigned.hypBoxes, 6);
  // Shifted later, the last row falls past frame 8 and is dropped.
  EXPECT_EQ(motscore::Score(gt, hyp, {Criterion::kIoU, 1, 0}).hypBoxes, 5);
  // Only the first three frames.
  const auto firstFrames = motscore::Score(gt, hyp, {Criterion::kIoU, -2, 3});
  EXPECT_EQ(firstFrames.gtBoxes, 3);
  EXPECT_EQ(firstFrames.Mota(), 1.0);
}

TEST(MotFile, ParsesRowsDropsUnscoredGroundTruthAndNamesTheBadLine) {
  const std::string text =
      "# comment\n"
      "1,1,10.5,20,30,40,1,-1,-1,-1\r\n"
      "\n"
      "2, 3, 0, 0, 5, 5, 0, -1, -1, -1\n"
      "3,4,1,2,3,4\n";
  std::vector<MotRow> rows;
  std::string error;
  ASSERT_TRUE(motscore::ParseMotRows(text, motscore::RowKind::kGroundTruth, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].frame, 1);
  EXPECT_DOUBLE_EQ(rows[0].box.left, 10.5);
  EXPECT_DOUBLE_EQ(rows[0].box.height, 40);
  EXPECT_EQ(rows[1].id, 4);
  ASSERT_TRUE(motscore::ParseMotRows(text, motscore::RowKind::kHypothesis, &rows, &error)) << error;
  EXPECT_EQ(rows.size(), 3u);  // a hypothesis's conf 0 still counts

  for (const char* bad :
       {"1,1,2,3,4\n", "1,1,a,3,4,5\n", "0,1,2,3,4,5\n", "1.5,1,2,3,4,5\n", "1,1,2,3,-4,5\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(motscore::ParseMotRows(std::string("1,1,0,0,1,1\n") + bad, motscore::RowKind::kHypothesis,
                                        &rows, &error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

}  // namespace
