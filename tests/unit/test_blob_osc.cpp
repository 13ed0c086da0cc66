// Blob data out: the target lists, the Qel layout with its slots, TUIO 1.1
// blobs and cursors, datagrams of at most 1,400 bytes, and the sender on a
// loopback socket. Datagrams are decoded with oscpack, not with our writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data_out/blob_osc.h"
#include "osc/OscReceivedElements.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

TEST(OscTargets, EntriesWithTheirFormatsAndMalformedOnesApart) {
  const struct {
    const char* entry;
    bool valid;
    OscFormat format;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:9000", true, OscFormat::kQel, "127.0.0.1", 9000},
      {"  qel@localhost:1 ", true, OscFormat::kQel, "localhost", 1},
      {"tuio@127.0.0.1:3333", true, OscFormat::kTuioBlob, "127.0.0.1", 3333},
      {"TUIO-Cur@10.0.0.2:65535", true, OscFormat::kTuioCursor, "10.0.0.2", 65535},
      {"127.0.0.1", false, {}, "", 0},
      {"127.0.0.1:0", false, {}, "", 0},
      {"127.0.0.1:70000", false, {}, "", 0},
      {":5000", false, {}, "", 0},
      {"127.0.0.1:50x0", false, {}, "", 0},
      {"127.0.0.1:", false, {}, "", 0},
      {"midi@127.0.0.1:9000", false, {}, "", 0},
      {"@127.0.0.1:9000", false, {}, "", 0},
      {"tuio@qel@127.0.0.1:9000", false, {}, "", 0},
      {"::1:9000", false, {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::optional<OscTarget> target = ParseOscTarget(c.entry);
    ASSERT_EQ(target.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*target, (OscTarget{c.format, c.host, c.port}));
    }
  }

  const OscTargetList list = ParseOscTargets(
      "# receivers of the installation\n"
      "tuio@127.0.0.1:3333, qel@127.0.0.1:9000;127.0.0.1:9001  # the console\n"
      "tuio@127.0.0.1 \n\ttuio-cur@127.0.0.1:3334,,");
  EXPECT_EQ(list.targets, (std::vector<OscTarget>{{OscFormat::kTuioBlob, "127.0.0.1", 3333},
                                                   {OscFormat::kQel, "127.0.0.1", 9000},
                                                   {OscFormat::kQel, "127.0.0.1", 9001},
                                                   {OscFormat::kTuioCursor, "127.0.0.1", 3334}}));
  EXPECT_EQ(list.malformed, std::vector<std::string>{"tuio@127.0.0.1"});
  EXPECT_TRUE(ParseOscTargets("  \n# nothing\n").targets.empty());
}

// One decoded message: its address, type tags, numbers (i, f, d) and strings.
struct Message {
  std::string address, tags;
  std::vector<double> numbers;
  std::vector<std::string> strings;
};
using Bundle = std::vector<Message>;

Bundle Decode(std::span<const char> datagram) {
  Bundle bundle;
  const osc::ReceivedPacket packet(datagram.data(), static_cast<osc::osc_bundle_element_size_t>(datagram.size()));
  EXPECT_TRUE(packet.IsBundle());
  const osc::ReceivedBundle received(packet);
  EXPECT_EQ(received.TimeTag(), 1u) << "immediately";
  for (auto element = received.ElementsBegin(); element != received.ElementsEnd(); ++element) {
    const osc::ReceivedMessage m(*element);
    Message message{m.AddressPattern(), m.TypeTags() ? m.TypeTags() : "", {}, {}};
    for (auto arg = m.ArgumentsBegin(); arg != m.ArgumentsEnd(); ++arg) {
      if (arg->IsInt32()) message.numbers.push_back(arg->AsInt32());
      else if (arg->IsFloat()) message.numbers.push_back(arg->AsFloat());
      else if (arg->IsDouble()) message.numbers.push_back(arg->AsDouble());
      else message.strings.push_back(arg->AsString());
    }
    bundle.push_back(message);
  }
  return bundle;
}

std::vector<Bundle> DecodeAll(const OscDatagrams& datagrams) {
  std::vector<Bundle> bundles;
  for (std::size_t i = 0; i < datagrams.Count(); ++i) {
    EXPECT_LE(datagrams[i].size(), kMaxDatagramBytes);
    bundles.push_back(Decode(datagrams[i]));
  }
  return bundles;
}

// A live track with its box centred on (x, y) in field uv (y up).
BlobTrack Track(std::int32_t id, float x, float y, float vx = 0, float vy = 0) {
  BlobTrack t;
  t.id = id;
  t.box = {x - 0.05f, y - 0.1f, x + 0.05f, y + 0.1f};
  t.target = t.box;
  t.alpha = 0.75f;
  t.area = 0.015f;
  t.vx = vx;
  t.vy = vy;
  t.ageSeconds = 1.5f;
  t.state = TrackState::kTracked;
  return t;
}

std::vector<BlobTrack> Sixteen() {
  std::vector<BlobTrack> tracks;
  for (int i = 0; i < 16; ++i) tracks.push_back(Track(100 + i, 0.05f + 0.06f * i, 0.5f, 0.1f, -0.2f));
  return tracks;
}

// Sixteen tracks do not fit one datagram in either layout: each bundle stays
// within 1,400 bytes, repeats the frame's header and whole alive list, and
// together they carry every track once.
TEST(OscLayouts, SixteenTracksSplitIntoDatagramsThatFitWithTheAliveListInEach) {
  const std::vector<BlobTrack> tracks = Sixteen();
  const BlobFrameStamp stamp{7, 6, 0.25, 0.2};
  std::vector<double> ids;
  for (const BlobTrack& t : tracks) ids.push_back(t.id);
  OscDatagrams datagrams;

  QelLayout qel;
  qel.Pack(stamp, tracks, datagrams);
  std::vector<Bundle> bundles = DecodeAll(datagrams);
  EXPECT_EQ(bundles.size(), 2u);
  std::multiset<double> blobs, slots;
  for (const Bundle& b : bundles) {
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b[0].address, "/qel/frame");
    EXPECT_EQ(b[0].tags, "iidif");
    EXPECT_EQ(b[0].numbers, (std::vector<double>{7, 6, 0.25, 16, b[0].numbers[4]}));
    EXPECT_NEAR(b[0].numbers[4], 50.0, 1e-3);
    EXPECT_EQ(b[1].address, "/qel/alive");
    EXPECT_EQ(b[1].numbers, ids);
    bool slotSeen = false;
    for (std::size_t i = 2; i < b.size(); ++i) {
      if (b[i].address == "/qel/blob") {
        EXPECT_FALSE(slotSeen) << "blobs come before slots";
        EXPECT_EQ(b[i].tags, "iffffffffi");
        blobs.insert(b[i].numbers[0]);
      } else {
        ASSERT_EQ(b[i].address.rfind("/qel/slot/", 0), 0u) << b[i].address;
        EXPECT_EQ(b[i].tags, "ifffffff");
        slotSeen = true;
        slots.insert(std::stod(b[i].address.substr(10)));
      }
    }
  }
  EXPECT_EQ(blobs, std::multiset<double>(ids.begin(), ids.end()));
  std::multiset<double> slotNumbers;
  for (int s = 1; s <= 16; ++s) slotNumbers.insert(s);
  EXPECT_EQ(slots, slotNumbers);

  for (OscFormat profile : {OscFormat::kTuioBlob, OscFormat::kTuioCursor}) {
    const std::string address = profile == OscFormat::kTuioBlob ? "/tuio/2Dblb" : "/tuio/2Dcur";
    SCOPED_TRACE(address);
    TuioLayout tuio(profile, "qel-blobs-1@here");
    tuio.Pack(stamp, tracks, datagrams);
    bundles = DecodeAll(datagrams);
    EXPECT_EQ(bundles.size(), profile == OscFormat::kTuioBlob ? 2u : 1u);
    std::multiset<double> sets;
    for (std::size_t n = 0; n < bundles.size(); ++n) {
      const Bundle& b = bundles[n];
      ASSERT_GE(b.size(), 4u);
      for (const Message& m : b) EXPECT_EQ(m.address, address);
      EXPECT_EQ(b.front().strings, (std::vector<std::string>{"source", "qel-blobs-1@here"}));
      EXPECT_EQ(b[1].strings, std::vector<std::string>{"alive"});
      EXPECT_EQ(b[1].numbers, ids);
      EXPECT_EQ(b.back().strings, std::vector<std::string>{"fseq"});
      EXPECT_EQ(b.back().numbers, std::vector<double>{n + 1 < bundles.size() ? -1.0 : 1.0});
      for (std::size_t i = 2; i + 1 < b.size(); ++i) {
        EXPECT_EQ(b[i].strings, std::vector<std::string>{"set"});
        sets.insert(b[i].numbers[0]);
      }
    }
    EXPECT_EQ(sets, std::multiset<double>(ids.begin(), ids.end()));
  }
}

