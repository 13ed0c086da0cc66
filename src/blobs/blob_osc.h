// Blob data out over OSC. Off unless the user asks for it: the environment
// variable QEL_OSC=host:port, or else a file "osc.txt" holding host:port in a
// QelFX folder under the documents folder (the folders the performance log
// looks in). Then every frame with live tracks sends one OSC bundle over UDP:
//
//   /qel/frame  i frame number, i the input frame the boxes describe,
//               d host time in seconds, i number of blobs, f latency in ms
//               from that input frame to this one (host time)
//   /qel/blob   i id, f centre x, f centre y, f width, f height, f alpha
//               (one per live track; 0..1 picture coordinates, origin top left)
//
// Frame numbers count the instance's frames from 0. The boxes describe the
// input of an earlier frame, the one whose analysis field was read back
// (one frame earlier while the GPU keeps up); the second number says which,
// so a receiver can line the boxes up with the picture they came from.
//
// Sending never waits for anyone and never fails a frame: a datagram that
// cannot go (nobody listening, no route) is dropped. Nothing is received.
// The host name is resolved once, when the first frame asks for the target;
// a malformed target is ignored with one line on the standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "blobs/blob_tracking.h"

struct OscTarget {
  std::string host;
  int port = 0;
  bool operator==(const OscTarget&) const = default;
};

// "host:port" with a non-empty host and a port 1..65535, surrounding white
// space ignored; nothing otherwise.
std::optional<OscTarget> ParseOscTarget(std::string_view text);

// Which frame a bundle is sent in and which input frame its boxes describe.
struct BlobFrameStamp {
  std::int32_t frame = 0;       // the frame sending
  std::int32_t inputFrame = 0;  // the frame whose input the boxes describe
  double hostTime = 0;          // host time of `frame`, seconds
  double inputTime = 0;         // host time of `inputFrame`, seconds
};

// Packs one frame's bundle into `out` (replaced); false when there are no
// live tracks (nothing to send).
bool PackBlobBundle(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks, std::vector<char>& out);

class BlobOscSender {
 public:
  BlobOscSender();
  ~BlobOscSender();
  BlobOscSender(const BlobOscSender&) = delete;
  BlobOscSender& operator=(const BlobOscSender&) = delete;

  // Sends this frame's bundle when OSC is on (the target is looked up on the
  // first call of the instance).
  void SendFrame(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks);

 private:
  struct Socket;
  void Configure();

  bool configured_ = false;
  std::unique_ptr<Socket> socket_;
  std::vector<char> packet_;
};
