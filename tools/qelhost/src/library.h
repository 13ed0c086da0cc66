// Loading a plugin library: dlopen/dlsym on Linux, LoadLibraryW/GetProcAddress
// on Windows (library_posix.cpp, library_windows.cpp).
#pragma once

#include <string>

namespace qelhost::detail {

// Loads the library at `path` (UTF-8) with all its symbols resolved now.
// Null on failure, with the reason in *error.
void* OpenLibrary(const std::string& path, std::string* error);

// The address of an exported symbol, or null.
void* LibrarySymbol(void* library, const char* name);

void CloseLibrary(void* library);

}  // namespace qelhost::detail
