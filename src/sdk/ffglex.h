// Helper layer of the SDK: shader objects with a shared program cache, render
// targets, scoped bindings that undo themselves, and the screen quad.
#pragma once

#include <string>
#include <unordered_map>

#include "sdk/gl.h"

namespace ffglex {

// How Compile waits for the driver.
enum class CompileMode {
  kNow,           // compile and link before returning
  kInBackground,  // only start them; FinishCompile completes the program later
};

// Whether the current context's driver advertises compiling in the
// background (GL_KHR_parallel_shader_compile or its ARB twin).
bool ParallelShaderCompile();

// True when a program of these sources is linked in the current context
// (another shader object holds it): compiling them again only shares it.
bool ProgramLinked(const std::string& vertexSource, const std::string& fragmentSource);

// A linked vertex + fragment program. Identical sources compiled in the same
// GL context share one program object (reference counted, guarded by a mutex).
class FFGLShader {
 public:
  FFGLShader() = default;
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;
  ~FFGLShader() = default;  // GL objects are freed by FreeGLResources only

  // Compiles and links; errors are reported with the driver's log after
  // "Vertex Shader error: " or "Fragment Shader error: ". Fails if already compiled.
  // With CompileMode::kInBackground (meant for drivers with
  // ParallelShaderCompile) the sources are handed to the driver and the
  // call returns; the program is ready once FinishCompile says so.
  bool Compile(const std::string& vertexSource, const std::string& fragmentSource,
               CompileMode mode = CompileMode::kNow);
  // A started compile: without `wait`, false while the driver is still at
  // it (GL_COMPLETION_STATUS_KHR); otherwise it completes the program as
  // Compile does, errors reported, and answers true (IsReady tells the result).
  bool FinishCompile(bool wait);
  bool CompilePending() const { return pending_ != 0; }
  GLuint PendingGLID() const { return pending_; }
  void FreeGLResources();
  bool IsReady() const { return program_ != 0; }
  GLuint GetGLID() const { return program_; }

  GLint Location(const char* name);
  void Set(const char* name, float value);
  void Set(const char* name, float x, float y);
  void Set(const char* name, float x, float y, float z, float w);
  void SetInt(const char* name, int value);
  void SetBool(const char* name, bool value) { SetInt(name, value ? 1 : 0); }

 private:
  GLuint program_ = 0;
  GLuint pending_ = 0;  // program object of a compile started in the background
  void* context_ = nullptr;
  std::string key_;
  std::unordered_map<std::string, GLint> locations_;
};

// One framebuffer with one colour texture: bilinear filtering, clamp to edge.
class RenderTarget {
 public:
  RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  RenderTarget(RenderTarget&& other) noexcept { *this = std::move(other); }
  RenderTarget& operator=(RenderTarget&& other) noexcept;

  // Allocates width x height of internalFormat (GL_RGBA8 stores bytes, other
  // formats float data), cleared to zero. Fails, unchanged, when already
  // initialised or a size is beyond GL_MAX_TEXTURE_SIZE (without a GL
  // error); an incomplete framebuffer is released and fails.
  bool Initialise(GLsizei width, GLsizei height, GLenum internalFormat);
  void Release();

  bool Exists() const { return fbo_ != 0; }
  GLuint GetFBO() const { return fbo_; }
  GLuint GetTexture() const { return texture_; }
  GLsizei GetWidth() const { return width_; }
  GLsizei GetHeight() const { return height_; }
  GLenum GetInternalFormat() const { return format_; }

 private:
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  GLsizei width_ = 0;
  GLsizei height_ = 0;
  GLenum format_ = 0;
};

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo);
  ~ScopedFBOBinding();
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  GLint previousDraw_ = 0;
  GLint previousRead_ = 0;
};

// Makes a texture unit active; unit 0 is active again at scope end.
class ScopedSamplerActivation {
 public:
  explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

// Binds a 2D texture on the active unit; unbinds it at scope end.
class Scoped2DTextureBinding {
 public:
  explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
  ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

// Uses a program; no program is in use at scope end.
class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// The bindings a host may have left in force when it makes a call that is
// not a frame (instantiation, de-instantiation), put back as found at scope
// end: draw and read framebuffers, viewport, program, vertex array, array
// buffer, active unit and the 2D texture on each of the first kUnits units.
class ScopedHostBindings {
 public:
  static constexpr int kUnits = 16;
  ScopedHostBindings();
  ~ScopedHostBindings();
  ScopedHostBindings(const ScopedHostBindings&) = delete;
  ScopedHostBindings& operator=(const ScopedHostBindings&) = delete;

 private:
  GLint drawFramebuffer_ = 0, readFramebuffer_ = 0, program_ = 0, vertexArray_ = 0, arrayBuffer_ = 0;
  GLint activeTexture_ = GL_TEXTURE0;
  GLint viewport_[4] = {0, 0, 0, 0};
  GLint textures_[kUnits] = {};
  int units_ = 0;
};

// Two triangles over the viewport: position at attribute 0, texture
// coordinate (0..1) at attribute 1, in a vertex array of its own.
class FFGLScreenQuad {
 public:
  bool Initialise();
  void Draw() const;
  void Release();
  bool IsReady() const { return vao_ != 0; }

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

}  // namespace ffglex
