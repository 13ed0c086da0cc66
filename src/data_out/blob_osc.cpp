/*
 * Turns the live tracks of a frame into OSC bundles and sends them over UDP. SendFrame is the way
 * in: it collects finished name look-ups, then has the layout of each format in use write its
 * messages into one shared OscDatagrams, and sends the result to the routes of that format before
 * the next layout overwrites it. A layout writes whole messages between BeginFrame and Split, and
 * Split alone decides which bundle they go into. Slots, frame sequence numbers and speeds live in
 * the layouts from frame to frame, so they move on only in frames where that layout is packed.
 */
#include "data_out/blob_osc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>


namespace {

constexpr std::size_t kBundleHeaderBytes = 16;  // "#bundle\0" and the time tag
constexpr std::size_t kOscTargetFileBytes = 4096;

// The one test of whether a track is sent. Counts, alive lists, blob or set messages and slots all
// go through it, so they agree within a frame.
bool Live(const BlobTrack& track) { return track.missed <= kLiveMisses; }

// The track in picture terms: centre and size 0..1 with the origin top left,
// velocity in picture sizes per second with y down.
struct PictureBox {
  float x, y, width, height, vx, vy;
};
// The box comes with y up, so the centre is flipped and the vertical speed negated. A box from
// (0.2, 0.6) to (0.4, 0.9) gives centre (0.3, 0.25) and size 0.2 x 0.3.
PictureBox InPicture(const BlobTrack& t) {
  const float x0 = t.box[0], y0 = t.box[1], x1 = t.box[2], y1 = t.box[3];
  return {0.5f * (x0 + x1), 1.0f - 0.5f * (y0 + y1), x1 - x0, y1 - y0, t.vx, 0.0f - t.vy};  // no -0 for still
}

// Shifts out the highest byte first, so the result does not depend on the machine's byte order:
// 1400 in 4 bytes goes out as 00 00 05 78.
void PutBigEndian(std::vector<char>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// OSC strings end with a zero and are padded with zeros to a multiple of 4.
void PutPadded(std::vector<char>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  // Gives 1 to 4 zeros, never none, because the terminating zero is required even when the length
  // is already a multiple of 4: 10 characters get 2 zeros, 8 characters get 4.
  const std::size_t zeros = 4 - text.size() % 4;
  out.insert(out.end(), zeros, '\0');
}

std::atomic<int> tuioSources{0};  // instances of this process that send TUIO

}  // namespace

// ---- Datagrams ----

void OscDatagrams::BeginFrame() {
  // The buffers of earlier frames stay allocated for reuse; count_ alone says how many of them
  // hold valid bundles.
  messages_.clear();
  ends_.clear();
  count_ = 0;
}

// The tags have to match, in number and order, the values written before EndMessage; nothing
// checks it. The comma counts towards the padding: "iidif" is 6 bytes with it and gets 2 zeros.
void OscDatagrams::BeginMessage(std::string_view address, std::string_view typeTags) {
  PutPadded(messages_, address);
  messages_.push_back(',');
  messages_.insert(messages_.end(), typeTags.begin(), typeTags.end());
  messages_.insert(messages_.end(), 4 - (typeTags.size() + 1) % 4, '\0');
}
void OscDatagrams::Int(std::int32_t value) { PutBigEndian(messages_, static_cast<std::uint32_t>(value), 4); }
void OscDatagrams::Float(float value) { PutBigEndian(messages_, std::bit_cast<std::uint32_t>(value), 4); }
void OscDatagrams::Double(double value) { PutBigEndian(messages_, std::bit_cast<std::uint64_t>(value), 8); }
void OscDatagrams::String(std::string_view value) { PutPadded(messages_, value); }
// Stores a running end offset, so message i spans from ends_[i - 1] (0 for the first) to ends_[i].
// Split finds messages only through these offsets.
void OscDatagrams::EndMessage() { ends_.push_back(messages_.size()); }

// Needs at least `head` messages, plus two more with footers, or the indices run outside ends_.
// With 16 live tracks in the Qel layout the bundle header and leading messages take 164 bytes and
// each blob 68, so 16 blobs and slots 1 and 2 reach 1372 bytes; slot 3 would make 1432 and opens a
// second bundle.
void OscDatagrams::Split(std::size_t head, bool footers) {
  const std::size_t total = ends_.size();
  const std::size_t itemsEnd = footers ? total - 2 : total;
  const auto bytesOf = [&](std::size_t i) { return ends_[i] - (i == 0 ? 0 : ends_[i - 1]); };
  // Bytes that every bundle spends whatever items it carries. Each message costs 4 more than its
  // own length, for the size written in front of it.
  std::size_t fixed = kBundleHeaderBytes;
  for (std::size_t i = 0; i < head; ++i) fixed += 4 + bytesOf(i);
  if (footers) fixed += 4 + bytesOf(itemsEnd);  // both footers are the same size
  const auto append = [&](std::vector<char>& out, std::size_t i) {
    PutBigEndian(out, bytesOf(i), 4);
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    out.insert(out.end(), messages_.begin() + static_cast<std::ptrdiff_t>(begin),
               messages_.begin() + static_cast<std::ptrdiff_t>(ends_[i]));
  };
  std::size_t next = head;
  // Runs once even without items, so a frame with no live tracks still sends its leading messages
  // and the receiver learns that the alive list is empty.
  do {
    if (buffers_.size() <= count_) buffers_.emplace_back();
    std::vector<char>& out = buffers_[count_++];
    // "#bundle" and its terminating zero. Written by size, not by inserting
    // a list: GCC 12's overflow warning misreads the insert into an empty
    // vector at -O2 and up.
    out.assign(8, '\0');
    std::memcpy(out.data(), "#bundle", 7);
    PutBigEndian(out, 1, 8);  // time tag: immediately
    for (std::size_t i = 0; i < head; ++i) append(out, i);
    // As many items as fit, and at least one, so that the split always ends.
    std::size_t size = fixed;
    // Remembers where this bundle starts, which lets its first item in even when that item alone
    // passes the limit.
    const std::size_t first = next;
    while (next < itemsEnd && (next == first || size + 4 + bytesOf(next) <= kMaxDatagramBytes)) {
      size += 4 + bytesOf(next);
      append(out, next++);
    }
    // Decided after the items are placed, since only then is it known whether this bundle is the
    // last.
    if (footers) append(out, next < itemsEnd ? itemsEnd : itemsEnd + 1);
  } while (next < itemsEnd);
}

// ---- The Qel layout ----

void QelLayout::AssignSlots(std::span<const BlobTrack> tracks) {
  // A track that is fading out counts as gone here, just like one missing from the list.
  const auto live = [&](std::int32_t id) {
    return std::any_of(tracks.begin(), tracks.end(), [&](const BlobTrack& t) { return t.id == id && Live(t); });
  };
  emptied_ = {};
  // All slots are freed before any is given out, so that a new track can see which ones became
  // empty in this frame. With slot 2 just freed and slot 3 free from before, a newcomer takes 3,
  // and slot 2 can report id 0.
  for (int s = 0; s < kOscSlots; ++s)
    if (slots_[s] != 0 && !live(slots_[s])) {
      slots_[s] = 0;
      emptied_[s] = true;
    }
  for (const BlobTrack& t : tracks) {
    // Track ids must not be 0: 0 marks a free slot, so such a track would be found among the free
    // slots and passed over.
    if (!Live(t) || std::find(slots_.begin(), slots_.end(), t.id) != slots_.end()) continue;
    int chosen = -1;
    for (int s = 0; s < kOscSlots && chosen < 0; ++s)
      if (slots_[s] == 0 && !emptied_[s]) chosen = s;
    for (int s = 0; s < kOscSlots && chosen < 0; ++s)
      if (slots_[s] == 0) chosen = s;
    // No later track could find a slot either. Those left out are tried again in the next frame,
    // as they are still live and in no slot.
    if (chosen < 0) break;  // more than 16 live tracks: the rest have no slot
    slots_[chosen] = t.id;
    emptied_[chosen] = false;
  }
}

void QelLayout::Pack(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks, OscDatagrams& out) {
  // Has to come before the slot messages, which read both slots_ and emptied_ for this frame.
  AssignSlots(tracks);
  std::int32_t live = 0;
  for (const BlobTrack& t : tracks) live += Live(t) ? 1 : 0;
  out.BeginFrame();
  out.BeginMessage("/qel/frame", "iidif");
  out.Int(stamp.frame);
  out.Int(stamp.inputFrame);
  out.Double(stamp.hostTime);
  out.Int(live);
  // A host time that went back since the input frame (a scrubbed timeline) is no latency.
  out.Float(static_cast<float>(std::max(0.0, stamp.hostTime - stamp.inputTime) * 1000.0));
  out.EndMessage();
  // One tag per live track; the loop below writes exactly as many ids because it applies the same
  // test.
  out.BeginMessage("/qel/alive", std::string(static_cast<std::size_t>(live), 'i'));
  for (const BlobTrack& t : tracks)
    if (Live(t)) out.Int(t.id);
  out.EndMessage();
  for (const BlobTrack& t : tracks) {
    if (!Live(t)) continue;
    const PictureBox b = InPicture(t);
    out.BeginMessage("/qel/blob", "iffffffffi");
    out.Int(t.id);
    for (float v : {b.x, b.y, b.width, b.height, t.alpha, b.vx, b.vy, t.ageSeconds}) out.Float(v);
    out.Int(static_cast<std::int32_t>(t.state));
    out.EndMessage();
  }
  // The longest address, "/qel/slot/16", takes 13 bytes with its zero.
  char address[16];
  for (int s = 0; s < kOscSlots; ++s) {
    if (slots_[s] == 0 && !emptied_[s]) continue;
    std::snprintf(address, sizeof address, "/qel/slot/%d", s + 1);
    out.BeginMessage(address, "ifffffff");
    const auto track = std::find_if(tracks.begin(), tracks.end(), [&](const BlobTrack& t) { return t.id == slots_[s]; });
    if (slots_[s] != 0 && track != tracks.end()) {
      const PictureBox b = InPicture(*track);
      out.Int(track->id);
      for (float v : {b.x, b.y, b.width, b.height, track->alpha, b.vx, b.vy}) out.Float(v);
    } else {
      out.Int(0);
      for (int i = 0; i < 7; ++i) out.Float(0.0f);
    }
    out.EndMessage();
  }
  // The two leading messages are the frame and alive messages, so these must stay the first two
  // written.
  out.Split(2, false);
}

// ---- TUIO ----

void TuioLayout::Pack(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks, OscDatagrams& out) {
  const char* address = cursors_ ? "/tuio/2Dcur" : "/tuio/2Dblb";
  // Counts packed frames, not bundles: all bundles of a frame share one number, carried by the
  // last of them.
  ++fseq_;
  std::size_t live = 0;
  for (const BlobTrack& t : tracks) live += Live(t) ? 1 : 0;
  out.BeginFrame();
  out.BeginMessage(address, "ss");
  out.String("source");
  out.String(source_);
  out.EndMessage();
  std::string aliveTags(live + 1, 'i');  // "s" then one "i" per live id
  aliveTags[0] = 's';
  out.BeginMessage(address, aliveTags);
  out.String("alive");
  for (const BlobTrack& t : tracks)
    if (Live(t)) out.Int(t.id);
  out.EndMessage();
  // The speeds are rebuilt from the live tracks alone, so the record of a track that has gone is
  // dropped at the swap below. A track without a record starts with acceleration 0.
  nextMotion_.clear();
  for (const BlobTrack& t : tracks) {
    if (!Live(t)) continue;
    const PictureBox b = InPicture(t);
    // Acceleration: the change of speed over the input time since the
    // track's last update; kept while the input frame stands still.
    Motion m{t.id, std::hypot(b.vx, b.vy), 0.0f, stamp.inputTime};
    const auto before = std::find_if(motion_.begin(), motion_.end(), [&](const Motion& o) { return o.id == t.id; });
    // Going from speed 0.2 at input time 1.0 to 0.5 at 1.1 gives 3. When the input time has not
    // advanced, the whole old record is kept, its time included, so the next difference still
    // spans the full interval and there is no division by zero.
    if (before != motion_.end()) {
      const double dt = stamp.inputTime - before->time;
      if (dt > 0.0)
        m.acceleration = static_cast<float>((m.speed - before->speed) / dt);
      else
        m = *before;
    }
    nextMotion_.push_back(m);
    out.BeginMessage(address, cursors_ ? "sifffff" : "sifffffffffff");
    out.String("set");
    out.Int(t.id);
    if (cursors_) {
      for (float v : {b.x, b.y, b.vx, b.vy, m.acceleration}) out.Float(v);
    } else {
      for (float v : {b.x, b.y, 0.0f, b.width, b.height, t.area, b.vx, b.vy, 0.0f, m.acceleration, 0.0f})
        out.Float(v);
    }
    out.EndMessage();
  }
  motion_.swap(nextMotion_);
  // Split takes these two messages as footers by position: -1 first, for the bundles before the
  // last, then the real number.
  for (std::int32_t fseq : {-1, fseq_}) {
    out.BeginMessage(address, "si");
    out.String("fseq");
    out.Int(fseq);
    out.EndMessage();
  }
  out.Split(2, true);
}

// ---- Sender ----

BlobOscSender::BlobOscSender() = default;
BlobOscSender::~BlobOscSender() = default;

std::size_t BlobOscSender::Configure(std::string_view text, const std::string& from) {
  const OscTargetList list = ParseOscTargets(text);
  // The system's name sources are read only when a name needs them.
  const bool names = std::any_of(list.targets.begin(), list.targets.end(),
                                 [](const OscTarget& t) { return !platform::ParseIPv4(t.host); });
  return Configure(text, from, names ? platform::SystemNameSources() : platform::NameSources{});
}

std::size_t BlobOscSender::Configure(std::string_view text, const std::string& from,
                                     const platform::NameSources& names) {
  // Replaces the earlier targets altogether. The socket and the TUIO layouts are kept if they
  // exist, so the source name and sequence numbers carry on.
  routes_.clear();
  from_ = from;
  const OscTargetList list = ParseOscTargets(text);
  for (const std::string& entry : list.malformed)
    std::fprintf(stderr, "Qel Blobs: OSC target \"%s\" in %s skipped: not [qel@|tuio@|tuio-cur@]host:port\n",
                 entry.c_str(), from.c_str());
  const double now = platform::MonotonicSeconds();
  for (const OscTarget& target : list.targets) {
    Route route{target.format, target, {}, std::make_unique<platform::NameLookup>(target.host, names, now)};
    route.address.port = static_cast<std::uint16_t>(target.port);
    routes_.push_back(std::move(route));
  }
  PollLookups();  // addresses and hosts-file names are known at once
  if (!routes_.empty() && !socket_) socket_ = platform::UdpSocket::Open();
  // Without a socket no route may remain: SendAll uses socket_ unchecked and relies on a route
  // implying an open socket.
  if (!routes_.empty() && !socket_) {
    std::fprintf(stderr, "Qel Blobs: OSC off, no UDP socket\n");
    routes_.clear();
  }
  const auto wanted = [&](OscFormat f) {
    return std::any_of(routes_.begin(), routes_.end(), [&](const Route& r) { return r.format == f; });
  };
  if ((wanted(OscFormat::kTuioBlob) || wanted(OscFormat::kTuioCursor)) && !tuioBlobs_) {
    // The atomic increment gives every sender its own number, also across threads. Both profiles
    // of a sender share one source name.
    const std::string source = "qel-blobs-" + std::to_string(++tuioSources) + "@" +
                               platform::LocalHostName().value_or("localhost");
    tuioBlobs_ = std::make_unique<TuioLayout>(OscFormat::kTuioBlob, source);
    tuioCursors_ = std::make_unique<TuioLayout>(OscFormat::kTuioCursor, source);
  }
  std::fflush(stderr);
  return routes_.size();
}

void BlobOscSender::ConfigureFromEnvironment() {
  // A set QEL_OSC decides alone: even if its text yields no target, osc.txt is not read.
  if (const std::optional<std::string> text = platform::GetEnv("QEL_OSC")) {
    Configure(*text, "QEL_OSC");
    return;
  }
  for (const std::string& folder : platform::PluginFolders()) {
    if (const std::optional<std::string> text = platform::ReadFileStart(folder + "osc.txt", kOscTargetFileBytes)) {
      Configure(*text, folder + "osc.txt");
      return;
    }
  }
  routes_.clear();
}

// A route without a look-up object has its address; PollLookups removes those whose name was not
// found before it returns.
std::size_t BlobOscSender::Ready() const {
  return static_cast<std::size_t>(
      std::count_if(routes_.begin(), routes_.end(), [](const Route& r) { return !r.lookup; }));
}

std::size_t BlobOscSender::Pending() const { return routes_.size() - Ready(); }

void BlobOscSender::PollLookups() {
  const double now = platform::MonotonicSeconds();
  bool said = false;
  for (Route& route : routes_) {
    if (!route.lookup) continue;
    switch (route.lookup->Poll(now)) {
      case platform::NameLookup::State::kPending:
        break;
      case platform::NameLookup::State::kFound:
        // The address is copied out first, as resetting the look-up destroys it and marks the
        // route as ready.
        route.address.ip = route.lookup->Address();
        route.lookup.reset();
        break;
      case platform::NameLookup::State::kNotFound:
        std::fprintf(stderr, "Qel Blobs: OSC target \"%s:%d\" in %s skipped: no IPv4 address for %s (%s)\n",
                     route.target.host.c_str(), route.target.port, from_.c_str(), route.target.host.c_str(),
                     route.lookup->Reason().c_str());
        said = true;
        // Port 0 serves as the removal mark, because erasing here would invalidate the loop over
        // routes_.
        route.address.port = 0;  // dropped below
        route.lookup.reset();
        break;
    }
  }
  std::erase_if(routes_, [](const Route& r) { return !r.lookup && r.address.port == 0; });
  if (said) std::fflush(stderr);
}

void BlobOscSender::SendAll(OscFormat format, const OscDatagrams& datagrams) {
  for (const Route& route : routes_) {
    if (route.format != format || route.lookup) continue;
    for (std::size_t i = 0; i < datagrams.Count(); ++i)
      socket_->Send(route.address, datagrams[i].data(), datagrams[i].size());  // dropped when it cannot go
  }
}

void BlobOscSender::SendFrame(const BlobFrameStamp& stamp, std::span<const BlobTrack> tracks) {
  if (routes_.empty()) return;
  // May remove routes, even the last one; the flags below then stay false and nothing is packed.
  if (Pending() > 0) PollLookups();
  bool qel = false, blobs = false, cursors = false;
  for (const Route& route : routes_) {
    // A route still waiting for its address does not cause packing, so a layout used by such
    // routes alone does not advance.
    if (route.lookup) continue;
    qel |= route.format == OscFormat::kQel;
    blobs |= route.format == OscFormat::kTuioBlob;
    cursors |= route.format == OscFormat::kTuioCursor;
  }
  if (qel) {
    qel_.Pack(stamp, tracks, datagrams_);
    SendAll(OscFormat::kQel, datagrams_);
  }
  if (blobs) {
    tuioBlobs_->Pack(stamp, tracks, datagrams_);
    SendAll(OscFormat::kTuioBlob, datagrams_);
  }
  if (cursors) {
    tuioCursors_->Pack(stamp, tracks, datagrams_);
    SendAll(OscFormat::kTuioCursor, datagrams_);
  }
}
