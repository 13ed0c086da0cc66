// The blob data as an independent receiver sees it: liblo's oscdump (from
// liblo-tools) listens on a loopback port while qel-render sends a short
// render there with --osc in both layouts, and its text is checked: the
// messages of each bundle in the documented order with the documented types,
// bundles that fit a datagram, TUIO 1.1's rules (every id of a set in that
// bundle's alive list, fseq one more per frame, an id that is gone leaves the
// alive list), and values that agree with the --tracks file of the same render.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "render_test_support.h"

namespace {

using namespace qelrender::testing;

// One message as oscdump prints it: time tag, address, type tags, arguments
// (strings without their quotes).
struct Dumped {
  std::string address, types;
  std::vector<std::string> args;
  double Number(std::size_t i) const { return std::stod(args.at(i)); }
};

std::optional<Dumped> ParseDumpLine(const std::string& line) {
  std::istringstream in(line);
  std::string timeTag;
  Dumped m;
  if (!(in >> timeTag >> m.address)) return std::nullopt;
  in >> m.types;
  for (std::string arg; in >> arg;) {
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
    m.args.push_back(arg);
  }
  return m;
}

// The bytes the message took in its datagram: address and type tags padded
// to 4, 4 bytes for i and f, 8 for d, strings padded.
std::size_t WireSize(const Dumped& m) {
  const auto padded = [](std::size_t length) { return (length / 4 + 1) * 4; };
  std::size_t size = padded(m.address.size()) + padded(m.types.size() + 1);
  for (std::size_t i = 0; i < m.types.size(); ++i)
    size += m.types[i] == 'd' ? 8 : m.types[i] == 's' ? padded(m.args.at(i).size()) : 4;
  return size;
}

class Loopback {
 public:
  Loopback() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~Loopback() { close(fd_); }
  // A port that was free on 127.0.0.1 a moment ago.
  int FreePort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    close(probe);
    return port;
  }
  // An OSC message with no arguments to 127.0.0.1:port.
  void Send(int port, const std::string& address) {
    std::string packet = address;
    packet.append(4 - address.size() % 4, '\0');
    packet.append(",\0\0\0", 4);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
};

// oscdump on a free port, its text to a file. The render's datagrams go to
// 127.0.0.1 only; oscdump itself has no way to listen on one address alone.
class Oscdump {
 public:
  explicit Oscdump(const ScratchDir& dir) : file_(dir / "oscdump.txt") {
    port_ = loopback_.FreePort();
    std::string error;
    process_ = qelrender::Subprocess::Start(
        {"/bin/sh", "-c", "exec oscdump -L \"$1\" >\"$2\" 2>&1", "sh", std::to_string(port_), file_}, {}, &error);
  }
  ~Oscdump() {
    if (process_) process_->Terminate();
  }
  int Port() const { return port_; }

  // Sends `marker` until oscdump prints it (at most 5 s); true when it did.
  bool Echo(const std::string& marker) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      loopback_.Send(port_, marker);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Text().find(marker) != std::string::npos) return true;
    }
    return false;
  }
  std::string Text() const {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The messages printed between the two markers.
  std::vector<Dumped> Between(const std::string& start, const std::string& end) const {
    std::vector<Dumped> messages;
    bool inside = false;
    for (const std::string& line : Lines(Text())) {
      const std::optional<Dumped> m = ParseDumpLine(line);
      if (!m) continue;
      if (m->address == start) inside = true;
      else if (m->address == end) break;
      else if (inside) messages.push_back(*m);
    }
    return messages;
  }

 private:
  Loopback loopback_;
  std::string file_;
  int port_ = 0;
  std::unique_ptr<qelrender::Subprocess> process_;
};

bool HaveOscdump() {
  return ToolSucceeds({"/bin/sh", "-c", "command -v oscdump >/dev/null"});
}

// A CSV row of --tracks.
struct Row {
  long frame;
  int id, state;
  double x, y, w, h, alpha, vx, vy, age;
};
std::map<long, std::vector<Row>> ReadRows(const std::string& path) {
  std::map<long, std::vector<Row>> rows;
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  while (std::getline(file, line)) {
    Row r{};
    double time;
    char c;
    std::istringstream in(line);
    in >> r.frame >> c >> time >> c >> r.id >> c >> r.x >> c >> r.y >> c >> r.w >> c >> r.h >> c >> r.alpha >> c >>
        r.vx >> c >> r.vy >> c >> r.age >> c >> r.state;
    EXPECT_FALSE(in.fail()) << line;
    rows[r.frame].push_back(r);
  }
  return rows;
}

