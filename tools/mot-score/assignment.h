// Minimum-cost assignment on a rectangular cost matrix (rows × columns, any
// shape): every row gets at most one column and every column at most one row.
//
// The solver is the plugin's (src/people/assignment.h, the Hungarian method
// with potentials). A cost of +infinity (or NaN) marks a pair
// that may not be assigned. Such pairs are replaced internally by a penalty
// larger than any sum of admissible costs, so the result first assigns as
// many admissible pairs as possible, then among those the cheapest; the
// penalised pairs are left unassigned in the answer.
#pragma once

#include <vector>

namespace motscore {

// cost is row-major, rows × cols. Returns, for each row, the column assigned
// to it or -1.
std::vector<int> SolveAssignment(const std::vector<double>& cost, int rows, int cols);

}  // namespace motscore
