// The GL tests of the framework's pipeline passes, on the shared GL
// fixture: programs built from kPassVS and one fragment source, render
// targets that a test fills with float data and reads back, and the CPU
// helpers of the references.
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
#include <initializer_list>
#include <sstream>

#include "gl_fixture.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace passtest {

using gltest::Bilinear;
using gltest::Centre;
using gltest::Image;
using gltest::Vec4;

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

class PassTest : public gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    glViewport(0, 0, 7, 5);  // a "host" viewport every test must leave as it found it
  }

  void TearDown() override {
    ReleaseResources();
    ExpectStateRestored(7, 5, 0, 3);
  }

  // kPassVS with the given fragment source; released after the test.
  ffglex::FFGLShader& Program(const char* fragmentSource) { return GLTest::Program(kPassVS, fragmentSource); }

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
  static Image Read(const ffglex::RenderTarget& target) { return gltest::Read(target); }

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
};

}  // namespace passtest
