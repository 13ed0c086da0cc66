#include "assignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "people/assignment.h"

namespace motscore {

std::vector<int> SolveAssignment(const std::vector<double>& cost, int rows, int cols) {
  std::vector<int> rowToCol(static_cast<std::size_t>(std::max(rows, 0)), -1);
  if (rows <= 0 || cols <= 0) return rowToCol;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (double c : cost) {
    if (!std::isfinite(c)) continue;
    lowest = std::min(lowest, c);
    highest = std::max(highest, c);
  }
  if (!std::isfinite(lowest)) return rowToCol;  // nothing admissible
  // One forbidden pair costs more than any difference between two sets of
  // at most min(rows, cols) admissible pairs, so more admissible pairs always
  // win; the plugin's solver leaves pairs at that cost unassigned.
  const double forbidden = highest + (highest - lowest + 1.0) * (std::min(rows, cols) + 1);
  std::vector<double> finite(cost.begin(), cost.end());
  for (double& c : finite)
    if (!std::isfinite(c)) c = forbidden;
  blobassign::Workspace work;
  blobassign::Assign(finite, rows, cols, forbidden, rowToCol, work);
  return rowToCol;
}

}  // namespace motscore
