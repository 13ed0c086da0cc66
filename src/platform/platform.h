// The few operating-system services the plugin needs, behind one header.
// One implementation file per OS (platform_linux.cpp, platform_windows.cpp).
#pragma once

#include <optional>
#include <string>

namespace platform {

// Identifies the GL context current on the calling thread (null when none).
// Objects shared between instances (linked programs, pooled textures) are
// keyed by it. Windows: wglGetCurrentContext. Linux: the current EGL context,
// else the current GLX context.
void* CurrentGLContextKey();

// Seconds on a monotonic clock with an arbitrary origin.
double MonotonicSeconds();

// Value of an environment variable, or nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

// Sends a message to the debugger's output where the OS has one (Windows);
// elsewhere it does nothing.
void DebugOutput(const char* message);

}  // namespace platform
