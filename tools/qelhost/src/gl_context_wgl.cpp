#include "qelhost/gl_context.h"

#include <cstdio>
#include <string>

#include "gl.h"

#include <GL/wglext.h>

// The Windows backend: WGL on a hidden window per context. The core profile
// needs wglCreateContextAttribsARB, an extension function that wglGetProcAddress
// hands out only while some context is current, so a throw-away legacy
// context is made current on the same window first.
namespace qelhost {
namespace detail {

void* CurrentContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

}  // namespace detail

namespace {

constexpr wchar_t kWindowClass[] = L"QelHostGLWindow";

std::string WinErrorText(const char* what) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%s failed (error %lu)", what,
                static_cast<unsigned long>(GetLastError()));
  return buffer;
}

// Registered once per process; CS_OWNDC gives every window a device context
// of its own that keeps its pixel format.
bool RegisterWindowClass(std::string* error) {
  static const DWORD failure = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) ? DWORD{0} : GetLastError();
  }();
  if (failure != 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "RegisterClassExW failed (error %lu)",
                  static_cast<unsigned long>(failure));
    *error = buffer;
  }
  return failure == 0;
}

bool SetOpenGLPixelFormat(HDC dc, std::string* error) {
  PIXELFORMATDESCRIPTOR wanted{};
  wanted.nSize = sizeof wanted;
  wanted.nVersion = 1;
  wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  wanted.iPixelType = PFD_TYPE_RGBA;
  wanted.cColorBits = 32;
  wanted.cAlphaBits = 8;
  wanted.cDepthBits = 24;
  wanted.cStencilBits = 8;
  wanted.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &wanted);
  if (format == 0) {
    *error = WinErrorText("ChoosePixelFormat");
    return false;
  }
  if (!SetPixelFormat(dc, format, &wanted)) {
    *error = WinErrorText("SetPixelFormat");
    return false;
  }
  return true;
}

// wglCreateContextAttribsARB, looked up under a legacy context on `dc` the
// first time. All contexts of the process come from the same driver, so one
// pointer serves them all.
PFNWGLCREATECONTEXTATTRIBSARBPROC CreateContextAttribs(HDC dc, std::string* error) {
  static PFNWGLCREATECONTEXTATTRIBSARBPROC function = nullptr;
  if (function) return function;
  HGLRC previousContext = wglGetCurrentContext();
  HDC previousDC = wglGetCurrentDC();
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy) {
    *error = WinErrorText("wglCreateContext (legacy context)");
    return nullptr;
  }
  if (wglMakeCurrent(dc, legacy)) {
    function = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  } else {
    *error = WinErrorText("wglMakeCurrent (legacy context)");
  }
  wglMakeCurrent(previousDC, previousContext);
  wglDeleteContext(legacy);
  if (!function && error->empty()) *error = "the driver has no wglCreateContextAttribsARB";
  return function;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  std::string reason;
  auto fail = [&](std::string text) -> std::unique_ptr<GlContext> {
    if (error) *error = std::move(text);
    return nullptr;  // the destructor of `result` releases what was made
  };
  if (!RegisterWindowClass(&reason)) return fail(reason);

  std::unique_ptr<GlContext> result(new GlContext());
  HWND window =
      CreateWindowExW(0, kWindowClass, L"qelhost", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0,
                      0, 64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return fail(WinErrorText("CreateWindowExW"));
  result->window_ = window;
  HDC dc = GetDC(window);
  if (!dc) return fail(WinErrorText("GetDC"));
  result->deviceContext_ = dc;
  if (!SetOpenGLPixelFormat(dc, &reason)) return fail(reason);

  PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = CreateContextAttribs(dc, &reason);
  if (!createContextAttribs) return fail(reason);
  // clang-format off
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
                            WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                            WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                            0};
  // clang-format on
  HGLRC context = createContextAttribs(dc, nullptr, attributes);
  if (!context) return fail(WinErrorText("wglCreateContextAttribsARB(OpenGL 4.1 core)"));
  result->context_ = context;
  if (!result->MakeCurrent()) return fail(WinErrorText("wglMakeCurrent"));
  auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  result->version_ = text(GL_VERSION);
  result->renderer_ = text(GL_RENDERER);
  return result;
}

GlContext::~GlContext() {
  if (context_) {
    if (IsCurrent()) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context_));
  }
  if (deviceContext_) ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(deviceContext_));
  if (window_) DestroyWindow(static_cast<HWND>(window_));
}

bool GlContext::MakeCurrent() {
  return context_ && wglMakeCurrent(static_cast<HDC>(deviceContext_), static_cast<HGLRC>(context_)) == TRUE;
}

bool GlContext::IsCurrent() const {
  return context_ && wglGetCurrentContext() == static_cast<HGLRC>(context_);
}

void GlContext::ReleaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

bool GlContext::AnyCurrent() { return wglGetCurrentContext() != nullptr; }

}  // namespace qelhost
