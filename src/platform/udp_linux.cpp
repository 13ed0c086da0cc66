/*
 * Implements the host-name and datagram services on POSIX sockets. Open creates a non-blocking
 * IPv4 socket and hands its descriptor to the UdpSocket, whose destructor closes it. Send and
 * Receive convert addresses and ports at the system call, so callers work in host byte order
 * throughout. The name sources are read from their files again on each call.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/name_lookup.h"
#include "platform/platform.h"

namespace platform {

std::optional<std::string> LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte stays zero because gethostname need not terminate a name it had to cut.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

NameSources SystemNameSources() {
  // This assignment fills the whole struct, so hostsText has to be set after it. An unreadable
  // file counts as empty text.
  NameSources sources = ReadResolverConfiguration(ReadFileStart("/etc/resolv.conf", 64 * 1024).value_or(""));
  sources.hostsText = ReadFileStart("/etc/hosts", 1024 * 1024).value_or("");
  return sources;
}

std::unique_ptr<UdpSocket> UdpSocket::Open() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::unique_ptr<UdpSocket>(new UdpSocket(fd));
}

UdpSocket::~UdpSocket() { close(static_cast<int>(handle_)); }

bool UdpSocket::Send(const UdpAddress& to, const void* data, std::size_t size) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(to.port);
  target.sin_addr.s_addr = htonl(to.ip);
  const ssize_t sent = sendto(static_cast<int>(handle_), data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // An error returns -1, which also fails this comparison.
  return sent == static_cast<ssize_t>(size);
}

std::optional<std::size_t> UdpSocket::Receive(void* buffer, std::size_t capacity, UdpAddress* from) {
  // An error left by an earlier send (a refusal from a closed port) is
  // reported by the receive that follows; it is not a datagram, so read on.
  for (int attempt = 0; attempt < 8; ++attempt) {
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t got = recvfrom(static_cast<int>(handle_), buffer, capacity, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
    // Zero is a valid result: an empty datagram returns size 0, not nothing.
    if (got >= 0) {
      if (from) *from = {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
      return static_cast<std::size_t>(got);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform
