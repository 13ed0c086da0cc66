// GL and EGL declarations for qelhost's own sources only (never included by
// the public headers, which must not clash with the plugin's GLEW).
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <string>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

namespace qelhost::detail {

// The process-wide EGL display (surfaceless platform), initialised once;
// EGL_NO_DISPLAY when unavailable, with the reason in *error.
EGLDisplay Display(std::string* error = nullptr);

// The context current on this thread (null when none).
inline void* CurrentContext() { return eglGetCurrentContext(); }

// "GL_INVALID_ENUM (0x0500)" and similar.
const char* GlEnumName(GLenum value);

}  // namespace qelhost::detail
