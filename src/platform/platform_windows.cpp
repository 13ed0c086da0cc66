#include "platform/platform.h"

#include <windows.h>

#include <vector>

namespace platform {

void* CurrentGLContextKey() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

double MonotonicSeconds() {
  static const double period = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1.0 / static_cast<double>(frequency.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * period;
}

std::optional<std::string> GetEnv(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<char> buffer(size);
  DWORD written = GetEnvironmentVariableA(name, buffer.data(), size);
  if (written == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return std::string(buffer.data(), written);
}

void DebugOutput(const char* message) { OutputDebugStringA(message); }

}  // namespace platform
