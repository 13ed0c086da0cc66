// Blob data out over OSC/UDP. Off unless the user asks for it: the
// environment variable QEL_OSC, or else a file "osc.txt" in a QelFX folder
// under the documents folder (platform::PluginFolders, where the performance
// log looks too), naming one or more targets, each with its layout
// (osc_targets.h):
// `tuio@127.0.0.1:3333, qel@127.0.0.1:9000`. While a target is set, every
// frame sends its live tracks (tracks that are matched or coasting, not those
// fading out) to every target, in bundles of at most 1,400 bytes: what does
// not fit goes into a further bundle of the same frame, which repeats the
// frame's header and its whole alive list.
//
// The Qel layout, per frame (0..1 picture coordinates, origin top left;
// velocities in picture widths and heights per second, y down):
//
//   /qel/frame   i frame number, i the input frame the boxes describe,
//                d host time in seconds, i number of live tracks,
//                f latency in ms from that input frame to this one
//   /qel/alive   i id of every live track (none: no arguments)
//   /qel/blob    one per live track: i id, f centre x, f centre y, f width,
//                f height, f alpha, f vx, f vy, f age in seconds,
//                i state (0 new, 1 tracked, 2 coasting)
//   /qel/slot/N  N = 1..16: i id, f x, f y, f width, f height, f alpha,
//                f vx, f vy for the track in slot N
//
// A track takes the lowest free slot when it appears and keeps it while it
// is live; when it goes, its slot sends id 0 (and zeros) once and is then
// silent until the next track takes it. A slot freed in a frame is given to
// a new track in the same frame only when no other slot is free.
// Frame numbers count the instance's frames from 0. The boxes describe the
// input of an earlier frame, the one whose analysis field was read back
// (one frame earlier while the GPU keeps up); the second number says which.
// /qel/frame and /qel/alive lead every bundle of a frame; then the /qel/blob
// messages, then the slots.
//
// TUIO 1.1, per frame, profile /tuio/2Dblb (or /tuio/2Dcur):
//
//   source  s "qel-blobs-N@HOST" (N numbers the plugin instances of the process)
//   alive   i session id (= track id) of every live track
//   set     2Dblb: i s, f x, f y, f angle (0), f width, f height, f area,
//           f X, f Y (velocity), f A (0), f m (acceleration), f r (0)
//           2Dcur: i s, f x, f y, f X, f Y, f m
//   fseq    i frame sequence number, from 1, one more for every frame sent
//
// Every bundle of a frame holds source, the whole alive list and some of the
// set messages; the last bundle ends with the frame's fseq, any before it
// with fseq -1 (an update that does not advance the frame). The acceleration
// m is the change of speed over the input time since the track's last update.
//
// Sending never waits for anyone and never fails a frame: a datagram that
// cannot leave at once (nobody listening, no route, a full buffer) is
// dropped. Nothing is received but the answers of name servers. With no
// target there is no work at all.
//
// The targets are read when the instance is made (its GL initialisation),
// never in a frame: QEL_OSC, else osc.txt. A target's host is a dotted
// address, a name in the system's hosts file or a name the system's name
// servers are asked about without waiting (platform/name_lookup.h): every
// frame reads the answers that have arrived, and a target whose name is
// still being looked up is not sent to yet. Each malformed entry, and each
// name that is not found, is skipped with one line on the standard error
// stream; the others still work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data_out/osc_targets.h"
#include "platform/name_lookup.h"
#include "platform/platform.h"
#include "tracks/shown_track.h"

inline constexpr std::size_t kMaxDatagramBytes = 1400;
inline constexpr int kOscSlots = 16;

// Which frame a bundle is sent in and which input frame its boxes describe.
struct BlobFrameStamp {
  std::int32_t frame = 0;       // the frame sending
  std::int32_t inputFrame = 0;  // the frame whose input the boxes describe
  double hostTime = 0;          // host time of `frame`, seconds
  double inputTime = 0;         // host time of `inputFrame`, seconds
};

