// The few operating-system services the plugin needs, behind one header.
// One implementation file per OS (platform_linux.cpp, platform_windows.cpp;
// udp_linux.cpp, udp_windows.cpp for the datagrams), and files.cpp for what
// is built on those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Identifies the GL context current on the calling thread (null when none).
// Objects shared between instances (linked programs, pooled textures) are
// keyed by it. Windows: wglGetCurrentContext. Linux: the current EGL context,
// else the current GLX context.
void* CurrentGLContextKey();

// Seconds on a monotonic clock with an arbitrary origin.
double MonotonicSeconds();
// CPU time used by the whole process so far, in seconds.
double ProcessCpuSeconds();

// Value of an environment variable, or nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

// Sends a message to the debugger's output where the OS has one (Windows);
// elsewhere it does nothing.
void DebugOutput(const char* message);

// ---- Folders, files and local time for the diagnostics log ----
// Paths are UTF-8 text everywhere outside this layer.

// Separator between folder names in this OS's paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The user's documents folder, or nothing when it cannot be found.
// Windows: the shell's folder query (SHGetFolderPathW, looked up at run time
// in shell32.dll and asked once per process). Linux: XDG_DOCUMENTS_DIR when it
// holds an absolute path, else $HOME/Documents when HOME is absolute.
std::optional<std::string> UserDocumentsFolder();

// ---- The plugin's own folders ----
// Where the user puts the files that steer the plugin from outside the host
// (the diagnostics' marker and log, the blob data out's target file): a
// "QelFX" folder under a documents folder. The callers look in the folders in
// this order and take the first that holds their file; nothing creates them.

// What the folders are made from.
struct PluginFolderSources {
  std::optional<std::string> documents;  // the user's documents folder
  std::function<std::optional<std::string>(const char*)> env;
  char separator = '/';
  // Windows also looks under OneDrive, USERPROFILE and PUBLIC.
  bool profileFolders = false;
};

// The folders in order: documents/QelFX/, then (profileFolders) OneDrive,
// USERPROFILE and PUBLIC, each with Documents/QelFX/. Each ends in the
// separator. Empty values are skipped (they would point at the root of the
// current drive); duplicates stay and nothing checks existence.
std::vector<std::string> PluginFoldersFrom(const PluginFolderSources& sources);

// This system's folders: UserDocumentsFolder and this process's environment,
// with this OS's separator; the profile folders on Windows only.
std::vector<std::string> PluginFolders();

// True when the file-status query on the path succeeds (file or folder).
bool PathExists(const std::string& path);

// std::fopen of a UTF-8 path with a mode such as "rb"; null when the path is
// not usable or the file cannot be opened.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Opens the file for appending in binary mode (creating the file, never a
// folder), writes the bytes and closes it again. False when the file cannot
// be opened or the write fails.
bool AppendToFile(const std::string& path, std::string_view bytes);

// Creates the file anew (emptied when it exists), writes the bytes and
// closes it. False when it cannot be opened or a write fails (a full disk).
bool WriteNewFile(const std::string& path, std::string_view bytes);

// Makes one folder; true when it exists afterwards (made now or before).
bool CreateFolder(const std::string& path);

// Renames a file, replacing a file of the new name. False when it cannot.
bool MoveFileOver(const std::string& from, const std::string& to);

// Removes a file; false when there is none or it cannot be removed.
bool RemoveFile(const std::string& path);

// The first `maxBytes` bytes of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t maxBytes);

// The current local date and time formatted with strftime; empty on failure.
std::string LocalTimeText(const char* format);

// ---- Datagrams for the blob data out ----

// An IPv4 address and port, in host byte order.
struct UdpAddress {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  bool operator==(const UdpAddress&) const = default;
};

// The address in a dotted IPv4 text (four decimal numbers 0..255), in host
// byte order; nothing for any other text. Asks no resolver.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);

// This machine's name, or nothing.
std::optional<std::string> LocalHostName();

// Where this system looks host names up: the text of its hosts file, its
// DNS servers (IPv4) and the domains tried after a name without a dot.
struct NameSources {
  std::string hostsText;
  std::vector<UdpAddress> servers;
  std::vector<std::string> searchDomains;
};

// Read from the system's configuration: Linux /etc/hosts and
// /etc/resolv.conf; Windows the hosts file in the system folder's
// drivers\etc and the servers and domain of GetNetworkParams (looked up at
// run time in iphlpapi.dll). Reads files: not for the frame path.
NameSources SystemNameSources();

// A UDP socket that never waits: a datagram that cannot leave at once (a
// full buffer, no route, a refusal reported by an earlier one) is dropped,
// and a receive with nothing waiting returns nothing.
class UdpSocket {
 public:
  // Null when no socket can be made.
  static std::unique_ptr<UdpSocket> Open();
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // True when the datagram was handed to the system.
  bool Send(const UdpAddress& to, const void* data, std::size_t size);
  // The size of the next datagram waiting (copied into `buffer`, cut at
  // `capacity`), with its sender; nothing when none is waiting.
  std::optional<std::size_t> Receive(void* buffer, std::size_t capacity, UdpAddress* from = nullptr);

 private:
  explicit UdpSocket(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace platform
