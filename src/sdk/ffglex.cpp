#include "sdk/ffglex.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "sdk/process_wide.h"
#include "sdk/program_binaries.h"

namespace ffglex {
namespace {

struct CachedProgram {
  GLuint program = 0;
  int holders = 0;
};

// Linked programs shared per GL context and identical sources. Process-wide:
// it outlives the library's statics while a program is still held, so that a
// host cleaning up at exit can still release its instances' programs.
struct ProgramCache {
  std::mutex mutex;
  std::map<std::pair<void*, std::string>, CachedProgram> programs;
};

bool NoPrograms(const ProgramCache& cache) { return cache.programs.empty(); }
constinit ProcessWide<ProgramCache> gCache(NoPrograms);
const ProcessWide<ProgramCache>::EndOfStatics gCacheEnd(gCache);

void ReportCompileError(const char* stage, const std::string& log) {
  std::string message = std::string(stage) + " Shader error: " + log;
  if (message.empty() || message.back() != '\n') message += '\n';
  platform::DebugOutput(message.c_str());
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
}

// The driver's log of a shader or program object.
template <typename GetParam, typename GetLog>
std::string InfoLog(GLuint object, GetParam getParam, GetLog getLog) {
  GLint length = 0;
  getParam(object, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1), '\0');
  getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
  return log.data();
}

// FX_SHADER_DUMP=<folder>: every source handed to the driver is also written
// to that folder, one file per distinct text named by its hash, ".vert" or
// ".frag" after the stage, so that an offline compiler can check exactly
// what the plugin compiles (scripts/check-shaders.sh). Off unless set.
void DumpSource(GLenum type, const std::string& source) {
  const std::optional<std::string> folder = platform::GetEnv("FX_SHADER_DUMP");
  if (!folder || folder->empty()) return;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : source) hash = (hash ^ c) * 1099511628211ull;
  char name[40];
  std::snprintf(name, sizeof name, "%016llx.%s", static_cast<unsigned long long>(hash),
                type == GL_VERTEX_SHADER ? "vert" : "frag");
  const std::string path = *folder + platform::kPathSeparator + name;
  if (!platform::PathExists(path)) platform::AppendToFile(path, source);
}

// Hands both sources to the driver and starts the link without asking for
// any result, so that a driver with a background compiler does not wait.
GLuint StartProgram(const std::string& vertexSource, const std::string& fragmentSource) {
  GLuint program = glCreateProgram();
  if (!program) return 0;
  MarkBinaryRetrievable(program);
  for (const auto& [type, source] :
       {std::pair{GL_VERTEX_SHADER, &vertexSource}, std::pair{GL_FRAGMENT_SHADER, &fragmentSource}}) {
    GLuint shader = glCreateShader(type);
    if (!shader) continue;  // the link then fails and says so
    const char* text = source->c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);  // flagged; freed with the program
  }
  glLinkProgram(program);
  return program;
}

// The result of a started program: its shaders' and its own status, with
// the driver's log reported on failure (the program is deleted then).
GLuint CompleteProgram(GLuint program) {
  GLuint shaders[2] = {0, 0};
  GLsizei count = 0;
  glGetAttachedShaders(program, 2, &count, shaders);
  // The vertex stage is reported first, whatever order the driver lists them in.
  for (const GLint stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    for (GLsizei i = 0; i < count; ++i) {
      GLint ok = GL_FALSE, type = 0;
      glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
      if (type != stage) continue;
      glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &ok);
      if (ok == GL_TRUE) continue;
      ReportCompileError(stage == GL_VERTEX_SHADER ? "Vertex" : "Fragment",
                         InfoLog(shaders[i], glGetShaderiv, glGetShaderInfoLog));
      glDeleteProgram(program);
      return 0;
    }
  }
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    ReportCompileError("Fragment", InfoLog(program, glGetProgramiv, glGetProgramInfoLog));
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Both stages compiled and linked now, with the driver's log on failure;
// the binary is kept (program_binaries.h).
GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource) {
  const GLuint started = StartProgram(vertexSource, fragmentSource);
  const GLuint program = started ? CompleteProgram(started) : 0;
  if (program) KeepProgramBinary(program, vertexSource, fragmentSource);
  return program;
}

constexpr GLenum kCompletionStatus = 0x91B1;  // GL_COMPLETION_STATUS_KHR (= _ARB)

// The cache's key of a program: both sources.
std::string CacheKey(const std::string& vertexSource, const std::string& fragmentSource) {
  std::string key;
  key.reserve(vertexSource.size() + fragmentSource.size() + 1);
  key.append(vertexSource).push_back('\0');
  key.append(fragmentSource);
  return key;
}

}  // namespace

bool ParallelShaderCompile() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && (std::strcmp(name, "GL_KHR_parallel_shader_compile") == 0 ||
                 std::strcmp(name, "GL_ARB_parallel_shader_compile") == 0))
      return true;
  }
  return false;
}

