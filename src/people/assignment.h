// Minimum-cost assignment (the Hungarian method with potentials, O(n^2 m)).
//
// Rows are matched to columns so that the sum of the costs of the chosen
// pairs is smallest; every row gets a column when there are at least as many
// columns, otherwise every column gets a row. Pairs that must not be made
// carry a cost of at least `forbidden` and are reported as unmatched.
//
// Cost. At 16 x 16 about 4,000 steps; the work arrays are the caller's, so a
// steady caller allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace blobassign {

struct Workspace {
  std::vector<double> u, v, minv;
  std::vector<int> p, way, colOfRow;
  std::vector<char> used;
  std::vector<double> square;
};

// `cost` is rows x cols, row-major. On return `rowToCol[r]` is the column
// given to row r, or -1 (none, or only a forbidden one was left).
void Assign(std::span<const double> cost, int rows, int cols, double forbidden, std::vector<int>& rowToCol,
            Workspace& work);

}  // namespace blobassign
