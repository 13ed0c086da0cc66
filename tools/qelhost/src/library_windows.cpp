/*
 * Loads and unloads plugin libraries through the Win32 loader. OpenLibrary converts the UTF-8 path
 * to UTF-16, loads it with the thread's error dialogs turned off, and turns a failure code into
 * readable text. Symbol lookup and closing then work on the handle it returned, and both accept
 * null.
 */
#ifndef NOMINMAX
#define NOMINMAX 1
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "library.h"

namespace qelhost::detail {
namespace {

// Paths arrive as UTF-8 and cross the Win32 API as UTF-16.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  // This first call has no output buffer and only measures the UTF-16 length. MB_ERR_INVALID_CHARS
  // makes malformed UTF-8 return 0, so the function yields an empty string, which OpenLibrary
  // reads as a bad path.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

// "The specified module could not be found. (error 126)" and similar.
std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
  // the cast of a pointer to a pointer; LocalFree must release it. IGNORE_INSERTS leaves
  // placeholders such as %1 as they are, because no arguments are supplied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = Narrow(buffer, static_cast<int>(length));
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  return text.empty() ? std::string(number) : text + " (" + number + ")";
}

}  // namespace

void* OpenLibrary(const std::string& path, std::string* error) {
  const std::wstring widePath = Widen(path);
  // An empty path ends here too, since Widen returns an empty string for it.
  if (widePath.empty()) {
    if (error) *error = "cannot load " + path + ": not a valid UTF-8 path";
    return nullptr;
  }
  // A library that cannot be loaded must fail the call, not open a message box.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE library = LoadLibraryW(widePath.c_str());
  // Read before the error mode is restored, because a later API call may overwrite the thread's
  // last error.
  const DWORD code = library ? ERROR_SUCCESS : GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (!library && error) *error = "cannot load " + path + ": " + SystemErrorText(code);
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace qelhost::detail
