/*
 * Resolves a host name to an IPv4 address in steps driven by the caller's clock. The constructor
 * settles what it can from the text and the hosts file; otherwise it picks servers and candidate
 * names, opens a socket and sends the first query. Poll then drains arrived datagrams, parses them
 * and either finishes, asks another server or moves to the next candidate. Finish closes the
 * socket, so the socket exists only while the state is pending. The parsing functions above the
 * class keep to the bounds of the text or message given.
 */
#include "platform/name_lookup.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Compares without regard to ASCII case or trailing dots, so "Host." equals "host".
bool SameName(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == '.') a.remove_suffix(1);
  while (!b.empty() && b.back() == '.') b.remove_suffix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The words of one line, a '#' ending it.
std::vector<std::string_view> Words(std::string_view line) {
  // The words are views into the caller's text, so they are valid only as long as that text is.
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !Blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

template <typename Each>
void ForEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    each(Words(text.substr(0, end)));
    // A last line without a newline is still handed over, while a newline at the very end adds no
    // empty line. The carriage return of a CRLF file is dropped as a blank by Words.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// DNS numbers are big-endian. The casts keep bytes above 127 from being sign-extended, and the
// caller makes sure that at + 1 is inside the message.
std::uint16_t Read16(std::span<const char> m, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(m[at]) << 8) |
                                    static_cast<unsigned char>(m[at + 1]));
}

// The offset just past a (possibly compressed) name at `at`; nothing when
// the message ends first.
std::optional<std::size_t> SkipName(std::span<const char> m, std::size_t at) {
  while (at < m.size()) {
    const auto length = static_cast<unsigned char>(m[at]);
    if (length == 0) return at + 1;
    // Both top bits set mark a compression pointer, two bytes long and the end of the name. It is
    // stepped over, not followed, so pointers cannot form a loop: C0 0C at offset 30 gives 32.
    if ((length & 0xC0) == 0xC0)
      return at + 2 <= m.size() ? std::optional<std::size_t>(at + 2) : std::nullopt;
    // A label's length byte plus its text. A length that runs past the message ends the loop and
    // gives nothing.
    at += 1 + length;
  }
  return std::nullopt;
}

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kClassIn = 1;
constexpr UdpAddress kMulticastDns{(224u << 24) | 251u, 5353};

bool LocalName(std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  // Longer than 6, so that ".local" with no host before it does not count.
  return name.size() > 6 && SameName(name.substr(name.size() - 6), ".local");
}

// Query ids differ between look-ups and between processes.
std::uint16_t NextId(const void* salt) {
  static std::uint32_t state = 0;
  state = state * 1664525u + 1013904223u +
          static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(salt) >> 4) +
          static_cast<std::uint32_t>(MonotonicSeconds() * 1e6);
  return static_cast<std::uint16_t>(state >> 16);
}

}  // namespace

std::optional<std::uint32_t> ParseIPv4(std::string_view text) {
  std::uint32_t ip = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    // Counts up to a fourth digit so that "1234" is seen as too long and refused, not cut to
    // "123".
    while (digits < text.size() && digits < 4 && std::isdigit(static_cast<unsigned char>(text[digits])))
      ++digits;
    unsigned value = 0;
    if (digits == 0 || digits > 3 ||
        std::from_chars(text.data(), text.data() + digits, value).ec != std::errc() || value > 255)
      return std::nullopt;
    ip = (ip << 8) | value;
    text.remove_prefix(digits);
  }
  return text.empty() ? std::optional<std::uint32_t>(ip) : std::nullopt;
}

std::vector<char> DnsQuery(std::uint16_t id, std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return {};
  std::vector<char> query = {static_cast<char>(id >> 8),
                             static_cast<char>(id & 0xFF),
                             0x01,
                             0x00,  // a standard query, recursion desired
                             0x00,
                             0x01,
                             0x00,
                             0x00,
                             0x00,
                             0x00,
                             0x00,
                             0x00};  // one question
  // Each label goes out as a length byte and its characters: "ab.cd" becomes 2 a b 2 c d, and with
  // the 12-byte header, the closing zero, type and class the query is 23 bytes.
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    // Catches doubled or leading dots, and lengths that would set the top bits reserved for
    // compression pointers.
    if (label.empty() || label.size() > 63) return {};
    query.push_back(static_cast<char>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
    name.remove_prefix(dot == std::string_view::npos ? name.size() : dot + 1);
  }
  query.insert(query.end(), {0x00, 0x00, static_cast<char>(kTypeA), 0x00, static_cast<char>(kClassIn)});
  return query;
}

