#include "platform/platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

using GetCurrentContextFn = void* (*)();

// Looks a context query up in a GL/EGL library the host has already loaded;
// the plugin itself links neither, so it works under whichever the host uses.
GetCurrentContextFn FindLoaded(const char* library, const char* symbol) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return nullptr;
  auto fn = reinterpret_cast<GetCurrentContextFn>(dlsym(handle, symbol));
  dlclose(handle);  // RTLD_NOLOAD took an extra reference; the host keeps its own
  return fn;
}

}  // namespace

void* CurrentGLContextKey() {
  static GetCurrentContextFn egl = nullptr;
  static GetCurrentContextFn glx = nullptr;
  if (!egl) egl = FindLoaded("libEGL.so.1", "eglGetCurrentContext");
  if (egl) {
    if (void* context = egl()) return context;
  }
  if (!glx) glx = FindLoaded("libGL.so.1", "glXGetCurrentContext");
  if (!glx) glx = FindLoaded("libGLX.so.0", "glXGetCurrentContext");
  return glx ? glx() : nullptr;
}

double MonotonicSeconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void DebugOutput(const char*) {}

namespace {

// Only absolute folders are taken from the environment: a relative one would
// make the folder depend on the host's working directory (the XDG rule too).
std::optional<std::string> AbsoluteFolderFromEnv(const char* name) {
  std::optional<std::string> value = GetEnv(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// A C path cannot hold a nul byte; a string that does names no real file.
bool UsablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

}  // namespace

std::optional<std::string> UserDocumentsFolder() {
  if (auto documents = AbsoluteFolderFromEnv("XDG_DOCUMENTS_DIR")) return documents;
  if (auto home = AbsoluteFolderFromEnv("HOME")) return *home + "/Documents";
  return std::nullopt;
}

bool PathExists(const std::string& path) {
  struct stat status;
  return UsablePath(path) && ::stat(path.c_str(), &status) == 0;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return UsablePath(path) ? std::fopen(path.c_str(), mode) : nullptr;
}

bool CreateFolder(const std::string& path) {
  if (!UsablePath(path)) return false;
  struct stat status;
  return ::mkdir(path.c_str(), 0755) == 0 ||
         (errno == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return UsablePath(from) && UsablePath(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return UsablePath(path) && ::unlink(path.c_str()) == 0; }

std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return std::string();
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace platform
