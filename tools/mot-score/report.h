// Markdown tables of scores: one row per sequence and criterion, and the
// scores over a range of frame shifts.
#pragma once

#include <string>
#include <vector>

#include "mot_score.h"

namespace motscore {

std::string ScoresTableHeader();
std::string ScoresTableRow(const std::string& sequence, Criterion criterion, const Scores& scores);

struct ShiftScores {
  long shift = 0;
  Scores scores;
};
std::string ShiftTableHeader();
// One row per shift; the shifts with the best MOTA and the best IDF1 are
// marked in the last column.
std::string ShiftTableRows(const std::string& sequence, Criterion criterion,
                           const std::vector<ShiftScores>& rows);

}  // namespace motscore