DnsAnswer ReadDnsAnswer(std::span<const char> m, std::uint16_t id) {
  DnsAnswer answer;
  // Too short for a header, another id, or the response bit clear: the answer keeps its default
  // kind, kNotOurs, and the look-up goes on waiting.
  if (m.size() < 12 || Read16(m, 0) != id || !(static_cast<unsigned char>(m[2]) & 0x80)) return answer;
  const int code = static_cast<unsigned char>(m[3]) & 0x0F;
  if (code == 3) {
    answer.kind = DnsAnswer::Kind::kNoSuchName;
    return answer;
  }
  if (code != 0) {
    answer.kind = DnsAnswer::Kind::kServerFailed;
    return answer;
  }
  std::size_t at = 12;
  // The questions come back before the answers and must be skipped: a name, then 4 bytes of type
  // and class.
  for (int q = Read16(m, 4); q > 0; --q) {
    const std::optional<std::size_t> end = SkipName(m, at);
    if (!end || *end + 4 > m.size()) return answer;
    at = *end + 4;
  }
  for (int a = Read16(m, 6); a > 0; --a) {
    const std::optional<std::size_t> end = SkipName(m, at);
    // After its name a record has 10 fixed bytes: type 2, class 2, time to live 4, data length 2.
    // That is why the length is read at +8 and the data starts at +10.
    if (!end || *end + 10 > m.size()) return answer;
    const std::uint16_t type = Read16(m, *end),
                        klass = Read16(m, *end + 2) & 0x7FFF;  // mDNS's cache-flush bit
    const std::uint16_t length = Read16(m, *end + 8);
    at = *end + 10;
    // A message cut off inside a record counts as kNotOurs, not as a missing name.
    if (at + length > m.size()) return answer;
    if (type == kTypeA && klass == kClassIn && length == 4) {
      answer.kind = DnsAnswer::Kind::kAddress;
      answer.ip = (static_cast<std::uint32_t>(Read16(m, at)) << 16) | Read16(m, at + 2);
      return answer;
    }
    at += length;  // an alias (CNAME) or another type: the address follows
  }
  answer.kind = DnsAnswer::Kind::kNoSuchName;  // the name exists without an IPv4 address
  return answer;
}

std::optional<std::uint32_t> FindInHostsFile(std::string_view hostsText, std::string_view name) {
  std::optional<std::uint32_t> found;
  ForEachLine(hostsText, [&](const std::vector<std::string_view>& words) {
    // ForEachLine cannot stop early, so later lines are passed over here; the first line that
    // gives the name wins.
    if (found || words.size() < 2) return;
    const std::optional<std::uint32_t> ip = ParseIPv4(words[0]);
    // IPv6 lines fail to parse as IPv4 and drop out here.
    if (!ip) return;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (SameName(words[i], name)) found = ip;
  });
  return found;
}

NameSources ReadResolverConfiguration(std::string_view resolvConf) {
  NameSources sources;
  ForEachLine(resolvConf, [&](const std::vector<std::string_view>& words) {
    if (words.size() < 2) return;
    if (words[0] == "nameserver") {
      if (const std::optional<std::uint32_t> ip = ParseIPv4(words[1])) sources.servers.push_back({*ip, 53});
    } else if (words[0] == "search" || words[0] == "domain") {
      // Assigning replaces the list of an earlier line, which is what lets the last one win.
      sources.searchDomains.assign(words.begin() + 1, words.end());
    }
  });
  return sources;
}