// The values: picture coordinates from the top left, velocity with y down,
// TUIO's acceleration from the change of speed between input frames, fseq
// one more per frame, and an empty alive list once the tracks are gone.
TEST(OscLayouts, ValuesInPictureTermsAndTuioFramesInSequence) {
  BlobTrack t = Track(3, 0.25f, 0.75f, 0.3f, 0.4f);  // moving right and up at 0.5 per second
  t.state = TrackState::kNew;
  BlobTrack fading = Track(4, 0.5f, 0.5f);
  fading.missed = kLiveMisses + 1;  // lost: neither alive nor sent
  OscDatagrams datagrams;

  QelLayout qel;
  qel.Pack({1, 0, 0.1, 0.0}, std::vector{t, fading}, datagrams);
  std::vector<Bundle> bundles = DecodeAll(datagrams);
  ASSERT_EQ(bundles.size(), 1u);
  ASSERT_EQ(bundles[0].size(), 4u);
  EXPECT_EQ(bundles[0][1].numbers, std::vector<double>{3});
  const std::vector<double> blob = bundles[0][2].numbers;
  const std::vector<double> want{3, 0.25, 0.25, 0.1, 0.2, 0.75, 0.3, -0.4, 1.5, 0};
  ASSERT_EQ(blob.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blob[i], want[i], 1e-6) << "argument " << i;
  EXPECT_EQ(bundles[0][3].address, "/qel/slot/1");
  EXPECT_EQ(bundles[0][3].numbers, std::vector<double>(blob.begin(), blob.begin() + 8));

  TuioLayout tuio(OscFormat::kTuioBlob, "s");
  tuio.Pack({1, 0, 0.1, 0.0}, std::vector{t, fading}, datagrams);
  bundles = DecodeAll(datagrams);
  ASSERT_EQ(bundles[0].size(), 4u);
  const std::vector<double> want2D{3, 0.25, 0.25, 0, 0.1, 0.2, 0.015, 0.3, -0.4, 0, 0, 0};
  for (std::size_t i = 0; i < want2D.size(); ++i) EXPECT_NEAR(bundles[0][2].numbers[i], want2D[i], 1e-6) << i;
  t.vx = 0.6f;
  t.vy = 0.8f;  // speed 1: 0.5 more in 0.1 s of input time
  tuio.Pack({2, 1, 0.2, 0.1}, std::vector{t}, datagrams);
  EXPECT_NEAR(DecodeAll(datagrams)[0][2].numbers[10], 5.0, 1e-4);
  tuio.Pack({3, 1, 0.3, 0.1}, std::vector{t}, datagrams);  // the same input frame: unchanged
  bundles = DecodeAll(datagrams);
  EXPECT_NEAR(bundles[0][2].numbers[10], 5.0, 1e-4);
  EXPECT_EQ(bundles[0].back().numbers, std::vector<double>{3});
  tuio.Pack({4, 3, 0.4, 0.3}, {}, datagrams);
  bundles = DecodeAll(datagrams);
  ASSERT_EQ(bundles.size(), 1u);
  ASSERT_EQ(bundles[0].size(), 3u);
  EXPECT_EQ(bundles[0][1].tags, "s");
  EXPECT_EQ(bundles[0][1].strings, std::vector<std::string>{"alive"});
  EXPECT_EQ(bundles[0][2].numbers, std::vector<double>{4});

  TuioLayout cursors(OscFormat::kTuioCursor, "s");
  cursors.Pack({1, 0, 0.1, 0.0}, std::vector{t}, datagrams);
  bundles = DecodeAll(datagrams);
  const std::vector<double> wantCursor{3, 0.25, 0.25, 0.6, -0.8, 0};
  for (std::size_t i = 0; i < wantCursor.size(); ++i) EXPECT_NEAR(bundles[0][2].numbers[i], wantCursor[i], 1e-6);
}

