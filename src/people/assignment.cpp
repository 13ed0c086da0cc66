/*
 * Pads the cost table to a square, adds its rows one at a time, each along a cheapest path that
 * may move earlier rows to other columns, then reads the matching back without the padding. The
 * work arrays are refilled on each call, so a workspace carries only capacity from one call to the
 * next, but calls running at once need one each.
 */
#include "people/assignment.h"

#include <algorithm>
#include <limits>

namespace blobassign {

void Assign(std::span<const double> cost, int rows, int cols, double forbidden, std::vector<int>& rowToCol,
            Workspace& w) {
  // Filled before the size check, so a refused input still leaves -1 for each row.
  rowToCol.assign(static_cast<std::size_t>(std::max(rows, 0)), -1);
  if (rows <= 0 || cols <= 0 || cost.size() < static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols))
    return;
  // Square it: missing pairs cost `forbidden`, so they are taken only when
  // nothing else is left, and then reported as unmatched.
  const int n = std::max(rows, cols);
  const std::size_t nn = static_cast<std::size_t>(n);
  w.square.assign(nn * nn, forbidden);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double x =
          cost[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
      // The cap puts a dearer pair, even an infinite one, level with the padding.
      w.square[static_cast<std::size_t>(r) * nn + static_cast<std::size_t>(c)] = std::min(x, forbidden);
    }

  // Potentials u (rows), v (columns); p[j] is the row (1-based) holding
  // column j, column 0 is the virtual start.
  const double inf = std::numeric_limits<double>::infinity();
  w.u.assign(nn + 1, 0.0);
  w.v.assign(nn + 1, 0.0);
  w.p.assign(nn + 1, 0);
  w.way.assign(nn + 1, 0);
  for (int i = 1; i <= n; ++i) {
    w.p[0] = i;
    int j0 = 0;
    w.minv.assign(nn + 1, inf);
    w.used.assign(nn + 1, 0);
    do {
      w.used[static_cast<std::size_t>(j0)] = 1;
      const int i0 = w.p[static_cast<std::size_t>(j0)];
      double delta = inf;
      int j1 = 0;
      for (int j = 1; j <= n; ++j) {
        if (w.used[static_cast<std::size_t>(j)]) continue;
        // Reduced cost: what the pair costs beyond the two potentials.
        const double cur = w.square[static_cast<std::size_t>(i0 - 1) * nn + static_cast<std::size_t>(j - 1)] -
                           w.u[static_cast<std::size_t>(i0)] - w.v[static_cast<std::size_t>(j)];
        if (cur < w.minv[static_cast<std::size_t>(j)]) {
          w.minv[static_cast<std::size_t>(j)] = cur;
          w.way[static_cast<std::size_t>(j)] = j0;
        }
        if (w.minv[static_cast<std::size_t>(j)] < delta) {
          delta = w.minv[static_cast<std::size_t>(j)];
          j1 = j;
        }
      }
      // Shifting by delta keeps the matched pairs at reduced cost zero and brings column j1 to
      // zero.
      for (int j = 0; j <= n; ++j) {
        if (w.used[static_cast<std::size_t>(j)]) {
          w.u[static_cast<std::size_t>(w.p[static_cast<std::size_t>(j)])] += delta;
          w.v[static_cast<std::size_t>(j)] -= delta;
        } else {
          w.minv[static_cast<std::size_t>(j)] -= delta;
        }
      }
      j0 = j1;
    } while (w.p[static_cast<std::size_t>(j0)] != 0);
    // Walks the path back, handing each column the row of the one before; column 0 supplies row i.
    // With costs {1, 2} and {1, 5}, the second row takes column 0 and the first moves to column 1:
    // 3 in all, not 6.
    do {
      const int j1 = w.way[static_cast<std::size_t>(j0)];
      w.p[static_cast<std::size_t>(j0)] = w.p[static_cast<std::size_t>(j1)];
      j0 = j1;
    } while (j0 != 0);
  }
  for (int j = 1; j <= n; ++j) {
    const int r = w.p[static_cast<std::size_t>(j)] - 1;
    const int c = j - 1;
    if (r < 0 || r >= rows || c >= cols) continue;
    if (w.square[static_cast<std::size_t>(r) * nn + static_cast<std::size_t>(c)] >= forbidden) continue;
    rowToCol[static_cast<std::size_t>(r)] = c;
  }
}

}  // namespace blobassign
