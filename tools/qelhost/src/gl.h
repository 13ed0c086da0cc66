// GL declarations for qelhost's own sources only (never included by the
// public headers, which must not clash with the plugin's GLEW).
//
// The GL functions are called by their plain names everywhere. On Linux they
// come from the vendor-neutral libOpenGL; on Windows opengl32.dll exports only
// GL 1.1, and the newer core functions are defined by qelhost itself as
// forwarders that look the entry points up with wglGetProcAddress
// (gl_entry_points_windows.cpp and the generated gl_forwarders_windows.cpp).
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX 1
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif
#include <windows.h>
#endif

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace qelhost::detail {

// The context current on this thread (null when none): the EGLContext on
// Linux, the HGLRC on Windows.
void* CurrentContext();

// "GL_INVALID_ENUM (0x0500)" and similar.
const char* GlEnumName(GLenum value);

}  // namespace qelhost::detail
