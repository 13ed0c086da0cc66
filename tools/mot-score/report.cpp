/*
 * Turns finished scores into Markdown text and picks the best shifts to mark. Each header function
 * goes with its own row function, whose cells must follow the header's column order. Ratios pass
 * through Percent, so an undefined one shows as n/a, while counts are printed as they are.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

namespace motscore {
namespace {

// 0.8 gives "80.0 %"; a MOTA below 0, possible when errors outnumber the ground-truth boxes, keeps
// its minus sign.
std::string Percent(double ratio) {
  if (std::isnan(ratio)) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * ratio);
  return text;
}

}  // namespace

std::string ScoresTableHeader() {
  return "| sequence | criterion | MOTA | MOTP | IDF1 | IDP | IDR | IDsw | Frag | FP | FN | MT | PT | ML | "
         "ids | "
         "gt ids | gt boxes |\n"
         "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
}

std::string ScoresTableRow(const std::string& sequence, Criterion criterion, const Scores& s) {
  std::string row = "| " + sequence + " | " + CriterionName(criterion);
  for (const double ratio : {s.Mota(), s.Motp(), s.Idf1(), s.Idp(), s.Idr()}) row += " | " + Percent(ratio);
  // The order has to match ScoresTableHeader: two names, five ratios and these ten counts fill its
  // 17 columns.
  for (const long count : {s.idSwitches, s.fragmentations, s.falsePositives, s.misses, s.mostlyTracked,
                           s.partlyTracked, s.mostlyLost, s.hypIds, s.gtIds, s.gtBoxes}) {
    row += " | " + std::to_string(count);
  }
  return row + " |\n";
}

std::string ShiftTableHeader() {
  return "| sequence | criterion | shift | MOTA | IDF1 | IDsw | best |\n"
         "|---|---|---:|---:|---:|---:|---|\n";
}

std::string ShiftTableRows(const std::string& sequence, Criterion criterion,
                           const std::vector<ShiftScores>& rows) {
  // Ties go to the shift nearest 0.
  auto better = [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); };
  const ShiftScores* bestMota = nullptr;
  const ShiftScores* bestIdf1 = nullptr;
  for (const ShiftScores& r : rows) {
    // The first row is taken whatever its value, and a NaN does not displace a number. With equal
    // values at -1 and 1, the strict < keeps whichever comes first in rows.
    auto nearer = [&](const ShiftScores* best, double value, double bestValue) {
      return best == nullptr || better(value, bestValue) ||
             (value == bestValue && std::labs(r.shift) < std::labs(best->shift));
    };
    if (nearer(bestMota, r.scores.Mota(), bestMota ? bestMota->scores.Mota() : 0)) bestMota = &r;
    if (nearer(bestIdf1, r.scores.Idf1(), bestIdf1 ? bestIdf1->scores.Idf1() : 0)) bestIdf1 = &r;
  }
  std::string text;
  for (const ShiftScores& r : rows) {
    std::string best;
    // Compares addresses, so at most one row gets each mark; a row best in both shows "MOTA,
    // IDF1".
    if (&r == bestMota) best = "MOTA";
    if (&r == bestIdf1) best += best.empty() ? "IDF1" : ", IDF1";
    text += "| " + sequence + " | " + CriterionName(criterion) + " | " + std::to_string(r.shift) + " | " +
            Percent(r.scores.Mota()) + " | " + Percent(r.scores.Idf1()) + " | " +
            std::to_string(r.scores.idSwitches) + " | " + best + " |\n";
  }
  return text;
}

}  // namespace motscore
