// Receives the plugin's blob data (the OSC bundles it sends when QEL_OSC is
// set) on a UDP socket of its own on 127.0.0.1, for qel-render's track file
// and the tests. A thread reads the socket while the frames render; Drain
// returns what has arrived so far, after making sure every datagram sent
// before the call has been read (it sends itself a marker and waits, at most
// a second, until the marker comes back through the same socket).
//
// It reads the Qel layout (src/data_out/blob_osc.h). A frame whose tracks did
// not fit one datagram comes as several bundles, each led by the same
// /qel/frame message; consecutive bundles with the same frame, input frame,
// time and alive list are joined into one frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelhost {

// One /qel/blob message with the /qel/frame message of its bundle.
struct OscBlobRow {
  std::int32_t frame = 0;
  double time = 0;
  std::int32_t id = 0;
  float x = 0, y = 0, width = 0, height = 0, alpha = 0;
  float vx = 0, vy = 0;  // picture widths and heights per second, y down
  float age = 0;         // seconds
  std::int32_t state = 0;  // 0 new, 1 tracked, 2 coasting
};

// One /qel/slot/N message.
struct OscSlot {
  int slot = 0;  // N, 1..16
  std::int32_t id = 0;  // 0: the slot emptied
  float x = 0, y = 0, width = 0, height = 0, alpha = 0, vx = 0, vy = 0;
};

// One bundle as received.
struct OscFrame {
  std::int32_t frame = 0;       // the plugin frame that sent it (from 0)
  std::int32_t inputFrame = 0;  // the plugin frame whose input the boxes describe
  double time = 0;              // host time of `frame`
  std::int32_t count = 0;       // number of blobs the /qel/frame message announced
  float latencyMs = 0;          // host time from `inputFrame` to `frame`
  std::vector<std::int32_t> alive;  // the /qel/alive ids
  std::vector<OscBlobRow> blobs;
  std::vector<OscSlot> slots;
  int bundles = 0;  // datagrams the frame came in
};

class OscBlobReceiver {
 public:
  // Binds a free port on 127.0.0.1 (a few tries in a range picked from the
  // process id); null with a message when none could be bound.
  static std::unique_ptr<OscBlobReceiver> Open(std::string* error);
  ~OscBlobReceiver();

  int Port() const;
  std::string Target() const { return "127.0.0.1:" + std::to_string(Port()); }

  // The bundles received since the last call, in order of arrival.
  std::vector<OscFrame> Drain();
  // Datagrams that were not a well-formed bundle of the Qel layout.
  int Malformed() const;

 private:
  struct State;
  explicit OscBlobReceiver(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Sets QEL_OSC for the plugin instances this process starts afterwards;
// an empty target removes it.
bool SetOscTargetEnvironment(const std::string& target);

}  // namespace qelhost
