#include "platform/platform.h"

#include <windows.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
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

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return MonotonicSeconds();
  auto ticks = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns ticks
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

namespace {

// A UTF-8 path as UTF-16 for the file calls. Invalid UTF-8 is rejected and
// the text is then read in the system's ANSI code page instead; empty text,
// text with a nul byte or text that fits neither gives an empty path, which
// opens nothing.
std::wstring PathToWide(const std::string& path) {
  if (path.empty() || path.size() > static_cast<size_t>(INT_MAX) || path.find('\0') != std::string::npos)
    return std::wstring();
  const int bytes = static_cast<int>(path.size());
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int length = MultiByteToWideChar(codePage, flags, path.data(), bytes, nullptr, 0);
  if (length <= 0) {
    codePage = CP_ACP;
    flags = 0;
    length = MultiByteToWideChar(codePage, flags, path.data(), bytes, nullptr, 0);
    if (length <= 0) return std::wstring();
  }
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, flags, path.data(), bytes, wide.data(), length) != length) return std::wstring();
  return wide;
}

// The shell's documents folder, asked once: SHGetFolderPathW is looked up by
// name at run time, so a system without it only loses this folder.
std::optional<std::string> QueryShellDocumentsFolder() {
  using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  constexpr int kPersonalFolder = 5;  // CSIDL_PERSONAL
  constexpr DWORD kCurrentPath = 0;   // SHGFP_TYPE_CURRENT
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (!shell) return std::nullopt;
  std::optional<std::string> folder;
  // Through a generic function pointer type, the cast the compiler accepts
  // for symbols looked up by name.
  const auto query = reinterpret_cast<GetFolderPathW>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetFolderPathW")));
  if (query) {
    wchar_t path[MAX_PATH + 1] = {};
    if (SUCCEEDED(query(nullptr, kPersonalFolder, nullptr, kCurrentPath, path))) {
      std::string utf8 = WideToUtf8(path, wcsnlen(path, MAX_PATH));
      if (!utf8.empty()) folder = std::move(utf8);
    }
  }
  FreeLibrary(shell);
  return folder;
}

}  // namespace

std::optional<std::string> UserDocumentsFolder() {
  static const std::optional<std::string> folder = QueryShellDocumentsFolder();
  return folder;
}

bool PathExists(const std::string& path) {
  const std::wstring wide = PathToWide(path);
  struct _stat64 status;
  return !wide.empty() && _wstat64(wide.c_str(), &status) == 0;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::wstring wide = PathToWide(path);
  if (wide.empty()) return nullptr;
  const std::wstring wideMode(mode, mode + std::strlen(mode));  // modes are ASCII
  return _wfopen(wide.c_str(), wideMode.c_str());
}

bool CreateFolder(const std::string& path) {
  const std::wstring wide = PathToWide(path);
  if (wide.empty()) return false;
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = PathToWide(from), wideTo = PathToWide(to);
  return !wideFrom.empty() && !wideTo.empty() &&
         MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::string& path) {
  const std::wstring wide = PathToWide(path);
  return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

std::string LocalTimeText(const char* format) {
  const __time64_t now = _time64(nullptr);
  struct tm local {};
  if (_localtime64_s(&local, &now) != 0) return std::string();
  char text[128];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace platform
