// Looking host names up without waiting (platform/name_lookup.h): the DNS
// messages, the hosts file and resolv.conf, and the look-up against a name
// server of the test's own on a loopback socket, which answers, says there
// is no such name, or stays silent. The blob data's sender with a name that
// does not resolve: one line, and the other targets still receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "data_out/blob_osc.h"
#include "platform/name_lookup.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using platform::DnsAnswer;
using platform::NameLookup;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
         (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

TEST(NameLookupPieces, DottedAddressesOnly) {
  EXPECT_EQ(platform::ParseIPv4("192.168.1.20"), Ip(192, 168, 1, 20));
  EXPECT_EQ(platform::ParseIPv4("0.0.0.0"), 0u);
  for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3",
                           "1234.1.1.1", "localhost", "-1.2.3.4"})
    EXPECT_FALSE(platform::ParseIPv4(text)) << text;
}

TEST(NameLookupPieces, HostsFileAndResolverConfiguration) {
  const std::string hosts =
      "127.0.0.1 localhost\n"
      "# 10.0.0.9 commented\n"
      "::1 ip6-localhost\n"
      "192.168.1.20\tconsole Console.Stage   # the lighting desk\n";
  EXPECT_EQ(platform::FindInHostsFile(hosts, "localhost"), Ip(127, 0, 0, 1));
  EXPECT_EQ(platform::FindInHostsFile(hosts, "CONSOLE"), Ip(192, 168, 1, 20));
  EXPECT_EQ(platform::FindInHostsFile(hosts, "console.stage."), Ip(192, 168, 1, 20));
  EXPECT_FALSE(platform::FindInHostsFile(hosts, "commented"));
  EXPECT_FALSE(platform::FindInHostsFile(hosts, "ip6-localhost"));

  const platform::NameSources sources = platform::ReadResolverConfiguration(
      "# generated\nnameserver 10.0.0.53\nnameserver fe80::1\nsearch a.example b.example\nnameserver "
      "10.0.0.54\n");
  EXPECT_EQ(sources.servers,
            (std::vector<platform::UdpAddress>{{Ip(10, 0, 0, 53), 53}, {Ip(10, 0, 0, 54), 53}}));
  EXPECT_EQ(sources.searchDomains, (std::vector<std::string>{"a.example", "b.example"}));
}

// An answer as a name server writes it: the question again, then records.
std::vector<char> Answer(std::uint16_t id, int code, std::string_view name,
                         const std::vector<std::pair<int, std::vector<char>>>& records) {
  std::vector<char> m = platform::DnsQuery(id, name);
  m[2] = static_cast<char>(0x81);  // a response, recursion desired
  m[3] = static_cast<char>(0x80 | code);
  m[7] = static_cast<char>(records.size());
  for (const auto& [type, data] : records) {
    m.insert(m.end(), {static_cast<char>(0xC0), 0x0C, 0x00, static_cast<char>(type), 0x00, 0x01, 0, 0, 0, 60,
                       0, static_cast<char>(data.size())});
    m.insert(m.end(), data.begin(), data.end());
  }
  return m;
}

TEST(NameLookupPieces, QueriesAndAnswers) {
  const std::vector<char> query = platform::DnsQuery(0x1234, "console.stage");
  const std::vector<char> expected = {0x12, 0x34, 0x01, 0x00, 0,   1,   0,   0,   0,   0, 0,
                                      0,    7,    'c',  'o',  'n', 's', 'o', 'l', 'e', 5, 's',
                                      't',  'a',  'g',  'e',  0,   0,   1,   0,   1};
  EXPECT_EQ(query, expected);
  EXPECT_TRUE(platform::DnsQuery(1, "a..b").empty());
  EXPECT_TRUE(platform::DnsQuery(1, std::string(64, 'x') + ".example").empty());

  const auto read = [](const std::vector<char>& m, std::uint16_t id) {
    return platform::ReadDnsAnswer(m, id);
  };
  const std::vector<char> alias = {3, 'w', 'w', 'w', static_cast<char>(0xC0), 0x0C};
  DnsAnswer a = read(Answer(7, 0, "console.stage", {{5, alias}, {1, {10, 0, 0, 7}}}), 7);
  EXPECT_EQ(a.kind, DnsAnswer::Kind::kAddress);
  EXPECT_EQ(a.ip, Ip(10, 0, 0, 7));
  EXPECT_EQ(read(Answer(7, 3, "console.stage", {}), 7).kind, DnsAnswer::Kind::kNoSuchName);
  EXPECT_EQ(read(Answer(7, 0, "console.stage", {{28, std::vector<char>(16, 1)}}), 7).kind,
            DnsAnswer::Kind::kNoSuchName);  // only an IPv6 address
  EXPECT_EQ(read(Answer(7, 2, "console.stage", {}), 7).kind, DnsAnswer::Kind::kServerFailed);
  EXPECT_EQ(read(Answer(8, 0, "console.stage", {{1, {10, 0, 0, 7}}}), 7).kind, DnsAnswer::Kind::kNotOurs);
  EXPECT_EQ(read(platform::DnsQuery(7, "console.stage"), 7).kind, DnsAnswer::Kind::kNotOurs);  // a question
  std::vector<char> cut = Answer(7, 0, "console.stage", {{1, {10, 0, 0, 7}}});
  cut.resize(cut.size() - 2);
  EXPECT_EQ(read(cut, 7).kind, DnsAnswer::Kind::kNotOurs);
}