// The slots sent in a frame: slot number -> id.
std::map<int, int> SlotsSent(QelLayout& qel, const std::vector<int>& ids) {
  std::vector<BlobTrack> tracks;
  for (int id : ids) tracks.push_back(Track(id, 0.5f, 0.5f));
  OscDatagrams datagrams;
  qel.Pack({}, tracks, datagrams);
  std::map<int, int> slots;
  for (const Bundle& b : DecodeAll(datagrams))
    for (const Message& m : b)
      if (m.address.rfind("/qel/slot/", 0) == 0) slots[std::stoi(m.address.substr(10))] = static_cast<int>(m.numbers[0]);
  return slots;
}

// A track keeps its slot while it lives; a slot that empties sends id 0
// once; a newcomer takes the lowest free slot, but not one that empties in
// the same frame while another is free.
TEST(OscLayouts, TracksKeepTheirSlotsAndAnEmptiedSlotSaysSoOnce) {
  QelLayout qel;
  using Slots = std::map<int, int>;
  EXPECT_EQ(SlotsSent(qel, {5, 6, 7}), (Slots{{1, 5}, {2, 6}, {3, 7}}));
  EXPECT_EQ(SlotsSent(qel, {7, 5, 8}), (Slots{{1, 5}, {2, 0}, {3, 7}, {4, 8}}));
  EXPECT_EQ(SlotsSent(qel, {7, 5, 8}), (Slots{{1, 5}, {3, 7}, {4, 8}}));
  EXPECT_EQ(SlotsSent(qel, {7, 5, 8, 9}), (Slots{{1, 5}, {2, 9}, {3, 7}, {4, 8}}));
  EXPECT_EQ(SlotsSent(qel, {}), (Slots{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  EXPECT_EQ(SlotsSent(qel, {}), Slots{});
  std::vector<int> sixteen;
  for (int id = 20; id < 36; ++id) sixteen.push_back(id);
  SlotsSent(qel, sixteen);
  sixteen[3] = 99;  // one goes as another comes: the only free slot is the one just emptied
  EXPECT_EQ(SlotsSent(qel, sixteen)[4], 99);
}

#ifndef _WIN32
// A UDP socket of the test on 127.0.0.1 that waits at most a second for a datagram.
class LoopbackReceiver {
 public:
  LoopbackReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    timeval wait{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~LoopbackReceiver() { close(fd_); }
  int Port() const { return port_; }
  // The addresses of the messages of the next datagram; empty after a second without one.
  std::vector<std::string> Next() {
    char buffer[2048];
    const ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
    std::vector<std::string> addresses;
    if (size <= 0) return addresses;
    for (const Message& m : Decode(std::span<const char>(buffer, static_cast<std::size_t>(size))))
      addresses.push_back(m.address);
    return addresses;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Several targets, each in its format; a malformed entry is one line on the
// standard error stream and the others still receive.
TEST(OscSender, SendsEachTargetItsFormatAndSkipsAMalformedEntry) {
  LoopbackReceiver qel, tuio, cursors;
  ASSERT_TRUE(qel.Port() && tuio.Port() && cursors.Port());
  const std::string port = std::to_string(qel.Port());
  BlobOscSender sender;
  testing::internal::CaptureStderr();
  const std::size_t used = sender.Configure("tuio@127.0.0.1:" + std::to_string(tuio.Port()) + ", 127.0.0.1:x" +
                                                port + "\n127.0.0.1:" + port + " tuio-cur@127.0.0.1:" +
                                                std::to_string(cursors.Port()),
                                            "osc.txt");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("\"127.0.0.1:x" + port + "\" in osc.txt"), std::string::npos) << said;

  const std::vector<BlobTrack> tracks{Track(1, 0.5f, 0.5f)};
  sender.SendFrame({0, 0, 0.0, 0.0}, tracks);
  EXPECT_EQ(qel.Next(), (std::vector<std::string>{"/qel/frame", "/qel/alive", "/qel/blob", "/qel/slot/1"}));
  EXPECT_EQ(tuio.Next(), std::vector<std::string>(4, "/tuio/2Dblb"));
  EXPECT_EQ(cursors.Next(), std::vector<std::string>(4, "/tuio/2Dcur"));
}
#endif

}  // namespace