// The datagrams of one frame in one layout, each an OSC bundle.
class OscDatagrams {
 public:
  std::size_t Count() const { return count_; }
  std::span<const char> operator[](std::size_t i) const { return buffers_[i]; }

  // The messages of a frame, appended one by one, then split into bundles.
  void BeginFrame();
  void BeginMessage(std::string_view address, std::string_view typeTags);  // tags without the comma
  void Int(std::int32_t value);
  void Float(float value);
  void Double(double value);
  void String(std::string_view value);
  void EndMessage();
  // Makes the bundles: the first `head` messages lead each of them, the
  // messages after those follow, as many as fit. With `footers`, the last
  // two messages are not among them: the first of the two ends each bundle
  // but the last, the second the last one.
  void Split(std::size_t head, bool footers);

 private:
  std::vector<char> messages_;    // the frame's messages back to back
  std::vector<std::size_t> ends_;  // where each message ends in messages_
  std::vector<std::vector<char>> buffers_;
  std::size_t count_ = 0;
};

// The Qel layout with its slots (one per sender: the slots are the same for
// all its Qel targets).
class QelLayout {
 public:
  void Pack(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks, OscDatagrams& out);
  // The id in each slot (0 free).
  const std::array<std::int32_t, kOscSlots>& Slots() const { return slots_; }

 private:
  void AssignSlots(std::span<const BlobTrack> tracks);
  std::array<std::int32_t, kOscSlots> slots_{};
  std::array<bool, kOscSlots> emptied_{};  // freed in this frame: sends id 0
};

// TUIO 1.1 in one profile.
class TuioLayout {
 public:
  TuioLayout(OscFormat profile, std::string source) : cursors_(profile == OscFormat::kTuioCursor),
                                                       source_(std::move(source)) {}
  void Pack(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks, OscDatagrams& out);

 private:
  struct Motion {
    std::int32_t id = 0;
    float speed = 0;  // picture sizes per second
    float acceleration = 0;
    double time = 0;  // input time of the speed
  };
  bool cursors_;
  std::string source_;
  std::int32_t fseq_ = 0;
  std::vector<Motion> motion_, nextMotion_;
};

class BlobOscSender {
 public:
  BlobOscSender();
  ~BlobOscSender();
  BlobOscSender(const BlobOscSender&) = delete;
  BlobOscSender& operator=(const BlobOscSender&) = delete;

  // Reads the targets of QEL_OSC, else of the first osc.txt found; none
  // when neither is there. Reads files: call it outside frames.
  void ConfigureFromEnvironment();
  // Sets the targets from a list; `from` names its origin in the messages
  // about malformed entries and names not found. Host names are looked up
  // through `names` (the system's when not given). Returns the number of
  // targets in use or still being looked up.
  std::size_t Configure(std::string_view text, const std::string& from);
  std::size_t Configure(std::string_view text, const std::string& from, const platform::NameSources& names);

  // Sends this frame to every target whose address is known, after reading
  // the answers about the names still being looked up.
  void SendFrame(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks);

  // Targets with a known address, and targets still being looked up.
  std::size_t Ready() const;
  std::size_t Pending() const;

 private:
  void SendAll(OscFormat format, const OscDatagrams& datagrams);
  // Reads the look-ups' answers; a name not found drops its target with one line.
  void PollLookups();

  struct Route {
    OscFormat format;
    OscTarget target;
    platform::UdpAddress address;
    std::unique_ptr<platform::NameLookup> lookup;  // while the name is being looked up
  };
  std::string from_;
  std::vector<Route> routes_;
  std::unique_ptr<platform::UdpSocket> socket_;
  QelLayout qel_;
  std::unique_ptr<TuioLayout> tuioBlobs_, tuioCursors_;
  OscDatagrams datagrams_;
};