TEST(NameLookupSteps, AddressesAndHostsFileNamesAreFoundAtOnce) {
  platform::NameSources sources;
  sources.hostsText = "127.0.0.1 localhost\n10.1.2.3 desk\n";
  NameLookup dotted("192.168.1.20", sources, 0.0);
  EXPECT_EQ(dotted.Current(), NameLookup::State::kFound);
  EXPECT_EQ(dotted.Address(), Ip(192, 168, 1, 20));
  NameLookup desk("DESK", sources, 0.0);
  EXPECT_EQ(desk.Current(), NameLookup::State::kFound);
  EXPECT_EQ(desk.Address(), Ip(10, 1, 2, 3));
  NameLookup nowhere("console.stage", sources, 0.0);  // no name server configured
  EXPECT_EQ(nowhere.Current(), NameLookup::State::kNotFound);
  EXPECT_NE(nowhere.Reason().find("no name server"), std::string::npos);
}

#ifndef _WIN32
// A name server of the test on 127.0.0.1: reads queries and answers them as told.
class FakeNameServer {
 public:
  enum class Mode { kAnswer, kNoSuchName, kSilent, kAnswerFromElsewhere };

  FakeNameServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~FakeNameServer() { close(fd_); }
  platform::UdpAddress Address() const { return {Ip(127, 0, 0, 1), static_cast<std::uint16_t>(port_)}; }

  // Answers every query waiting; returns the names asked for.
  std::vector<std::string> Serve(Mode mode, std::uint32_t ip = 0) {
    std::vector<std::string> asked;
    char buffer[512];
    for (;;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (got < 17) break;
      std::string name;
      for (std::size_t at = 12; at < static_cast<std::size_t>(got) && buffer[at] != 0; at += 1 + buffer[at])
        name +=
            (name.empty() ? "" : ".") + std::string(buffer + at + 1, static_cast<std::size_t>(buffer[at]));
      asked.push_back(name);
      if (mode == Mode::kSilent) continue;
      const std::uint16_t id = static_cast<std::uint16_t>((static_cast<unsigned char>(buffer[0]) << 8) |
                                                          static_cast<unsigned char>(buffer[1]));
      const std::vector<char> answer =
          mode != Mode::kNoSuchName ? Answer(id, 0, name,
                                             {{1,
                                               {static_cast<char>(ip >> 24), static_cast<char>(ip >> 16),
                                                static_cast<char>(ip >> 8), static_cast<char>(ip)}}})
                                    : Answer(id, 3, name, {});
      if (mode == Mode::kAnswerFromElsewhere) {
        // The right id and name, from a socket nobody asked.
        const int other = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(other, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        close(other);
        continue;
      }
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
    return asked;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Name sources with the fake server as the only name server.
platform::NameSources AskingOnly(const FakeNameServer& server) {
  platform::NameSources sources;
  sources.servers = {server.Address()};
  return sources;
}

// A call that waited for an answer would take at least the retry time
// (0.7 s) and a blocking resolver seconds; a loaded machine's scheduler alone
// can add tens of milliseconds to a call that returns at once.
constexpr double kHeldMs = 1000.0 * NameLookup::kRetrySeconds / 2.0;

// Polls until the look-up ends or `seconds` of the test's clock have passed;
// every Poll returns at once.
NameLookup::State PollFor(NameLookup& lookup, FakeNameServer& server, FakeNameServer::Mode mode, double start,
                          double seconds, double* longestPollMs) {
  const auto begin = std::chrono::steady_clock::now();
  double now = start;
  while (lookup.Current() == NameLookup::State::kPending && now - start < seconds) {
    server.Serve(mode, Ip(10, 9, 8, 7));
    const auto before = std::chrono::steady_clock::now();
    lookup.Poll(now);
    *longestPollMs = std::max(
        *longestPollMs,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    now += 0.05;  // the test's own clock: 50 ms a step, whatever the machine
    if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(10)) break;
    usleep(1000);
  }
  return lookup.Current();
}

TEST(NameLookupSteps, AnAnswerFromTheNameServerIsFoundWithoutWaiting) {
  FakeNameServer server;
  platform::NameSources sources = AskingOnly(server);
  sources.searchDomains = {"stage.example"};
  NameLookup lookup("console", sources, 100.0);
  EXPECT_EQ(lookup.Current(), NameLookup::State::kPending);
  double longest = 0.0;
  EXPECT_EQ(PollFor(lookup, server, FakeNameServer::Mode::kAnswer, 100.0, 3.0, &longest),
            NameLookup::State::kFound);
  EXPECT_EQ(lookup.Address(), Ip(10, 9, 8, 7));
  EXPECT_LT(longest, kHeldMs);
}

TEST(NameLookupSteps, AnAnswerFromANameServerNotAskedIsNotRead) {
  FakeNameServer server;
  platform::NameSources sources = AskingOnly(server);
  NameLookup lookup("console.stage.example", sources, 0.0);
  double longest = 0.0;
  EXPECT_EQ(PollFor(lookup, server, FakeNameServer::Mode::kAnswerFromElsewhere, 0.0, 2.0, &longest),
            NameLookup::State::kPending);
}

TEST(NameLookupSteps, NoSuchNameTriesTheSearchDomainsThenTheNameItself) {
  FakeNameServer server;
  platform::NameSources sources = AskingOnly(server);
  sources.searchDomains = {"a.example", "b.example"};
  NameLookup lookup("console", sources, 0.0);
  std::vector<std::string> asked;
  for (int i = 0; i < 200 && lookup.Current() == NameLookup::State::kPending; ++i) {
    const std::vector<std::string> now = server.Serve(FakeNameServer::Mode::kNoSuchName);
    asked.insert(asked.end(), now.begin(), now.end());
    lookup.Poll(0.01 * i);
    usleep(1000);
  }
  EXPECT_EQ(lookup.Current(), NameLookup::State::kNotFound);
  EXPECT_NE(lookup.Reason().find("no such name"), std::string::npos);
  EXPECT_EQ(asked, (std::vector<std::string>{"console.a.example", "console.b.example", "console"}));
}

// The case that used to hold the frame for seconds: a name server that
// never answers. Every poll returns at once; the query goes out again now and
// then, and after the give-up time the name is not found.
TEST(NameLookupSteps, ASilentNameServerNeverHoldsAPoll) {
  FakeNameServer server;
  platform::NameSources sources = AskingOnly(server);
  NameLookup lookup("console.stage.example", sources, 0.0);
  double longest = 0.0;
  EXPECT_EQ(
      PollFor(lookup, server, FakeNameServer::Mode::kSilent, 0.0, NameLookup::kGiveUpSeconds + 1.0, &longest),
      NameLookup::State::kNotFound);
  EXPECT_NE(lookup.Reason().find("no answer"), std::string::npos);
  EXPECT_LT(longest, kHeldMs);
}

// The sender: a target whose name does not resolve is one line on the
// standard error stream once the look-up ends; the others receive at once.
TEST(OscSenderNames, ANameThatDoesNotResolveIsOneLineAndTheOthersStillReceive) {
  FakeNameServer server;
  platform::NameSources sources = AskingOnly(server);
  sources.hostsText = "127.0.0.1 localhost\n";
  // The receiver: a loopback socket of the test.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  BlobOscSender sender;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sender.Configure("qel@nowhere.example:9000, qel@localhost:" + port, "QEL_OSC", sources), 2u);
  EXPECT_EQ(sender.Ready(), 1u);
  EXPECT_EQ(sender.Pending(), 1u);
  BlobTrack track;
  track.id = 1;
  track.box = {0.4f, 0.4f, 0.6f, 0.6f};
  track.alpha = 1.0f;
  const std::vector<BlobTrack> tracks{track};
  int received = 0;
  char buffer[2048];
  for (int frame = 0; frame < 200 && sender.Pending() > 0; ++frame) {
    server.Serve(FakeNameServer::Mode::kNoSuchName);
    const auto before = std::chrono::steady_clock::now();
    sender.SendFrame({frame, frame, frame / 30.0, frame / 30.0}, tracks);
    const double sendMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    EXPECT_LT(sendMs, kHeldMs);
    while (recv(fd, buffer, sizeof buffer, 0) > 0) ++received;
    usleep(2000);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  close(fd);
  EXPECT_EQ(sender.Pending(), 0u);
  EXPECT_EQ(sender.Ready(), 1u);
  EXPECT_GT(received, 0);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("\"nowhere.example:9000\" in QEL_OSC skipped: no IPv4 address for nowhere.example"),
            std::string::npos)
      << said;
}
#endif

}  // namespace
