// The debris GL tests on the shared GL fixture: a debris system driven
// directly, float field textures a test paints, the state rows written and
// read piece by piece, and a small float "host" framebuffer for the draw
// pass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "debris/debris_material.h"
#include "debris/debris_system.h"
#include "gl_fixture.h"

namespace debristest {

using fxdebris::kPieceCount;
using gltest::Bilinear;
using gltest::Image;
using gltest::Read;
using gltest::Vec4;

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

class DebrisGLTest : public gltest::GLTest {
 protected:
  static constexpr int kHostWidth = 64;
  static constexpr int kHostHeight = 36;

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(host_.Initialise(kHostWidth, kHostHeight, GL_RGBA32F));
    glBindFramebuffer(GL_FRAMEBUFFER, host_.GetFBO());
    glViewport(0, 0, kHostWidth, kHostHeight);
  }

  void TearDown() override {
    debris_.Release();
    ReleaseResources();
    // Every pass must leave the host's state as it found it.
    ExpectStateRestored(kHostWidth, kHostHeight, host_.GetFBO(), 8);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    host_.Release();
  }

  // Programs and state at w x h (the effect render size: aspect = w / h).
  void Prepare(int width = kHostWidth, int height = kHostHeight) {
    ASSERT_TRUE(debris_.EnsurePrograms());
    ASSERT_TRUE(debris_.EnsureState(width, height));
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
      const Image row = Read(debris_.Row(stage, copy));
      for (int i = 0; i < kPieceCount; ++i) pieces[static_cast<std::size_t>(i)].row[stage] = row.At(i, 0);
    }
    return pieces;
  }

  // Every byte of the current atlas set to `grey`: tiles of a known colour.
  void FillAtlas(std::uint8_t grey) {
    const std::vector<std::uint8_t> bytes(fxdebris::kAtlasWidth * fxdebris::kAtlasHeight * 4, grey);
    ffglex::Scoped2DTextureBinding bind(debris_.Atlas(debris_.Current()).GetTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fxdebris::kAtlasWidth, fxdebris::kAtlasHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, bytes.data());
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

  Image ReadHost() { return Read(host_); }

  // Draws one frame of the given state (as if the physics had just written
  // it) with the atlas row of `material` (0: Fragment) and reads it back.
  Image DrawState(const Pieces& pieces, GLuint effect, int material = 0) {
    WriteRows(debris_.Current() ^ 1, pieces);
    Draw(effect, 1.0f / 60, material);
    return ReadHost();
  }

  fxdebris::DebrisSystem debris_;
  ffglex::RenderTarget host_;
};

}  // namespace debristest
