/*
 * Turns comma-separated tracking text into rows for scoring. ReadMotFile loads a whole file and
 * hands it to ParseMotRows, which cuts it into lines and fields, checks the values and then builds
 * each row. The first bad line ends the parse with a message.
 */
#include "mot_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace motscore {
namespace {

// Returns a view into the same text, without copying. Dropping '\r' lets files with Windows line
// ends parse.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// strtod needs a terminated string, hence the copy. The end check rejects "12px", errno catches
// overflow, and isfinite rejects "inf" and "nan", which strtod accepts.
bool ParseNumber(std::string_view field, double* value) {
  const std::string text(Trim(field));
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(*value);
}

}  // namespace

// On failure, rows keeps what was read before the bad line.
bool ParseMotRows(std::string_view text, RowKind kind, std::vector<MotRow>* rows, std::string* error) {
  rows->clear();
  long lineNumber = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;

    std::vector<double> fields;
    std::string_view rest = line;
    // A trailing comma leaves an empty last field, which is an error.
    for (;;) {
      const std::size_t comma = rest.find(',');
      double value = 0;
      if (!ParseNumber(rest.substr(0, comma), &value)) {
        *error = "line " + std::to_string(lineNumber) + ": field " + std::to_string(fields.size() + 1) +
                 " is not a number: \"" + std::string(line) + "\"";
        return false;
      }
      fields.push_back(value);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    if (fields.size() < 6) {
      *error = "line " + std::to_string(lineNumber) + ": needs at least frame, id, left, top, width, height";
      return false;
    }
    if (fields[0] < 1 || fields[0] != std::floor(fields[0]) || fields[1] != std::floor(fields[1])) {
      *error = "line " + std::to_string(lineNumber) + ": frame (from 1) and id must be whole numbers";
      return false;
    }
    if (fields[4] < 0 || fields[5] < 0) {
      *error = "line " + std::to_string(lineNumber) + ": negative box size";
      return false;
    }
    MotRow row;
    row.frame = static_cast<long>(fields[0]);
    row.id = static_cast<long>(fields[1]);
    row.box = {fields[2], fields[3], fields[4], fields[5]};
    row.conf = fields.size() > 6 ? fields[6] : 1.0;
    // Ground truth with six columns got conf 1 above and so stays. Dropping comes after the
    // checks, so a malformed row with conf 0 still fails.
    if (kind == RowKind::kGroundTruth && row.conf == 0) continue;  // not scored
    rows->push_back(row);
  }
  return true;
}

bool ReadMotFile(const std::string& path, RowKind kind, std::vector<MotRow>* rows, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!ParseMotRows(text.str(), kind, rows, error)) {
    *error = path + ", " + *error;
    return false;
  }
  return true;
}

}  // namespace motscore