// One frame as received: its bundles in either layout.
struct QelFrame {
  int frame = 0, inputFrame = 0, count = 0, bundles = 0;
  std::vector<int> alive;
  std::vector<Dumped> blobs;
};
struct TuioFrame {
  int fseq = 0, bundles = 0;
  std::vector<int> alive;
  std::vector<Dumped> sets;
};

std::vector<int> Ints(const Dumped& m, std::size_t from) {
  std::vector<int> ids;
  for (std::size_t i = from; i < m.args.size(); ++i) ids.push_back(std::stoi(m.args[i]));
  return ids;
}

// A render of the clip whose blobs come and go (two at most are detected, so
// tracks lose their blob to a larger one), sent in both layouts to
// oscdump: both layouts are well formed, in the documented order, and agree
// with each other and with the tracks file.
TEST(OscReceivers, OscdumpReadsBothLayoutsInTheDocumentedOrderAndTuioRulesHold) {
  if (!HaveOscdump()) GTEST_SKIP() << "oscdump (liblo-tools) not installed";
  ScratchDir dir;
  Oscdump dump(dir);
  ASSERT_NE(dump.Port(), 0);
  ASSERT_TRUE(dump.Echo("/test/start")) << "oscdump did not start: " << dump.Text();
  const std::string port = std::to_string(dump.Port());
  const auto result = RunRender({"--frames", "24", "--size", "256x144", "--format", "none", "--out", dir / "out",
                                 "--tracks", dir / "tracks.csv", "--osc", "qel@127.0.0.1:" + port, "--osc",
                                 "tuio@127.0.0.1:" + port, "--set", "Max_Blobs=2", "--no-progress"});
  ASSERT_EQ(result.exitCode, 0) << result.out;
  ASSERT_TRUE(dump.Echo("/test/end"));
  const std::vector<Dumped> messages = dump.Between("/test/start", "/test/end");
  ASSERT_FALSE(messages.empty());

  // Split into bundles: a Qel bundle begins with /qel/frame, a TUIO bundle
  // with its source message. Each stays within a datagram of 1,400 bytes.
  std::vector<std::vector<Dumped>> bundles;
  for (const Dumped& m : messages) {
    if (m.address == "/qel/frame" || (m.address == "/tuio/2Dblb" && !m.args.empty() && m.args[0] == "source"))
      bundles.emplace_back();
    ASSERT_FALSE(bundles.empty()) << "a message before any bundle began: " << m.address;
    bundles.back().push_back(m);
  }
  std::vector<QelFrame> qel;
  std::vector<TuioFrame> tuio;
  for (const std::vector<Dumped>& b : bundles) {
    std::size_t bytes = 16;
    for (const Dumped& m : b) bytes += 4 + WireSize(m);
    EXPECT_LE(bytes, 1400u);
    ASSERT_GE(b.size(), 2u);
    if (b[0].address == "/qel/frame") {
      // /qel/frame, /qel/alive, the blobs, then the slots.
      EXPECT_EQ(b[0].types, "iidif");
      EXPECT_EQ(b[1].address, "/qel/alive");
      EXPECT_EQ(b[1].types, std::string(b[1].args.size(), 'i'));
      const int frame = static_cast<int>(b[0].Number(0));
      if (qel.empty() || qel.back().frame != frame) {
        qel.push_back({frame, static_cast<int>(b[0].Number(1)), static_cast<int>(b[0].Number(3)), 0,
                       Ints(b[1], 0), {}});
      }
      QelFrame& f = qel.back();
      ++f.bundles;
      EXPECT_EQ(Ints(b[1], 0), f.alive) << "every bundle of a frame carries its whole alive list";
      bool slots = false;
      for (std::size_t i = 2; i < b.size(); ++i) {
        if (b[i].address == "/qel/blob") {
          EXPECT_FALSE(slots) << "a blob after the slots";
          EXPECT_EQ(b[i].types, "iffffffffi");
          f.blobs.push_back(b[i]);
        } else {
          EXPECT_EQ(b[i].address.rfind("/qel/slot/", 0), 0u) << b[i].address;
          EXPECT_EQ(b[i].types, "ifffffff");
          const int id = static_cast<int>(b[i].Number(0));
          EXPECT_TRUE(id == 0 || std::count(f.alive.begin(), f.alive.end(), id) == 1) << b[i].address;
          slots = true;
        }
      }
    } else {
      // source, alive, the sets, fseq; all in /tuio/2Dblb.
      for (const Dumped& m : b) EXPECT_EQ(m.address, "/tuio/2Dblb");
      EXPECT_EQ(b[0].types, "ss");
      EXPECT_EQ(b[0].args.at(1).rfind("qel-blobs-", 0), 0u);
      EXPECT_EQ(b[1].args.at(0), "alive");
      EXPECT_EQ(b[1].types, "s" + std::string(b[1].args.size() - 1, 'i'));
      EXPECT_EQ(b.back().types, "si");
      EXPECT_EQ(b.back().args.at(0), "fseq");
      if (tuio.empty() || tuio.back().fseq != -1) tuio.emplace_back();
      TuioFrame& f = tuio.back();
      ++f.bundles;
      f.alive = Ints(b[1], 1);
      f.fseq = static_cast<int>(b.back().Number(1));
      for (std::size_t i = 2; i + 1 < b.size(); ++i) {
        EXPECT_EQ(b[i].types, "sifffffffffff");
        EXPECT_EQ(b[i].args.at(0), "set");
        const int id = static_cast<int>(b[i].Number(1));
        EXPECT_EQ(std::count(f.alive.begin(), f.alive.end(), id), 1) << "set for " << id << " not alive";
        f.sets.push_back(b[i]);
      }
    }
  }

  // Frame for frame: the frames in order, one TUIO frame per Qel frame with
  // the same alive list, and fseq one more each time.
  ASSERT_GE(qel.size(), 20u);
  ASSERT_EQ(tuio.size(), qel.size());
  std::map<long, const QelFrame*> lastOfInput;
  bool someoneLeft = false;
  for (std::size_t n = 0; n < qel.size(); ++n) {
    const QelFrame& q = qel[n];
    const TuioFrame& t = tuio[n];
    if (n > 0) {
      EXPECT_EQ(q.frame, qel[n - 1].frame + 1);
      EXPECT_EQ(t.fseq, tuio[n - 1].fseq + 1);
      for (int id : qel[n - 1].alive) someoneLeft |= std::count(q.alive.begin(), q.alive.end(), id) == 0;
    }
    EXPECT_EQ(t.alive, q.alive);
    EXPECT_EQ(q.count, static_cast<int>(q.alive.size()));
    ASSERT_EQ(q.blobs.size(), q.alive.size());
    ASSERT_EQ(t.sets.size(), q.alive.size());
    for (std::size_t i = 0; i < q.blobs.size(); ++i) {
      // set s x y a w h f X Y A m r against blob id x y w h alpha vx vy age state
      const Dumped &b = q.blobs[i], &s = t.sets[i];
      EXPECT_EQ(s.Number(1), b.Number(0));
      for (auto [si, bi] : {std::pair{2, 1}, {3, 2}, {5, 3}, {6, 4}, {8, 6}, {9, 7}})
        EXPECT_NEAR(s.Number(si), b.Number(bi), 1e-6) << "frame " << q.frame << " id " << b.args[0];
      EXPECT_EQ(s.Number(4), 0.0);
    }
    lastOfInput[q.inputFrame] = &q;
  }
  EXPECT_TRUE(someoneLeft) << "no track ended in the render: the alive rule was not exercised";

  // The tracks file holds, per input frame, what the last frame about it sent.
  const auto rows = ReadRows(dir / "tracks.csv");
  ASSERT_FALSE(rows.empty());
  for (const auto& [input, frame] : lastOfInput) {
    const auto found = rows.find(input);
    const std::vector<Row> none;
    const std::vector<Row>& want = found == rows.end() ? none : found->second;
    std::vector<int> ids;
    for (const Row& r : want) ids.push_back(r.id);
    EXPECT_EQ(frame->alive, ids) << "input frame " << input;
    for (std::size_t i = 0; i < std::min(want.size(), frame->blobs.size()); ++i) {
      const Row& r = want[i];
      const Dumped& b = frame->blobs[i];
      const double sent[] = {b.Number(1), b.Number(2), b.Number(3), b.Number(4), b.Number(6), b.Number(7),
                             b.Number(8)};
      const double wrote[] = {r.x, r.y, r.w, r.h, r.vx, r.vy, r.age};
      for (int k = 0; k < 7; ++k) EXPECT_NEAR(sent[k], wrote[k], 1e-6) << "input frame " << input << " value " << k;
      EXPECT_EQ(b.Number(9), r.state);
    }
  }
}

}  // namespace
