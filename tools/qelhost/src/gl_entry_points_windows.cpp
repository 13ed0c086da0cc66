#include "gl_entry_points_windows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gl.h"

namespace qelhost::detail {

void* GlEntryPoint(std::atomic<void*>& slot, const char* name) {
  if (void* known = slot.load(std::memory_order_acquire)) return known;
  void* address = reinterpret_cast<void*>(wglGetProcAddress(name));
  // Some drivers answer small integers or -1 instead of null for a miss.
  const auto value = reinterpret_cast<std::intptr_t>(address);
  if (value >= -1 && value <= 3) {
    // A few drivers hand out only what opengl32.dll does not export itself.
    HMODULE opengl32 = GetModuleHandleW(L"opengl32.dll");
    address = opengl32 ? reinterpret_cast<void*>(GetProcAddress(opengl32, name)) : nullptr;
  }
  if (!address) {
    // Calling on would jump to address 0; stop with the name instead.
    std::fprintf(stderr, "qelhost: the GL entry point %s is not available%s\n", name,
                 wglGetCurrentContext() ? "" : " (no GL context is current)");
    std::fflush(stderr);
    std::abort();
  }
  slot.store(address, std::memory_order_release);
  return address;
}

}  // namespace qelhost::detail
