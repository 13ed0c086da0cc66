/*
 * Fills GLEW's function pointers for the current GL context and answers whether the listed ones
 * were found. LoadGLEntryPointsOnce hands LoadWithGlew to a static loader, and LoadWithGlew ends
 * with the pointer check that decides the result.
 */
#include "sdk/gl_loader.h"

#include "sdk/gl.h"

namespace ffglex {
namespace {

bool RequiredEntryPointsPresent() {
  // GLEW defines these names as macros for function pointers, which stay null when the driver
  // offers no such function, so each can be tested before a call through it would crash. GL 1.1
  // functions such as glBindTexture are linked directly and need no entry. Code that starts using
  // a newer GL function should add it here.
  const void* const required[] = {
      reinterpret_cast<const void*>(glCreateShader),        reinterpret_cast<const void*>(glShaderSource),
      reinterpret_cast<const void*>(glCompileShader),       reinterpret_cast<const void*>(glGetShaderiv),
      reinterpret_cast<const void*>(glGetShaderInfoLog),    reinterpret_cast<const void*>(glDeleteShader),
      reinterpret_cast<const void*>(glCreateProgram),       reinterpret_cast<const void*>(glAttachShader),
      reinterpret_cast<const void*>(glLinkProgram),         reinterpret_cast<const void*>(glGetProgramiv),
      reinterpret_cast<const void*>(glGetProgramInfoLog),   reinterpret_cast<const void*>(glUseProgram),
      reinterpret_cast<const void*>(glDeleteProgram),       reinterpret_cast<const void*>(glGetUniformLocation),
      reinterpret_cast<const void*>(glUniform1f),           reinterpret_cast<const void*>(glUniform2f),
      reinterpret_cast<const void*>(glUniform4f),           reinterpret_cast<const void*>(glUniform1i),
      reinterpret_cast<const void*>(glUniform4fv),          reinterpret_cast<const void*>(glActiveTexture),
      reinterpret_cast<const void*>(glGenFramebuffers),     reinterpret_cast<const void*>(glBindFramebuffer),
      reinterpret_cast<const void*>(glFramebufferTexture2D), reinterpret_cast<const void*>(glCheckFramebufferStatus),
      reinterpret_cast<const void*>(glDeleteFramebuffers),  reinterpret_cast<const void*>(glGenVertexArrays),
      reinterpret_cast<const void*>(glBindVertexArray),     reinterpret_cast<const void*>(glDeleteVertexArrays),
      reinterpret_cast<const void*>(glGenBuffers),          reinterpret_cast<const void*>(glBindBuffer),
      reinterpret_cast<const void*>(glBufferData),          reinterpret_cast<const void*>(glDeleteBuffers),
      reinterpret_cast<const void*>(glVertexAttribPointer), reinterpret_cast<const void*>(glEnableVertexAttribArray),
      reinterpret_cast<const void*>(glFenceSync),           reinterpret_cast<const void*>(glClientWaitSync),
      reinterpret_cast<const void*>(glDeleteSync),          reinterpret_cast<const void*>(glMapBufferRange),
      reinterpret_cast<const void*>(glUnmapBuffer),         reinterpret_cast<const void*>(glGenQueries),
      reinterpret_cast<const void*>(glDeleteQueries),       reinterpret_cast<const void*>(glBeginQuery),
      reinterpret_cast<const void*>(glEndQuery),            reinterpret_cast<const void*>(glQueryCounter),
      reinterpret_cast<const void*>(glGetQueryObjectiv),    reinterpret_cast<const void*>(glGetQueryObjectui64v),
      reinterpret_cast<const void*>(glDrawBuffers),
  };
  for (const void* entry : required) {
    if (!entry) return false;
  }
  return true;
}

// Needs a current GL context, since glewInit queries it. The error loop stops after 16 reads
// because glGetError may keep returning an error when no context is current, which would otherwise
// never end.
bool LoadWithGlew() {
  glewExperimental = GL_TRUE;  // core profiles: load every entry point, not only advertised extensions
  (void)glewInit();
  // glewInit leaves an error behind on some drivers while probing extensions.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  // The return value of glewInit is dropped, so only the pointers count: an error from GLEW with
  // every listed pointer set is still a success, and one null pointer is a failure.
  return RequiredEntryPointsPresent();
}

}  // namespace

bool LoadGLEntryPointsOnce() {
  // A function-local static is built on the first call, and C++ makes that construction
  // thread-safe; later calls reuse the same loader.
  static OnceLoader loader(LoadWithGlew);
  return loader.Ensure();
}

}  // namespace ffglex