bool ProgramLinked(const std::string& vertexSource, const std::string& fragmentSource) {
  ProgramCache* cache = gCache.Find();
  if (!cache) return false;
  std::lock_guard<std::mutex> lock(cache->mutex);
  return cache->programs.count({platform::CurrentGLContextKey(), CacheKey(vertexSource, fragmentSource)}) > 0;
}

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource, CompileMode mode) {
  if (program_ != 0 || pending_ != 0) return false;
  void* context = platform::CurrentGLContextKey();
  std::string key = CacheKey(vertexSource, fragmentSource);

  ProgramCache& cache = gCache.Get();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.programs.find({context, key});
  if (found != cache.programs.end()) {
    ++found->second.holders;
    program_ = found->second.program;
  } else {
    DumpSource(GL_VERTEX_SHADER, vertexSource);
    DumpSource(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = LoadProgramBinary(vertexSource, fragmentSource);  // linked before: no compile at all
    if (!program && mode == CompileMode::kInBackground) {
      pending_ = StartProgram(vertexSource, fragmentSource);
      if (!pending_) return false;
      context_ = context;
      key_ = std::move(key);
      return true;
    }
    if (!program) program = LinkProgram(vertexSource, fragmentSource);
    if (!program) return false;
    cache.programs[{context, key}] = CachedProgram{program, 1};
    program_ = program;
  }
  context_ = context;
  key_ = std::move(key);
  locations_.clear();
  return true;
}

bool FFGLShader::FinishCompile(bool wait) {
  if (pending_ == 0) return true;
  if (!wait) {
    GLint done = GL_TRUE;
    glGetProgramiv(pending_, kCompletionStatus, &done);
    if (done != GL_TRUE) return false;
  }
  const GLuint program = CompleteProgram(pending_);
  pending_ = 0;
  if (!program) {
    context_ = nullptr;
    key_.clear();
    return true;
  }
  const std::size_t split = key_.find('\0');
  KeepProgramBinary(program, key_.substr(0, split), key_.substr(split + 1));
  ProgramCache& cache = gCache.Get();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto found = cache.programs.find({context_, key_});
  if (found != cache.programs.end()) {
    // Linked meanwhile by another shader object of this context: share that one.
    glDeleteProgram(program);
    ++found->second.holders;
    program_ = found->second.program;
  } else {
    cache.programs[{context_, key_}] = CachedProgram{program, 1};
    program_ = program;
  }
  locations_.clear();
  return true;
}

void FFGLShader::FreeGLResources() {
  if (pending_ != 0) {
    glDeleteProgram(pending_);
    pending_ = 0;
  }
  if (ProgramCache* cache = program_ != 0 ? gCache.Find() : nullptr) {
    {
      std::lock_guard<std::mutex> lock(cache->mutex);
      auto found = cache->programs.find({context_, key_});
      if (found != cache->programs.end() && --found->second.holders <= 0) {
        glDeleteProgram(found->second.program);
        cache->programs.erase(found);
      }
    }
    gCache.FreeIfUnused();
  }
  program_ = 0;
  context_ = nullptr;
  key_.clear();
  locations_.clear();
}

GLint FFGLShader::Location(const char* name) {
  if (program_ == 0) return -1;
  auto found = locations_.find(name);
  if (found != locations_.end()) return found->second;
  GLint location = glGetUniformLocation(program_, name);
  locations_.emplace(name, location);
  return location;
}

void FFGLShader::Set(const char* name, float value) {
  GLint location = Location(name);
  if (location >= 0) glUniform1f(location, value);
}

void FFGLShader::Set(const char* name, float x, float y) {
  GLint location = Location(name);
  if (location >= 0) glUniform2f(location, x, y);
}

void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
  GLint location = Location(name);
  if (location >= 0) glUniform4f(location, x, y, z, w);
}

void FFGLShader::SetInt(const char* name, int value) {
  GLint location = Location(name);
  if (location >= 0) glUniform1i(location, value);
}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  std::swap(fbo_, other.fbo_);
  std::swap(texture_, other.texture_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(format_, other.format_);
  return *this;
}

bool RenderTarget::Initialise(GLsizei width, GLsizei height, GLenum internalFormat) {
  if (fbo_ != 0 || width <= 0 || height <= 0) return false;
  // Beyond the driver's limit the allocation would fail with an error left
  // pending for the host; it fails here instead, as a result.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width > maxSize || height > maxSize) return false;
  const bool bytes = internalFormat == GL_RGBA8;
  glGenTextures(1, &texture_);
  {
    Scoped2DTextureBinding texture(texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
                 bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glGenFramebuffers(1, &fbo_);
  width_ = width;
  height_ = height;
  format_ = internalFormat;
  bool complete = false;
  {
    ScopedFBOBinding binding(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
      // Start from transparent black whatever the previous clear colour was.
      GLfloat previousClear[4];
      glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    }
  }
  if (!complete) {
    Release();
    return false;
  }
  return true;
}

void RenderTarget::Release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
  fbo_ = 0;
  texture_ = 0;
  width_ = 0;
  height_ = 0;
  format_ = 0;
}

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

ScopedFBOBinding::~ScopedFBOBinding() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
}

ScopedHostBindings::ScopedHostBindings() {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
  glGetIntegerv(GL_VIEWPORT, viewport_);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
  GLint available = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &available);
  units_ = std::clamp(available, 0, kUnits);
  for (int unit = 0; unit < units_; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[unit]);
  }
  glActiveTexture(static_cast<GLenum>(activeTexture_));
}

ScopedHostBindings::~ScopedHostBindings() {
  // A name the call deleted (none of the host's) would not bind again: only
  // names that are still textures are bound back.
  for (int unit = 0; unit < units_; ++unit) {
    const auto texture = static_cast<GLuint>(textures_[unit]);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture != 0 && glIsTexture(texture) ? texture : 0);
  }
  glActiveTexture(static_cast<GLenum>(activeTexture_));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glUseProgram(static_cast<GLuint>(program_));
  glBindVertexArray(static_cast<GLuint>(vertexArray_));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
}

bool FFGLScreenQuad::Initialise() {
  if (vao_ != 0) return true;
  // x, y, u, v for two triangles covering clip space.
  static const GLfloat kVertices[] = {
      -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f,
      -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f,  1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f,
  };
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  if (!vao_ || !vbo_) {
    Release();
    return false;
  }
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat),
                        reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void FFGLScreenQuad::Draw() const {
  if (!vao_) return;
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}

void FFGLScreenQuad::Release() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  vbo_ = 0;
  vao_ = 0;
}

}  // namespace ffglex
