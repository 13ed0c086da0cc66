// The fixture every GL test builds on: a headless GL 4.1 core context (EGL
// surfaceless on llvmpipe) with the entry points loaded, the screen quad,
// programs compiled from source, render targets and float textures released
// after the test, whole-target read-back, and a CPU bilinear sampler that
// matches GL's (texel centres at (i + 0.5) / size, clamp to edge) for the
// references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelhost/gl_context.h"
#include "sdk/ffglex.h"
#include "sdk/gl.h"
#include "sdk/gl_loader.h"

namespace gltest {

using Vec4 = std::array<float, 4>;

// Centre of texel i of a target `size` texels across, in uv: where the fragment is shaded.
inline float Centre(int i, int size) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(size); }

// An RGBA float picture, row 0 at the bottom (as GL stores it).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Vec4> texels;

  Image() = default;
  Image(int w, int h, Vec4 fill = {0, 0, 0, 0})
      : width(w), height(h), texels(static_cast<std::size_t>(w * h), fill) {}

  Vec4& At(int x, int y) { return texels[static_cast<std::size_t>(y * width + x)]; }
  const Vec4& At(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }

  // Texel (x, y) = f(x, y).
  static Image Generate(int w, int h, const std::function<Vec4(int, int)>& f) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.At(x, y) = f(x, y);
    return image;
  }

  // Texel (x, y) = f(u, v) at the texel's centre.
  static Image FromUV(int w, int h, const std::function<Vec4(float, float)>& f) {
    return Generate(w, h, [&](int x, int y) { return f(Centre(x, w), Centre(y, h)); });
  }
};

// GL_LINEAR with GL_CLAMP_TO_EDGE at (u, v).
inline Vec4 Bilinear(const Image& image, float u, float v) {
  const float fx = u * static_cast<float>(image.width) - 0.5f;
  const float fy = v * static_cast<float>(image.height) - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  auto clampX = [&](int x) { return std::clamp(x, 0, image.width - 1); };
  auto clampY = [&](int y) { return std::clamp(y, 0, image.height - 1); };
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  const Vec4& a = image.At(clampX(x0), clampY(y0));
  const Vec4& b = image.At(clampX(x0 + 1), clampY(y0));
  const Vec4& c = image.At(clampX(x0), clampY(y0 + 1));
  const Vec4& d = image.At(clampX(x0 + 1), clampY(y0 + 1));
  Vec4 out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float bottom = a[i] + (b[i] - a[i]) * tx;
    const float top = c[i] + (d[i] - c[i]) * tx;
    out[i] = bottom + (top - bottom) * ty;
  }
  return out;
}

// A w x h texture stored as internalFormat from RGBA texels of `type`, with
// `filter` for minification and magnification; clamped to edge, or with
// GL's default wrap (repeat) when clampToEdge is false.
inline GLuint CreateTexture(int w, int h, GLenum internalFormat, GLenum type, const void* texels,
                            GLint filter, bool clampToEdge) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, type, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  if (clampToEdge) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

// The texels of a framebuffer's rectangle, row 0 first.
inline std::vector<Vec4> ReadPixels(GLuint fbo, int x, int y, int w, int h) {
  std::vector<Vec4> texels(static_cast<std::size_t>(w * h));
  ffglex::ScopedFBOBinding bind(fbo);
  glReadPixels(x, y, w, h, GL_RGBA, GL_FLOAT, texels.data());
  return texels;
}

// A whole render target as a picture.
inline Image Read(const ffglex::RenderTarget& target) {
  Image image(target.GetWidth(), target.GetHeight());
  image.texels = ReadPixels(target.GetFBO(), 0, 0, image.width, image.height);
  return image;
}

// Creates the headless context, makes it current and loads the GL entry points.
inline void OpenContext(std::unique_ptr<qelhost::GlContext>& context) {
  std::string error;
  context = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  ASSERT_TRUE(ffglex::LoadGLEntryPointsOnce());
}

// One context and screen quad for each test suite; programs, targets and
// textures made through the fixture are released after each test.
class GLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OpenContext(context_);
    if (::testing::Test::HasFatalFailure()) return;
    quad_ = std::make_unique<ffglex::FFGLScreenQuad>();
    ASSERT_TRUE(quad_->Initialise());
  }

  static void TearDownTestSuite() {
    if (quad_) quad_->Release();
    quad_.reset();
    context_.reset();
  }

  void SetUp() override { ASSERT_TRUE(context_ && quad_) << "no GL context"; }

  void TearDown() override { ReleaseResources(); }

  void ReleaseResources() {
    for (auto& program : programs_) program->FreeGLResources();
    for (auto& target : targets_) target->Release();
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    programs_.clear();
    targets_.clear();
    textures_.clear();
  }

  // A program from source; released after the test.
  ffglex::FFGLShader& Program(const char* vertexSource, const std::string& fragmentSource) {
    programs_.push_back(std::make_unique<ffglex::FFGLShader>());
    EXPECT_TRUE(programs_.back()->Compile(vertexSource, fragmentSource));
    return *programs_.back();
  }

  // A render target (bilinear, clamp to edge), released after the test.
  ffglex::RenderTarget& Target(int width, int height, GLenum format = GL_RGBA16F) {
    targets_.push_back(std::make_unique<ffglex::RenderTarget>());
    EXPECT_TRUE(targets_.back()->Initialise(width, height, format));
    return *targets_.back();
  }

  // A texture made with CreateTexture, deleted after the test.
  GLuint Texture(int w, int h, GLenum internalFormat, GLenum type, const void* texels, GLint filter,
                 bool clampToEdge) {
    textures_.push_back(CreateTexture(w, h, internalFormat, type, texels, filter, clampToEdge));
    return textures_.back();
  }

  // A float texture holding `image` (linear, clamp to edge); deleted after the test.
  GLuint Texture(const Image& image) {
    return Texture(image.width, image.height, GL_RGBA32F, GL_FLOAT, image.texels.data(), GL_LINEAR, true);
  }

  // What a pass must leave as it found it: no GL error, the viewport's size,
  // the draw framebuffer, no program, unit 0 active and nothing bound on the
  // first `units` texture units.
  static void ExpectStateRestored(int viewportWidth, int viewportHeight, GLuint drawFramebuffer,
                                  GLenum units) {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint value = -1, viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], viewportWidth);
    EXPECT_EQ(viewport[3], viewportHeight);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), drawFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    for (GLenum unit = 0; unit < units; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
      EXPECT_EQ(value, 0) << "texture left bound on unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
  }

  static inline std::unique_ptr<qelhost::GlContext> context_;
  static inline std::unique_ptr<ffglex::FFGLScreenQuad> quad_;

 private:
  std::vector<std::unique_ptr<ffglex::FFGLShader>> programs_;
  std::vector<std::unique_ptr<ffglex::RenderTarget>> targets_;
  std::vector<GLuint> textures_;
};

}  // namespace gltest
