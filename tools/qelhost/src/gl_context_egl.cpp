/*
 * Creates OpenGL contexts, asking for at least 4.1 core, that have no drawing surface, so
 * rendering has to go to a framebuffer object. Create takes the one display shared by the process,
 * makes a context on it and leaves that context current on the calling thread. The destructor,
 * MakeCurrent and ReleaseCurrent go back to the same display. Failures in Create come back as a
 * null pointer plus an optional text.
 */
#include "qelhost/gl_context.h"

#include <cstdio>
#include <string>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "gl.h"

// The Linux backend: EGL on Mesa's surfaceless platform, no window system.
namespace qelhost {
namespace detail {
namespace {

// Has to run straight after the failing call, because eglGetError reports only the latest EGL call
// on this thread and resets the code. A failed eglInitialize might give "eglInitialize failed (EGL
// error 0x3001)".
std::string EglErrorText(const char* what) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04X)", what,
                static_cast<unsigned>(eglGetError()));
  return buffer;
}

struct DisplayState {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
};

DisplayState OpenDisplay() {
  DisplayState state;
  // An extension function, so it is looked up at run time; a null result becomes an ordinary error
  // text.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    state.error = "EGL has no eglGetPlatformDisplayEXT";
    return state;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    state.error = EglErrorText("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
    return state;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    state.error = EglErrorText("eglInitialize");
    return state;
  }
  // The display stays initialised for the life of the process: eglTerminate
  // would pull it from under every other context.
  state.display = display;
  return state;
}

// The process-wide EGL display (surfaceless platform), initialised once;
// EGL_NO_DISPLAY when unavailable, with the reason in *error.
EGLDisplay Display(std::string* error = nullptr) {
  // The static runs OpenDisplay once, even with several threads arriving together. A failure is
  // remembered too: later calls return the same error text without trying again.
  static const DisplayState state = OpenDisplay();
  if (state.display == EGL_NO_DISPLAY && error) *error = state.error;
  return state.display;
}

}  // namespace

void* CurrentContext() { return eglGetCurrentContext(); }

}  // namespace detail

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  std::string reason;
  auto fail = [&](std::string text) -> std::unique_ptr<GlContext> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  EGLDisplay display = detail::Display(&reason);
  if (display == EGL_NO_DISPLAY) return fail(reason);
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(detail::EglErrorText("eglBindAPI(EGL_OPENGL_API)"));
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               1,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // No config is needed because the context is never bound to a surface. EGL_NO_CONTEXT as the
  // third argument means it shares no objects with other contexts.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return fail(detail::EglErrorText("eglCreateContext(OpenGL 4.1 core)"));
  // From here on `result` owns the context, so a failing MakeCurrent below destroys it on return.
  std::unique_ptr<GlContext> result(new GlContext());
  result->context_ = context;
  if (!result->MakeCurrent()) return fail(detail::EglErrorText("eglMakeCurrent"));
  // glGetString needs a current context, hence the order after MakeCurrent. The null check matters
  // because std::string must not be built from a null pointer.
  auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  result->version_ = text(GL_VERSION);
  result->renderer_ = text(GL_RENDERER);
  return result;
}

GlContext::~GlContext() {
  EGLDisplay display = detail::Display();
  if (display == EGL_NO_DISPLAY || !context_) return;
  // EGL puts off destroying a context while it is current, so it is unbound first. IsCurrent sees
  // the calling thread only.
  if (IsCurrent()) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context_);
}

bool GlContext::MakeCurrent() {
  EGLDisplay display = detail::Display();
  return display != EGL_NO_DISPLAY &&
         eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

// Without the null check, an object with no context would count as current whenever the thread has
// none.
bool GlContext::IsCurrent() const { return context_ && eglGetCurrentContext() == context_; }

// Releases whichever context this thread has current, even one that belongs to another object.
void GlContext::ReleaseCurrent() {
  EGLDisplay display = detail::Display();
  if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GlContext::AnyCurrent() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

}  // namespace qelhost
