/*
 * Wraps dlopen, dlsym and dlclose for the plugin loader; a null library finds no symbols and
 * closes as a no-op.
 */
#include <dlfcn.h>

#include "library.h"

namespace qelhost::detail {

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL keeps the plugin's symbols from satisfying references in libraries loaded later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* reason = dlerror();
    *error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void CloseLibrary(void* library) {
  if (library) dlclose(library);
}

}  // namespace qelhost::detail
