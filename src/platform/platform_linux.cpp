#include "platform/platform.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>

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

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

void DebugOutput(const char*) {}

}  // namespace platform
