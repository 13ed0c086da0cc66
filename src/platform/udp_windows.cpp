// Winsock is started per use (socket, name look-up) and stopped with it: the
// library counts the starts, so this never disturbs the host's own use.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/platform.h"

namespace platform {
namespace {

class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace

std::optional<UdpAddress> ResolveUdp(const std::string& host, int port) {
  if (port < 1 || port > 65535 || host.empty()) return std::nullopt;
  const WinsockUse winsock;
  if (!winsock.Started()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  UdpAddress address;
  address.ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  address.port = static_cast<std::uint16_t>(port);
  freeaddrinfo(found);
  return address;
}

std::optional<std::string> LocalHostName() {
  const WinsockUse winsock;
  if (!winsock.Started()) return std::nullopt;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

std::unique_ptr<UdpSender> UdpSender::Open() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  u_long nonBlocking = 1;
  if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    return nullptr;
  }
  return std::unique_ptr<UdpSender>(new UdpSender(static_cast<std::intptr_t>(s)));
}

UdpSender::~UdpSender() {
  closesocket(static_cast<SOCKET>(handle_));
  WSACleanup();
}

bool UdpSender::Send(const UdpAddress& to, const void* data, std::size_t size) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(to.port);
  target.sin_addr.s_addr = htonl(to.ip);
  const int sent = sendto(static_cast<SOCKET>(handle_), static_cast<const char*>(data), static_cast<int>(size), 0,
                          reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return sent == static_cast<int>(size);
}

}  // namespace platform