NameLookup::NameLookup(std::string name, const NameSources& sources, double now)
    : name_(std::move(name)), started_(now) {
  if (const std::optional<std::uint32_t> ip = ParseIPv4(name_)) {
    ip_ = *ip;
    Finish(State::kFound);
    return;
  }
  if (const std::optional<std::uint32_t> ip = FindInHostsFile(sources.hostsText, name_)) {
    ip_ = *ip;
    Finish(State::kFound);
    return;
  }
  // Names in ".local" go to multicast only; configured servers and search domains play no part.
  if (LocalName(name_)) {
    servers_ = {kMulticastDns};
    candidates_ = {name_};
  } else {
    servers_ = sources.servers;
    // "nas" with the search domain "lan" asks for "nas.lan" first, then "nas".
    if (name_.find('.') == std::string::npos)
      for (const std::string& domain : sources.searchDomains) candidates_.push_back(name_ + "." + domain);
    candidates_.push_back(name_);
  }
  if (servers_.empty()) {
    Finish(State::kNotFound, "no name server is configured");
    return;
  }
  // Tried with a throwaway id, so that a name that cannot be encoded is refused before a socket is
  // opened.
  if (DnsQuery(0, name_).empty()) {
    Finish(State::kNotFound, "not a host name");
    return;
  }
  socket_ = UdpSocket::Open();
  if (!socket_) {
    Finish(State::kNotFound, "no UDP socket");
    return;
  }
  id_ = NextId(this);
  SendQuery(now);
}

NameLookup::~NameLookup() = default;

// Sent again with the same id, so that a late answer to an earlier send still counts.
void NameLookup::SendQuery(double now) {
  const std::vector<char> query = DnsQuery(id_, candidates_[candidate_]);
  // A query that cannot leave now (no route yet) is sent again after the wait.
  if (!query.empty()) socket_->Send(servers_[server_ % servers_.size()], query.data(), query.size());
  // Counts on without wrapping; the modulo above picks the server, so with two servers the sends
  // go 0, 1, 0. The constructor has already ruled out an empty list.
  ++server_;
  // Set even when nothing could be sent, so that the next try waits its full kRetrySeconds instead
  // of coming with every Poll.
  sent_ = now;
}

void NameLookup::NextCandidate(double now, const char* reason) {
  // started_ is left alone, so kGiveUpSeconds covers all candidates together.
  if (++candidate_ >= candidates_.size()) {
    Finish(State::kNotFound, reason);
    return;
  }
  failedServers_ = 0;
  server_ = 0;
  // With a new id, a late answer about the previous candidate reads as kNotOurs and cannot settle
  // this one.
  id_ = NextId(this);
  SendQuery(now);
}

void NameLookup::Finish(State state, std::string reason) {
  state_ = state;
  reason_ = std::move(reason);
  socket_.reset();
}

NameLookup::State NameLookup::Poll(double now) {
  char buffer[1500];
  // The state is tested before each read because Finish, called below, drops the socket.
  while (state_ == State::kPending) {
    UdpAddress from;
    const std::optional<std::size_t> got = socket_->Receive(buffer, sizeof buffer, &from);
    // Nothing more has arrived, so the timers below take over.
    if (!got) break;
    // Only a server that was asked answers: a datagram from anywhere else is
    // not read, whatever id it carries (multicast DNS is answered by the
    // responder's own address, from its port).
    const bool asked = std::any_of(servers_.begin(), servers_.end(), [&](const UdpAddress& server) {
      return from == server || (server == kMulticastDns && from.port == kMulticastDns.port);
    });
    if (!asked) continue;
    const DnsAnswer answer = ReadDnsAnswer(std::span<const char>(buffer, *got), id_);
    switch (answer.kind) {
      case DnsAnswer::Kind::kAddress:
        ip_ = answer.ip;
        Finish(State::kFound);
        break;
      case DnsAnswer::Kind::kNoSuchName:
        NextCandidate(now, "no such name");
        break;
      case DnsAnswer::Kind::kServerFailed:
        // Every server has failed this name: the next one, or give up.
        if (++failedServers_ >= static_cast<int>(servers_.size()))
          NextCandidate(now, "the name servers could not answer");
        else
          SendQuery(now);
        break;
      case DnsAnswer::Kind::kNotOurs:
        break;
    }
  }
  if (state_ != State::kPending) return state_;
  // Giving up is tested before sending again. With frequent Polls and no answers, queries leave at
  // about 0, 0.7, 1.4, 2.1, 2.8 and 3.5 s, and the look-up ends at 4 s.
  if (now - started_ >= kGiveUpSeconds) {
    Finish(State::kNotFound, "no answer from the name servers");
  } else if (now - sent_ >= kRetrySeconds) {
    SendQuery(now);
  }
  return state_;
}

}  // namespace platform
