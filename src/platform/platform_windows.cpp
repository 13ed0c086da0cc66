#include "platform/platform.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

// Text crosses the Win32 API as UTF-16 and stays UTF-8 everywhere else.
std::wstring Utf8ToWide(const char* text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));  // drop the terminator
  return wide;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

}  // namespace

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
  if (!name || !*name) return std::nullopt;
  const std::wstring wideName = Utf8ToWide(name);
  std::wstring buffer(64, L'\0');
  for (;;) {
    // A variable that is set but empty yields 0 without an error code, so the
    // error code is cleared first and tells the two cases apart.
    SetLastError(ERROR_SUCCESS);
    DWORD result =
        GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (result == 0) {
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    // Fits: result is the length without the terminator. Too small: result
    // is the size needed with it; the value may grow again before the retry.
    if (result < buffer.size()) return WideToUtf8(buffer.data(), result);
    buffer.assign(result, L'\0');
  }
}

void DebugOutput(const char* message) {
  if (!message) return;
  const std::wstring wide = Utf8ToWide(message);
  OutputDebugStringW(wide.c_str());
}

}  // namespace platform
