// The GPU debris system: 96 pieces that break off the effect's picture where
// the performer moves, simulated and drawn entirely on the GPU.
//
// State. Piece i is texel (i, 0) of four 96 x 1 RGBA32F rows (position and
// velocity; life, gravity, angle, spin; size, phase, spawned flag, life
// scale; depth, depth speed, tilt, tilt speed) and owns a 32 x 32 tile of
// the 384 x 256 RGBA8 piece atlas, which holds the square of the effect it
// was cut from. Rows and atlas are kept twice; Current() names the copy with
// the latest state, each frame writes the other copy and then flips.
//
// A frame: Simulate() runs the physics program four times, once per row
// (each pass evaluates the same deterministic update and keeps one row, as
// GL 4.1 offers no cheaper way to write four float outputs per piece into
// separate 1-row textures); Draw() cuts new pieces' tiles into the atlas,
// flips the copies and draws the final picture, effect and pieces, into the
// framebuffer bound by the caller. Cost per frame: four draws of 96
// fragments, one 384 x 256 pass, and one full-screen pass that visits all
// 96 pieces per pixel (far pieces are rejected after four texel fetches).
//
// Life cycle. Nothing exists until EnsurePrograms/EnsureState are first
// called. While the caller does not simulate, the pieces freeze. Release()
// frees every GL object and forgets the size, so the next preparation starts
// from dead pieces; the copy index, clock and frame counter survive it.
#pragma once

#include <cstdint>

#include "debris/debris_material.h"
#include "pipeline/frame_rules.h"
#include "sdk/ffglex.h"

namespace fxdebris {

inline constexpr int kPieceCount = 96;
inline constexpr int kStateRowCount = 4;
inline constexpr int kAtlasWidth = 384;  // 12 x 8 tiles of 32 x 32
inline constexpr int kAtlasHeight = 256;

// Fragment sources of the three programs (all drawn with kPassVS).
struct DebrisSources {
  const char* physics;
  const char* draw;
  const char* atlas;
};
DebrisSources DefaultDebrisSources();

// What one simulation step reads. Textures are GL names.
struct SimulationInputs {
  GLuint effect = 0;       // fxTex: the effect pass output
  GLuint bodyField = 0;    // body field P [current]: rg body velocity in uv/s
  GLuint maskField = 0;    // mask field [current]: r mask, g small blur, b wide blur
  GLuint motionField = 0;  // motion field [current], or the mask field when there is none
  bool useMotion = false;
  float dt = 1.0f / 60.0f;
  float amount = 0.0f;  // Debris
  float inertia = 1.0f;
  float collide = 1.0f;
  float ground = 1.0f;
  int material = 0;  // table row 0..9
};

struct DrawInputs {
  GLuint effect = 0;  // fxTex
  float dt = 1.0f / 60.0f;
  int material = 0;
};

class DebrisSystem {
 public:
  DebrisSystem() = default;
  DebrisSystem(const DebrisSystem&) = delete;
  DebrisSystem& operator=(const DebrisSystem&) = delete;

  // Compiles the three programs unless all exist. A failed compile releases
  // all three and sets the failed flag; from then on this fails at once,
  // without compiling, until Release().
  bool EnsurePrograms(const DebrisSources& sources = DefaultDebrisSources());

  // Creates the rows and atlas (both copies, cleared: all pieces dead) when
  // they do not exist, and records w x h as the debris size. A new size
  // keeps the pieces in flight. A failed creation releases what was made.
  bool EnsureState(int width, int height);

  // One physics step into the other copy of every row (the copy index flips
  // in Draw). Needs the programs and the state; the viewport is restored.
  void Simulate(const ffglex::FFGLScreenQuad& quad, const SimulationInputs& in);

  // Atlas pass, flip, then the draw pass into the framebuffer bound now, at
  // `viewport` (left in force).
  void Draw(const ffglex::FFGLScreenQuad& quad, const DrawInputs& in, const GLint viewport[4]);

  // Frees every GL object, forgets the debris size and the failed flag.
  void Release();

  bool HasPrograms() const {
    return physicsProgram_.IsReady() && drawProgram_.IsReady() && atlasProgram_.IsReady();
  }
  bool ProgramsFailed() const { return programsFailed_; }
  bool HasState() const;
  int Current() const { return current_; }
  fxpipe::Size DebrisSize() const { return size_; }
  // w / h of the debris size, 1.7778 while it has none.
  float Aspect() const;
  float Clock() const { return clock_; }
  std::int64_t FrameCount() const { return frames_; }

  ffglex::RenderTarget& Row(int stage, int copy) { return rows_[stage & 3][copy & 1]; }
  ffglex::RenderTarget& Atlas(int copy) { return atlas_[copy & 1]; }

 private:
  void ReleaseState();

  ffglex::FFGLShader physicsProgram_;
  ffglex::FFGLShader drawProgram_;
  ffglex::FFGLShader atlasProgram_;
  bool programsFailed_ = false;

  ffglex::RenderTarget rows_[kStateRowCount][2];
  ffglex::RenderTarget atlas_[2];
  int current_ = 0;
  fxpipe::Size size_{0, 0};
  float clock_ = 0.0f;
  std::int64_t frames_ = 0;
};

}  // namespace fxdebris
