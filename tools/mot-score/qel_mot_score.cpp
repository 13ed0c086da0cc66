// qel-mot-score: scores a tracker's MOTChallenge rows against ground truth
// and prints Markdown tables (see kUsage).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mot_file.h"
#include "mot_score.h"
#include "report.h"

namespace {

const char kUsage[] =
    "usage: qel-mot-score [options] GT HYP\n"
    "       qel-mot-score [options] --table NAME GT HYP [NAME GT HYP ...]\n"
    "Scores tracks (HYP: frame,id,left,top,width,height,conf,... from frame 1,\n"
    "pixels) against ground truth (GT, the same format; rows with conf 0 are\n"
    "not scored) and prints a Markdown table, one row per sequence and\n"
    "matching criterion: MOTA, MOTP (mean IoU of matches), IDF1, IDP, IDR, id\n"
    "switches, fragmentations, false positives, misses, mostly tracked /\n"
    "partly / mostly lost ground-truth ids, hypothesis ids, ground-truth ids\n"
    "and boxes.\n"
    "  --table           the arguments are NAME GT HYP triples, one row each\n"
    "  --name NAME       the sequence's name (default: GT's folder)\n"
    "  --criterion C     iou (IoU >= 0.5), centre (hypothesis centre inside the\n"
    "                    ground-truth box) or both (default)\n"
    "  --shift N         score the hypothesis as if its rows said frame + N\n"
    "                    (N < 0: rows stamped after the picture they describe)\n"
    "  --best-shift K    also a table of MOTA and IDF1 for every shift -K..K,\n"
    "                    the best marked\n"
    "  --max-frame N     score frames 1..N only\n"
    "  --help            this text\n"
    "Exit status: 0 scored, 1 an input could not be read, 2 a usage error.\n";

// Returns the exit status for a usage error so that main can report and leave in one return
// statement. The message goes to stderr, which keeps stdout for the tables and the --help text.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "qel-mot-score: %s\n(qel-mot-score --help for the options)\n", message.c_str());
  return 2;
}

// Accepts text only if strtol consumes it to the end and the number lies in low..high, both
// included: "12x" fails because end stops at the x. *value is written on success alone.
bool ParseLong(const std::string& text, long low, long high, long* value) {
  // strtol would turn an empty string into 0 with end already at the terminator, which the check
  // below would take for a number.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it otherwise, so a stale value would reject a
  // good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// Takes the last folder of the path: both "data/walk/gt.txt" and "walk/gt.txt" give "walk". A path
// with no folder, or with its only slash at the front, comes back whole.
std::string NameFromPath(const std::string& gtPath) {
  const std::size_t slash = gtPath.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return gtPath;
  const std::string folder = gtPath.substr(0, slash);
  const std::size_t before = folder.find_last_of('/');
  return before == std::string::npos ? folder : folder.substr(before + 1);
}

// main fills the name and paths from the arguments first, then the rows from the files; both
// tables score the same loaded rows.
struct Sequence {
  std::string name, gtPath, hypPath;
  std::vector<motscore::MotRow> gt, hyp;
};

}  // namespace

int main(int argc, char** argv) {
  bool table = false;
  std::string name;
  std::vector<motscore::Criterion> criteria = {motscore::Criterion::kIoU, motscore::Criterion::kCentreInBox};
  // A bestShift of -1 means no shift table was asked for, as 0 is a legal --best-shift that gives
  // one row per sequence and criterion. A maxFrame of 0 means all frames.
  long shift = 0, bestShift = -1, maxFrame = 0;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference, so taking an option's value also steps the loop past it. That is
    // why the -3 in "--shift -3" does not reach the unknown-option branch.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--table") {
      table = true;
    } else if (arg == "--name") {
      // An empty name is refused because empty stands for "not given" further down.
      if (!value(&name) || name.empty()) return UsageError("--name needs a name");
    } else if (arg == "--criterion") {
      if (!value(&v)) return UsageError("--criterion needs iou, centre or both");
      if (v == "iou") {
        criteria = {motscore::Criterion::kIoU};
      } else if (v == "centre" || v == "center") {
        criteria = {motscore::Criterion::kCentreInBox};
      } else if (v == "both") {
        criteria = {motscore::Criterion::kIoU, motscore::Criterion::kCentreInBox};
      } else {
        return UsageError("--criterion is iou, centre or both, got \"" + v + "\"");
      }
    } else if (arg == "--shift") {
      if (!value(&v) || !ParseLong(v, -100000, 100000, &shift))
        return UsageError("--shift needs a whole number of frames");
    } else if (arg == "--best-shift") {
      if (!value(&v) || !ParseLong(v, 0, 1000, &bestShift)) return UsageError("--best-shift needs 0..1000");
    } else if (arg == "--max-frame") {
      if (!value(&v) || !ParseLong(v, 1, 100000000, &maxFrame))
        return UsageError("--max-frame needs a frame from 1");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // The size test lets a lone "-" through as a positional argument.
      return UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }

  std::vector<Sequence> sequences;
  if (table) {
    if (positional.empty() || positional.size() % 3 != 0)
      return UsageError("--table needs NAME GT HYP triples");
    if (!name.empty())
      return UsageError("--name is for one sequence; --table takes the names in the triples");
    for (std::size_t k = 0; k < positional.size(); k += 3)
      sequences.push_back({positional[k], positional[k + 1], positional[k + 2], {}, {}});
  } else {
    if (positional.size() != 2) return UsageError("needs GT and HYP files");
    sequences.push_back(
        {name.empty() ? NameFromPath(positional[0]) : name, positional[0], positional[1], {}, {}});
  }

  // Every file is read before any scoring, and the tables are collected in one string, so a failed
  // read ends with status 1 and nothing on stdout.
  for (Sequence& seq : sequences) {
    std::string error;
    if (!motscore::ReadMotFile(seq.gtPath, motscore::RowKind::kGroundTruth, &seq.gt, &error) ||
        !motscore::ReadMotFile(seq.hypPath, motscore::RowKind::kHypothesis, &seq.hyp, &error)) {
      std::fprintf(stderr, "qel-mot-score: %s\n", error.c_str());
      return 1;
    }
  }

  std::string out = motscore::ScoresTableHeader();
  for (const Sequence& seq : sequences) {
    for (const motscore::Criterion criterion : criteria) {
      const motscore::Scores scores = motscore::Score(seq.gt, seq.hyp, {criterion, shift, maxFrame});
      out += motscore::ScoresTableRow(seq.name, criterion, scores);
    }
  }
  if (bestShift >= 0) {
    out += "\n" + motscore::ShiftTableHeader();
    for (const Sequence& seq : sequences) {
      for (const motscore::Criterion criterion : criteria) {
        std::vector<motscore::ShiftScores> rows;
        // Here s takes the place of --shift rather than adding to it, while --max-frame still
        // holds. A bestShift of 2 scores the sequence five times per criterion, at -2, -1, 0, 1
        // and 2.
        for (long s = -bestShift; s <= bestShift; ++s)
          rows.push_back({s, motscore::Score(seq.gt, seq.hyp, {criterion, s, maxFrame})});
        out += motscore::ShiftTableRows(seq.name, criterion, rows);
      }
    }
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}
