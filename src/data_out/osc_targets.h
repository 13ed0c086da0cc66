// Where the blob data goes, and in which layout: the targets named in QEL_OSC
// or osc.txt (blob_osc.h). One entry is FORMAT@HOST:PORT, or HOST:PORT for
// the Qel layout:
//
//   qel@HOST:PORT       the Qel layout (/qel/frame, /qel/alive, /qel/blob, /qel/slot/N)
//   tuio@HOST:PORT      TUIO 1.1 blobs (/tuio/2Dblb)
//   tuio-cur@HOST:PORT  TUIO 1.1 cursors (/tuio/2Dcur), for clients that read only cursors
//
// The format name is read without regard to case. HOST is a dotted IPv4
// address or a name, PORT 1..65535. Entries are separated by commas,
// semicolons or white space (one a line in osc.txt); '#' starts a comment
// that runs to the end of its line.
//
// Kept free of everything else in the plugin, so that qel-render checks its
// --osc option with the same rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class OscFormat { kQel, kTuioBlob, kTuioCursor };

struct OscTarget {
  OscFormat format = OscFormat::kQel;
  std::string host;
  int port = 0;
  bool operator==(const OscTarget&) const = default;
};

// One entry, surrounding white space ignored; nothing when it is malformed.
std::optional<OscTarget> ParseOscTarget(std::string_view entry);

struct OscTargetList {
  std::vector<OscTarget> targets;      // in the order given
  std::vector<std::string> malformed;  // the entries that were not targets, as written
};

// Every entry of a list.
OscTargetList ParseOscTargets(std::string_view text);

// "qel", "tuio", "tuio-cur".
std::string_view OscFormatName(OscFormat format);
