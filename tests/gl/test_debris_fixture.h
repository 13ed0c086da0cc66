// Shared fixture of the debris GL tests: a headless GL context, a debris
// system driven directly, float field textures a test paints, the state rows
// written and read piece by piece, a small float "host" framebuffer for the
// draw pass, and a CPU bilinear sampler that matches GL's (texel centres at
// (i + 0.5) / size, clamp to edge) for the references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debris/debris_material.h"
#include "debris/debris_system.h"
#include "qelhost/gl_context.h"
#include "sdk/ffglex.h"
#include "sdk/gl.h"
#include "sdk/gl_loader.h"

namespace debristest {

using Vec4 = std::array<float, 4>;
using fxdebris::kPieceCount;

// An RGBA float picture, row 0 at the bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<Vec4> texels;

  Image() = default;
  Image(int w, int h, Vec4 fill = {0, 0, 0, 0})
      : width(w), height(h), texels(static_cast<std::size_t>(w * h), fill) {}
  Vec4& At(int x, int y) { return texels[static_cast<std::size_t>(y * width + x)]; }
  const Vec4& At(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }

  // Texel (x, y) = f(u, v) at the texel's centre.
  static Image FromUV(int w, int h, const std::function<Vec4(float, float)>& f) {
    Image image(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image.At(x, y) = f((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                           (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
    return image;
  }
};

// GL_LINEAR with GL_CLAMP_TO_EDGE at (u, v).
inline Vec4 Bilinear(const Image& image, float u, float v) {
  const float fx = u * static_cast<float>(image.width) - 0.5f;
  const float fy = v * static_cast<float>(image.height) - 0.5f;
  const float x0f = std::floor(fx), y0f = std::floor(fy);
  const float tx = fx - x0f, ty = fy - y0f;
  auto cx = [&](int x) { return std::clamp(x, 0, image.width - 1); };
  auto cy = [&](int y) { return std::clamp(y, 0, image.height - 1); };
  const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  const Vec4& a = image.At(cx(x0), cy(y0));
  const Vec4& b = image.At(cx(x0 + 1), cy(y0));
  const Vec4& c = image.At(cx(x0), cy(y0 + 1));
  const Vec4& d = image.At(cx(x0 + 1), cy(y0 + 1));
  Vec4 out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float bottom = a[i] + (b[i] - a[i]) * tx;
    const float top = c[i] + (d[i] - c[i]) * tx;
    out[i] = bottom + (top - bottom) * ty;
  }
  return out;
}

inline float Fract(float x) { return x - std::floor(x); }

// The debris system's hash, in single precision as the GPU evaluates it.
inline float H21(float x, float y) {
  float px = Fract(x * 123.34f), py = Fract(y * 456.21f);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  return Fract(px * py);
}

inline float Smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// One piece: its texel of the four state rows.
struct Piece {
  Vec4 row[4]{};
  // Named fields of the rows.
  float& x() { return row[0][0]; }
  float& y() { return row[0][1]; }
  float& vx() { return row[0][2]; }
  float& vy() { return row[0][3]; }
  float& life() { return row[1][0]; }
  float& grav() { return row[1][1]; }
  float& ang() { return row[1][2]; }
  float& spin() { return row[1][3]; }
  float& size() { return row[2][0]; }
  float& sd() { return row[2][1]; }
  float& spawned() { return row[2][2]; }
  float& lifeS() { return row[2][3]; }
  float& z() { return row[3][0]; }
  float& vz() { return row[3][1]; }
  float& tilt() { return row[3][2]; }
  float& tspd() { return row[3][3]; }
};
using Pieces = std::vector<Piece>;  // always kPieceCount long

// A living piece at (x, y) with velocity (vx, vy), facing the camera.
inline Piece Living(float x, float y, float vx, float vy, float life = 0.8f, float grav = 4.9f,
                    float size = 0.02f) {
  Piece p;
  p.x() = x;
  p.y() = y;
  p.vx() = vx;
  p.vy() = vy;
  p.life() = life;
  p.grav() = grav;
  p.size() = size;
  p.sd() = 12.5f;
  p.lifeS() = 1.0f;
  return p;
}

class DebrisGLTest : public ::testing::Test {
 protected:
  static constexpr int kHostWidth = 64;
  static constexpr int kHostHeight = 36;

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
    ASSERT_TRUE(host_.Initialise(kHostWidth, kHostHeight, GL_RGBA32F));
    glBindFramebuffer(GL_FRAMEBUFFER, host_.GetFBO());
    glViewport(0, 0, kHostWidth, kHostHeight);
  }

  void TearDown() override {
    debris_.Release();
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
    // Every pass must leave the host's state as it found it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint value = -1, viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kHostWidth);
    EXPECT_EQ(viewport[3], kHostHeight);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), host_.GetFBO());
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    for (GLenum unit = 0; unit < 8; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
      EXPECT_EQ(value, 0) << "texture left bound on unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    host_.Release();
  }

  // Programs and state at w x h (the effect render size: aspect = w / h).
  void Prepare(int width = kHostWidth, int height = kHostHeight) {
    ASSERT_TRUE(debris_.EnsurePrograms());
    ASSERT_TRUE(debris_.EnsureState(width, height));
  }

  // A float texture holding `image` (linear, clamp to edge); deleted after the test.
  GLuint Texture(const Image& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, image.width, image.height, 0, GL_RGBA, GL_FLOAT,
                 image.texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    textures_.push_back(texture);
    return texture;
  }

  static Image ReadTarget(const ffglex::RenderTarget& target) {
    Image image(target.GetWidth(), target.GetHeight());
    ffglex::ScopedFBOBinding bind(target.GetFBO());
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.texels.data());
    return image;
  }

  void WriteRows(int copy, const Pieces& pieces) {
    for (int stage = 0; stage < 4; ++stage) {
      std::vector<Vec4> texels(kPieceCount);
      for (int i = 0; i < kPieceCount; ++i)
        texels[static_cast<std::size_t>(i)] = pieces[static_cast<std::size_t>(i)].row[stage];
      ffglex::Scoped2DTextureBinding bind(debris_.Row(stage, copy).GetTexture());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPieceCount, 1, GL_RGBA, GL_FLOAT, texels.data());
    }
  }

  Pieces ReadRows(int copy) {
    Pieces pieces(kPieceCount);
    for (int stage = 0; stage < 4; ++stage) {
      const Image row = ReadTarget(debris_.Row(stage, copy));
      for (int i = 0; i < kPieceCount; ++i) pieces[static_cast<std::size_t>(i)].row[stage] = row.At(i, 0);
    }
    return pieces;
  }

  // The current state (the copy the next frame reads).
  Pieces State() { return ReadRows(debris_.Current()); }
  void SetState(const Pieces& pieces) { WriteRows(debris_.Current(), pieces); }

  // One debris frame: physics, atlas, flip and the draw into the host framebuffer.
  void Frame(const fxdebris::SimulationInputs& in) {
    debris_.Simulate(*quad_, in);
    Draw(in.effect, in.dt, in.material);
  }

  void Draw(GLuint effect, float dt, int material) {
    const GLint viewport[4] = {0, 0, kHostWidth, kHostHeight};
    debris_.Draw(*quad_, {effect, dt, material}, viewport);
  }

  Image ReadHost() { return ReadTarget(host_); }

  static inline std::unique_ptr<qelhost::GlContext> context_;
  static inline std::unique_ptr<ffglex::FFGLScreenQuad> quad_;
  fxdebris::DebrisSystem debris_;
  ffglex::RenderTarget host_;
  std::vector<GLuint> textures_;
};

}  // namespace debristest
