// Tracking rows in the MOTChallenge text format, one box per line:
//   frame, id, left, top, width, height, conf, x, y, z
// frame is 1-based, the box is in pixels with the origin at the top left.
// Ground truth marks boxes that are not to be scored with conf 0; those rows
// are dropped when reading ground truth. In a hypothesis conf is the
// tracker's confidence and every row counts. Columns after the seventh are
// not used (world coordinates, or -1).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace motscore {

struct Box {
  double left = 0, top = 0, width = 0, height = 0;
};

struct MotRow {
  long frame = 0;
  long id = 0;
  Box box;
  double conf = 1;
};

enum class RowKind { kGroundTruth, kHypothesis };

// Parses the text of a file. Blank lines and lines starting with '#' are
// skipped; fields are separated by commas (spaces around them allowed).
// On a malformed line: false, and *error names the line and what is wrong.
bool ParseMotRows(std::string_view text, RowKind kind, std::vector<MotRow>* rows, std::string* error);
bool ReadMotFile(const std::string& path, RowKind kind, std::vector<MotRow>* rows, std::string* error);

}  // namespace motscore
