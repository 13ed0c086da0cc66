// Windows: opengl32.dll exports the GL 1.1 functions only. qelhost defines
// every newer core function (GL 1.2 to 4.6, generated from GL/glcorearb.h
// into gl_forwarders_windows.cpp by GlForwarders.cmake) as a forwarder that
// looks its entry point up on first use, so qelhost and the tests call GL by
// the plain names on Windows as on Linux.
//
// One address per function for the whole process: every context here comes
// from the same driver (the plugin's GLEW makes the same assumption).
#pragma once

#include <atomic>

namespace qelhost::detail {

// The address of `name` from wglGetProcAddress (needs a current context),
// remembered in `slot`. Aborts with the name when the driver lacks it.
void* GlEntryPoint(std::atomic<void*>& slot, const char* name);

}  // namespace qelhost::detail
