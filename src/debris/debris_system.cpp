#include "debris/debris_system.h"

#include <algorithm>

#include "glsl/kDebrisAtlasFS.h"
#include "glsl/kDebrisDrawFS.h"
#include "glsl/kDebrisPhysicsFS.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace fxdebris {

using fxpipe::PassTexture;

DebrisSources DefaultDebrisSources() { return {kDebrisPhysicsFS, kDebrisDrawFS, kDebrisAtlasFS}; }

bool DebrisSystem::EnsurePrograms(const DebrisSources& sources) {
  if (HasPrograms()) return true;
  if (programsFailed_) return false;
  physicsProgram_.FreeGLResources();
  drawProgram_.FreeGLResources();
  atlasProgram_.FreeGLResources();
  // All three are compiled even after a failure so that every error is reported once.
  const bool physics = physicsProgram_.Compile(kPassVS, sources.physics);
  const bool draw = drawProgram_.Compile(kPassVS, sources.draw);
  const bool atlas = atlasProgram_.Compile(kPassVS, sources.atlas);
  if (physics && draw && atlas) return true;
  physicsProgram_.FreeGLResources();
  drawProgram_.FreeGLResources();
  atlasProgram_.FreeGLResources();
  programsFailed_ = true;
  return false;
}

bool DebrisSystem::HasState() const {
  for (const auto& row : rows_)
    for (const auto& copy : row)
      if (!copy.Exists()) return false;
  return atlas_[0].Exists() && atlas_[1].Exists();
}

bool DebrisSystem::EnsureState(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (!HasState()) {
    ReleaseState();
    bool ok = true;
    for (auto& row : rows_)
      for (auto& copy : row) ok = ok && copy.Initialise(kPieceCount, 1, GL_RGBA32F);
    for (auto& copy : atlas_) ok = ok && copy.Initialise(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    if (!ok) {
      // Nothing half-made is kept: the next frame starts the creation again.
      ReleaseState();
      return false;
    }
    // All pieces start dead (life 0), every tile empty.
    for (auto& row : rows_)
      for (auto& copy : row) fxpipe::ClearTarget(copy);
    for (auto& copy : atlas_) fxpipe::ClearTarget(copy);
  }
  size_ = {width, height};
  return true;
}

float DebrisSystem::Aspect() const {
  if (size_.height < 1) return 1.7778f;
  return static_cast<float>(size_.width) / static_cast<float>(size_.height);
}

void DebrisSystem::Simulate(const ffglex::FFGLScreenQuad& quad, const SimulationInputs& in) {
  if (!HasPrograms() || !HasState()) return;
  clock_ = AdvanceDebrisClock(clock_, in.dt);
  ++frames_;
  const float seed = DebrisSeed(frames_);
  const DebrisMaterial& m = kDebrisMaterials[std::clamp(in.material, 0, kMaterialCount - 1)];
  const float aspect = Aspect();
  const int cur = current_;
  const int next = cur ^ 1;

  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (int stage = 0; stage < kStateRowCount; ++stage) {
    fxpipe::RunPass(rows_[stage][next], physicsProgram_, quad,
                    {{"fxTex", 0, in.effect},
                     {"s0Tex", 1, rows_[0][cur].GetTexture()},
                     {"s1Tex", 2, rows_[1][cur].GetTexture()},
                     {"s2Tex", 3, rows_[2][cur].GetTexture()},
                     {"physTex", 4, in.bodyField},
                     {"fieldTex", 5, in.maskField},
                     {"motionTex", 6, in.motionField},
                     {"s3Tex", 7, rows_[3][cur].GetTexture()}},
                    [&](ffglex::FFGLShader& s) {
                      s.Set("useMotion", in.useMotion ? 1.0f : 0.0f);
                      s.Set("dt", in.dt);
                      s.Set("amount", in.amount);
                      s.Set("inertia", in.inertia);
                      s.Set("seed", seed);
                      s.Set("stage", static_cast<float>(stage));
                      s.Set("aspect", aspect);
                      s.Set("mG", m.mG);
                      s.Set("mTau", m.mTau);
                      s.Set("mInherit", m.mInherit);
                      s.Set("mPop", m.mPop);
                      s.Set("mSpin", m.mSpin);
                      s.Set("mLife", m.mLife);
                      s.Set("mSizeMin", m.mSizeMin);
                      s.Set("mSizeMax", m.mSizeMax);
                      s.Set("mSpawn", m.mSpawn);
                      s.Set("mDrip", m.mDrip);
                      s.Set("mTurb", m.mTurb);
                      s.Set("mSizeBy", m.mSizeBy);
                      s.Set("mRest", m.mRest);
                      s.Set("mFric", m.mFric);
                      s.Set("mCollide", in.collide * m.collide);
                      s.Set("mFloor", in.ground);
                    });
  }
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void DebrisSystem::Draw(const ffglex::FFGLScreenQuad& quad, const DrawInputs& in, const GLint viewport[4]) {
  if (!HasPrograms() || !HasState()) return;
  const DebrisMaterial& m = kDebrisMaterials[std::clamp(in.material, 0, kMaterialCount - 1)];
  const float aspect = Aspect();
  const int next = current_ ^ 1;

  // Tiles of the pieces born this frame capture the effect around their birth point.
  fxpipe::RunPass(atlas_[next], atlasProgram_, quad,
                  {{"fxTex", 0, in.effect},
                   {"prevAtlas", 1, atlas_[current_].GetTexture()},
                   {"s0Tex", 2, rows_[0][next].GetTexture()},
                   {"s2Tex", 3, rows_[2][next].GetTexture()}},
                  [&](ffglex::FFGLShader& s) { s.Set("aspect", aspect); });
  current_ = next;

  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  fxpipe::RunPassInBoundFramebuffer(drawProgram_, quad,
                                    {{"fxTex", 0, in.effect},
                                     {"atlasTex", 1, atlas_[current_].GetTexture()},
                                     {"s0Tex", 2, rows_[0][current_].GetTexture()},
                                     {"s1Tex", 3, rows_[1][current_].GetTexture()},
                                     {"s2Tex", 4, rows_[2][current_].GetTexture()},
                                     {"s3Tex", 5, rows_[3][current_].GetTexture()}},
                                    [&](ffglex::FFGLShader& s) {
                                      s.Set("lastDt", in.dt);
                                      s.Set("aspect", aspect);
                                      s.Set("ptime", clock_);
                                      s.Set("mLife", m.mLife);
                                      s.Set("mStretch", m.mStretch);
                                      s.Set("mExpand", m.mExpand);
                                      s.Set("mTwinkle", m.mTwinkle);
                                      s.Set("mAdditive", m.mAdditive);
                                      s.Set("mQuant", m.mQuant);
                                      s.Set("mFlutA", m.mFlutA);
                                      s.Set("mFlutW", m.mFlutW);
                                      s.SetInt("mShape", m.mShape);
                                    });
}

void DebrisSystem::ReleaseState() {
  for (auto& row : rows_)
    for (auto& copy : row) copy.Release();
  for (auto& copy : atlas_) copy.Release();
}

void DebrisSystem::Release() {
  physicsProgram_.FreeGLResources();
  drawProgram_.FreeGLResources();
  atlasProgram_.FreeGLResources();
  ReleaseState();
  size_ = {0, 0};
  programsFailed_ = false;
}

}  // namespace fxdebris
