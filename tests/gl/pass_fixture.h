// Shared fixture for the GL tests of the framework's pipeline passes: a
// headless GL 4.1 context, the screen quad, programs built from kPassVS and
// one fragment source, render targets that a test fills with float data and
// reads back, and a CPU bilinear sampler that matches GL's (texel centres at
// (i + 0.5) / size, clamp to edge) for the references.
//
// Passes are drawn with fxpipe::RunPass, exactly as the frame driver draws
// them. After every test the fixture checks that no GL error was raised and
// that the bindings a pass makes were undone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glsl/kPassVS.h"
#include "pipeline/pass.h"
#include "qelhost/gl_context.h"
#include "sdk/ffglex.h"
#include "sdk/gl.h"
#include "sdk/gl_loader.h"

namespace passtest {

using Vec4 = std::array<float, 4>;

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
};

// Centre of texel (x, y) of a w x h target in uv: where the fragment is shaded.
inline float Centre(int i, int size) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(size); }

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

inline double Smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

inline double Mix(double a, double b, double t) { return a + (b - a) * t; }

inline double Luma(double r, double g, double b) { return r * 0.299 + g * 0.587 + b * 0.114; }

// A repeatable value in [0, 1) for (seed, x, y, channel).
inline float Hash01(std::uint32_t seed, int x, int y, int channel = 0) {
  std::uint32_t h = seed * 0x9E3779B9u ^ static_cast<std::uint32_t>(x) * 0x85EBCA6Bu ^
                    static_cast<std::uint32_t>(y) * 0xC2B2AE35u ^
                    static_cast<std::uint32_t>(channel) * 0x27D4EB2Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

// Every texel of got within abs + rel * |want| of want, channel by channel
// (NaN is never near). Reports the number of misses and the first few.
inline ::testing::AssertionResult ImagesNear(const Image& got, const Image& want, float abs, float rel,
                                             std::array<bool, 4> channels = {true, true, true, true}) {
  if (got.width != want.width || got.height != want.height)
    return ::testing::AssertionFailure()
           << "size " << got.width << "x" << got.height << " vs " << want.width << "x" << want.height;
  int misses = 0;
  std::ostringstream report;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      for (std::size_t c = 0; c < 4; ++c) {
        if (!channels[c]) continue;
        const float g = got.At(x, y)[c], w = want.At(x, y)[c];
        if (std::fabs(g - w) <= abs + rel * std::fabs(w)) continue;
        if (misses++ < 6)
          report << "\n  (" << x << ", " << y << ")."
                 << "rgba"[c] << ": got " << g << ", want " << w;
      }
  if (misses == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << misses << " channel values differ:" << report.str();
}

class PassTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    context_ = qelhost::GlContext::Create(&error);
    ASSERT_TRUE(context_) << error;
    ASSERT_TRUE(ffglex::LoadGLEntryPointsOnce());
    quad_ = std::make_unique<ffglex::FFGLScreenQuad>();
    ASSERT_TRUE(quad_->Initialise());
  }

  static void TearDownTestSuite() {
    if (quad_) quad_->Release();
    quad_.reset();
    context_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(context_ && quad_) << "no GL context";
    glViewport(0, 0, 7, 5);  // a "host" viewport every test must leave as it found it
  }

  void TearDown() override {
    for (auto& program : programs_) program->FreeGLResources();
    for (auto& target : targets_) target->Release();
    programs_.clear();
    targets_.clear();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint value = -1, viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 7);
    EXPECT_EQ(viewport[3], 5);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    for (GLenum unit = 0; unit < 3; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
      EXPECT_EQ(value, 0) << "texture left bound on unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
  }

  // kPassVS with the given fragment source; released after the test.
  ffglex::FFGLShader& Program(const char* fragmentSource) {
    programs_.push_back(std::make_unique<ffglex::FFGLShader>());
    EXPECT_TRUE(programs_.back()->Compile(kPassVS, fragmentSource));
    return *programs_.back();
  }

  // A render target (bilinear, clamp to edge), released after the test.
  ffglex::RenderTarget& Target(int width, int height, GLenum format = GL_RGBA16F) {
    targets_.push_back(std::make_unique<ffglex::RenderTarget>());
    EXPECT_TRUE(targets_.back()->Initialise(width, height, format));
    return *targets_.back();
  }

  // A target holding `image`; returns it with the values as stored (rounded
  // to half floats or to bytes), which is what the passes will read.
  ffglex::RenderTarget& TargetWith(const Image& image, Image* stored, GLenum format = GL_RGBA16F) {
    ffglex::RenderTarget& target = Target(image.width, image.height, format);
    {
      ffglex::Scoped2DTextureBinding bind(target.GetTexture());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                      image.texels.data());
    }
    if (stored) *stored = Read(target);
    return target;
  }

  // One pass into a framebuffer of width x height that is not a single target.
  static void RunInto(GLuint fbo, int width, int height, ffglex::FFGLShader& program,
                      std::initializer_list<fxpipe::PassTexture> textures,
                      const fxpipe::PassUniforms& uniforms = {}) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_TRUE(fxpipe::RunPassInto(fbo, width, height, program, *quad_, textures, uniforms));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }

  // Read and Run are public so that helpers outside a test body can use them.
 public:
  static Image Read(const ffglex::RenderTarget& target) {
    Image image(target.GetWidth(), target.GetHeight());
    ffglex::ScopedFBOBinding bind(target.GetFBO());
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.texels.data());
    return image;
  }

  // One pass into target as the frame driver draws it; the "host" viewport
  // is restored afterwards, as the driver does after each group of passes.
  static void Run(const ffglex::RenderTarget& target, ffglex::FFGLShader& program,
                  std::initializer_list<fxpipe::PassTexture> textures,
                  const fxpipe::PassUniforms& uniforms = {}) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_TRUE(fxpipe::RunPass(target, program, *quad_, textures, uniforms));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }

 private:
  static inline std::unique_ptr<qelhost::GlContext> context_;
  static inline std::unique_ptr<ffglex::FFGLScreenQuad> quad_;
  std::vector<std::unique_ptr<ffglex::FFGLShader>> programs_;
  std::vector<std::unique_ptr<ffglex::RenderTarget>> targets_;
};

}  // namespace passtest
