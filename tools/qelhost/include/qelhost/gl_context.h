// A headless OpenGL 4.1 core context, drawn into through FBOs only.
//  - Linux: EGL on Mesa's surfaceless platform, no window and no default
//    framebuffer.
//  - Windows: WGL on a hidden window of its own (pixel format set once, never
//    shown), created with wglCreateContextAttribsARB.
// Several contexts may exist at once; each is current on at most one thread.
// On Windows a context is destroyed on the thread that created it (the
// window belongs to that thread).
#pragma once

#include <memory>
#include <string>

namespace qelhost {

class GlContext {
 public:
  // Creates a new 4.1 core-profile context and makes it current on the
  // calling thread. Null on failure, with the reason in *error.
  static std::unique_ptr<GlContext> Create(std::string* error = nullptr);

  // Releases the context (made not current first if it is current here).
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool MakeCurrent();
  bool IsCurrent() const;
  // Leaves the calling thread with no current context.
  static void ReleaseCurrent();
  // True when any context is current on the calling thread.
  static bool AnyCurrent();
  // What eglGetCurrentContext (Linux) or wglGetCurrentContext (Windows)
  // returns while this context is current.
  void* NativeHandle() const { return context_; }

  // GL_VERSION and GL_RENDERER of this context (read while it was current).
  const std::string& Version() const { return version_; }
  const std::string& Renderer() const { return renderer_; }

 private:
  GlContext() = default;
  void* context_ = nullptr;  // EGLContext or HGLRC
  void* window_ = nullptr;   // Windows: the hidden window (HWND) and its device context (HDC)
  void* deviceContext_ = nullptr;
  std::string version_;
  std::string renderer_;
};

}  // namespace qelhost
