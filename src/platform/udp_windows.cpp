// Winsock is started per use (socket, host name) and stopped with it: the
// library counts the starts, so this never disturbs the host's own use.
// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

#include "platform/name_lookup.h"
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

// The DNS servers and domain of GetNetworkParams (iphlpapi.dll, looked up by
// name at run time so that the plugin imports no more than before). The
// records are laid out as iphlpapi.h declares FIXED_INFO and IP_ADDR_STRING.
struct AddressString {
  AddressString* next;
  char address[16];
  char mask[16];
  DWORD context;
};
struct NetworkParams {
  char hostName[132];
  char domainName[132];
  AddressString* currentDnsServer;
  AddressString dnsServers;
  UINT nodeType;
  char scopeId[260];
  UINT enableRouting;
  UINT enableProxy;
  UINT enableDns;
};

void AddNetworkParams(NameSources& sources) {
  using GetNetworkParamsFn = DWORD(WINAPI*)(NetworkParams*, ULONG*);
  HMODULE library = LoadLibraryW(L"iphlpapi.dll");
  if (!library) return;
  const auto query = reinterpret_cast<GetNetworkParamsFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "GetNetworkParams")));
  ULONG size = 0;
  if (query && query(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size >= sizeof(NetworkParams)) {
    std::string storage(size, '\0');
    auto* params = reinterpret_cast<NetworkParams*>(storage.data());
    if (query(params, &size) == ERROR_SUCCESS) {
      for (const AddressString* server = &params->dnsServers; server; server = server->next) {
        const std::string text(server->address, strnlen(server->address, sizeof server->address));
        if (const std::optional<std::uint32_t> ip = ParseIPv4(text); ip && *ip != 0)
          sources.servers.push_back({*ip, 53});
      }
      const std::string domain(params->domainName, strnlen(params->domainName, sizeof params->domainName));
      if (!domain.empty()) sources.searchDomains.push_back(domain);
    }
  }
  FreeLibrary(library);
}

std::string HostsFilePath() {
  wchar_t system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return std::string();
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, system, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string path(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, system, static_cast<int>(length), path.data(), bytes, nullptr, nullptr);
  return path + "\\drivers\\etc\\hosts";
}

}  // namespace

std::optional<std::string> LocalHostName() {
  const WinsockUse winsock;
  if (!winsock.Started()) return std::nullopt;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

NameSources SystemNameSources() {
  NameSources sources;
  AddNetworkParams(sources);
  if (const std::string hosts = HostsFilePath(); !hosts.empty())
    sources.hostsText = ReadFileStart(hosts, 1024 * 1024).value_or("");
  return sources;
}

std::unique_ptr<UdpSocket> UdpSocket::Open() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  u_long nonBlocking = 1;
  if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    return nullptr;
  }
  return std::unique_ptr<UdpSocket>(new UdpSocket(static_cast<std::intptr_t>(s)));
}

UdpSocket::~UdpSocket() {
  closesocket(static_cast<SOCKET>(handle_));
  WSACleanup();
}

bool UdpSocket::Send(const UdpAddress& to, const void* data, std::size_t size) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(to.port);
  target.sin_addr.s_addr = htonl(to.ip);
  const int sent = sendto(static_cast<SOCKET>(handle_), static_cast<const char*>(data), static_cast<int>(size), 0,
                          reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return sent == static_cast<int>(size);
}

std::optional<std::size_t> UdpSocket::Receive(void* buffer, std::size_t capacity, UdpAddress* from) {
  // Windows reports a refusal of an earlier datagram (a closed port) as
  // WSAECONNRESET on the next receive; it is not a datagram, so read on.
  for (int attempt = 0; attempt < 8; ++attempt) {
    sockaddr_in sender{};
    int length = sizeof sender;
    const int got = recvfrom(static_cast<SOCKET>(handle_), static_cast<char*>(buffer),
                             static_cast<int>(capacity), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    const int error = got >= 0 ? 0 : WSAGetLastError();
    if (got >= 0 || error == WSAEMSGSIZE) {  // a datagram, whole or cut at the capacity
      if (from) *from = {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
      return got >= 0 ? static_cast<std::size_t>(got) : capacity;
    }
    if (error != WSAECONNRESET) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform
