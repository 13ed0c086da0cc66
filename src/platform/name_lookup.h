// Looking a host name up without ever waiting, for the blob data out's
// targets. The system's resolver call (getaddrinfo) blocks for as long as
// the name servers take, seconds when they cannot be reached, and its
// asynchronous forms run threads of their own; the plugin starts no threads.
// So the name is looked up here, in steps that each return at once:
//
//   1. a dotted IPv4 address is the address;
//   2. a name in the system's hosts file (localhost among them) is found there;
//   3. otherwise a DNS query for its IPv4 address (type A) goes out on a UDP
//      socket of its own to the system's name servers, or, for a name ending
//      in ".local", as a one-shot multicast DNS query to 224.0.0.251:5353;
//      every Poll reads the answers that have arrived and sends the query
//      again, to the next server, when one has waited kRetrySeconds.
//
// A name without a dot is tried with each of the system's search domains
// first, then as it is. A name that no server knows, or that no answer has
// come for after kGiveUpSeconds, is not found; the reason says which.
//
// What the system's resolver does beyond this (NetBIOS names, IPv6-only
// names, per-interface DNS of VPNs) is not done: such a target is written
// as its IPv4 address.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// ---- The pieces, for the tests ----

// A DNS query for the IPv4 address of `name`, recursion desired; empty
// when the name cannot be put into a query (an empty label, one longer than
// 63 bytes, a name longer than 253).
std::vector<char> DnsQuery(std::uint16_t id, std::string_view name);

// What an answer to the query with `id` says.
struct DnsAnswer {
  enum class Kind {
    kAddress,       // an IPv4 address of the name (`ip`)
    kNoSuchName,    // the name does not exist, or has no IPv4 address
    kServerFailed,  // the server could not answer (another server may)
    kNotOurs,       // not an answer to that query (another id, a question, garbage)
  };
  Kind kind = Kind::kNotOurs;
  std::uint32_t ip = 0;
};
DnsAnswer ReadDnsAnswer(std::span<const char> message, std::uint16_t id);

// The address a hosts file gives the name (IPv4 lines only, names compared
// without regard to case), or nothing.
std::optional<std::uint32_t> FindInHostsFile(std::string_view hostsText, std::string_view name);

// The "nameserver" (IPv4), "search" and "domain" lines of a resolv.conf
// text; the last "search" or "domain" line wins, as for the C library.
NameSources ReadResolverConfiguration(std::string_view resolvConf);

// ---- The look-up ----

class NameLookup {
 public:
  static constexpr double kRetrySeconds = 0.7;
  static constexpr double kGiveUpSeconds = 4.0;

  enum class State { kPending, kFound, kNotFound };

  // Starts looking `name` up at time `now` (seconds on any clock that the
  // later Polls use too): found at once for a dotted address or a name in
  // the hosts file; not found at once when no query can be sent.
  NameLookup(std::string name, const NameSources& sources, double now);
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // Reads the answers waiting and sends again when a query has waited too
  // long; never waits itself.
  State Poll(double now);

  State Current() const { return state_; }
  std::uint32_t Address() const { return ip_; }          // host byte order, once found
  const std::string& Reason() const { return reason_; }  // why not found

 private:
  void SendQuery(double now);
  void NextCandidate(double now, const char* reason);
  void Finish(State state, std::string reason = {});

  std::string name_;
  std::vector<std::string> candidates_;  // the names to ask for, in order
  std::size_t candidate_ = 0;
  std::vector<UdpAddress> servers_;
  std::size_t server_ = 0;  // the server the next query goes to
  std::unique_ptr<UdpSocket> socket_;
  std::uint16_t id_ = 0;
  double started_ = 0;
  double sent_ = 0;
  int failedServers_ = 0;  // servers that answered "failed" for this candidate
  State state_ = State::kPending;
  std::uint32_t ip_ = 0;
  std::string reason_;
};

}  // namespace platform
