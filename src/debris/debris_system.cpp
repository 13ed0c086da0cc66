#include "debris/debris_system.h"

#include <algorithm>
#include <cmath>

#include "glsl/kDebrisAtlasFS.h"
#include "glsl/kDebrisCompositeFS.h"
#include "glsl/kDebrisDrawFS.h"
#include "glsl/kDebrisPhysicsFS.h"
#include "glsl/kDebrisTilesFS.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace fxdebris {

namespace {

const DebrisMaterial& MaterialRow(int material) {
  return kDebrisMaterials[std::clamp(material, 0, kMaterialCount - 1)];
}

int ShapeOf(const DebrisMaterial& m) { return std::clamp(m.mShape, 0, kShapeCount - 1); }

// Pieces live at most mLife * 1.4 seconds (the largest life scale); the
// bound counts with a little more so that float rounding of the GPU's
// ageing can never outlast it.
constexpr double kLifeScaleBound = 1.5;

}  // namespace

DebrisSources DefaultDebrisSources() { return {kDebrisPhysicsFS, kDebrisDrawFS, kDebrisAtlasFS, kDebrisTilesFS}; }

std::string DrawSourceForShape(const char* drawTemplate, int shape) {
  std::string source(drawTemplate);
  const std::size_t lineEnd = source.find('\n');
  const std::size_t at = lineEnd == std::string::npos ? source.size() : lineEnd + 1;
  source.insert(at, "#define DEBRIS_SHAPE " + std::to_string(shape) + "\n");
  return source;
}

std::vector<std::pair<std::string, std::string>> DebrisFragmentSources(const DebrisSources& sources) {
  std::vector<std::pair<std::string, std::string>> all = {{"physics", sources.physics},
                                                          {"atlas", sources.atlas},
                                                          {"tiles", sources.tiles},
                                                          {"composite", kDebrisCompositeFS}};
  for (int shape = 0; shape < kShapeCount; ++shape)
    all.emplace_back("draw shape " + std::to_string(shape), DrawSourceForShape(sources.draw, shape));
  return all;
}

bool DebrisSystem::HasPrograms() const {
  if (!physicsProgram_.IsReady() || !atlasProgram_.IsReady() || !tilesProgram_.IsReady() ||
      !compositeProgram_.IsReady())
    return false;
  for (const auto& draw : drawPrograms_)
    if (!draw.IsReady()) return false;
  return true;
}

void DebrisSystem::ReleasePrograms() {
  physicsProgram_.FreeGLResources();
  atlasProgram_.FreeGLResources();
  tilesProgram_.FreeGLResources();
  compositeProgram_.FreeGLResources();
  for (auto& draw : drawPrograms_) draw.FreeGLResources();
  programsStarted_ = false;
  warmUps_ = 0;
  warm_ = 0;
}

void DebrisSystem::FailPrograms() {
  ReleasePrograms();
  programsFailed_ = true;
}

bool DebrisSystem::CompilePrograms(const DebrisSources& sources, ffglex::CompileMode mode) {
  programsStarted_ = true;
  // Every program is started even after a failure so that every error is reported once.
  bool ok = physicsProgram_.Compile(kPassVS, sources.physics, mode);
  ok = atlasProgram_.Compile(kPassVS, sources.atlas, mode) && ok;
  ok = tilesProgram_.Compile(kPassVS, sources.tiles, mode) && ok;
  ok = compositeProgram_.Compile(kPassVS, kDebrisCompositeFS, mode) && ok;
  for (int shape = 0; shape < kShapeCount; ++shape)
    ok = drawPrograms_[shape].Compile(kPassVS, DrawSourceForShape(sources.draw, shape), mode) && ok;
  if (!ok) FailPrograms();
  return ok;
}

void DebrisSystem::StartPrograms(const ffglex::FFGLScreenQuad& quad, const DebrisSources& sources) {
  if (programsStarted_ || programsFailed_) return;
  const auto mode = ffglex::ParallelShaderCompile() ? ffglex::CompileMode::kInBackground : ffglex::CompileMode::kNow;
  if (!CompilePrograms(sources, mode)) return;
  PollPrograms(false);
  // A driver that finished every program inside those calls (it has no
  // background compiler, whatever it advertises) still generates the code
  // it runs at the first draw of each program: do that now, off screen.
  if (HasPrograms()) WarmUp(quad);
}

bool DebrisSystem::EnsurePrograms(const DebrisSources& sources) {
  if (programsFailed_) return false;
  if (!programsStarted_ && !CompilePrograms(sources, ffglex::CompileMode::kNow)) return false;
  for (int shape = 0; shape < kShapeCount && !programsFailed_; ++shape)  // those PrepareStep has not reached
    CompileOne(drawPrograms_[shape], DrawSourceForShape(sources.draw, shape));
  for (auto [program, fragment] :
       {std::pair{&physicsProgram_, sources.physics}, std::pair{&atlasProgram_, sources.atlas},
        std::pair{&tilesProgram_, sources.tiles},
        std::pair{&compositeProgram_, static_cast<const char*>(kDebrisCompositeFS)}})
    if (!programsFailed_) CompileOne(*program, fragment);
  PollPrograms(true);
  return HasPrograms();
}

bool DebrisSystem::EnsureProgramsFor(int material, const DebrisSources& sources) {
  if (programsFailed_) return false;
  programsStarted_ = true;
  const int shape = ShapeOf(MaterialRow(material));
  const bool compiled =
      CompileOne(physicsProgram_, sources.physics) && CompileOne(atlasProgram_, sources.atlas) &&
      CompileOne(tilesProgram_, sources.tiles) && CompileOne(compositeProgram_, kDebrisCompositeFS) &&
      CompileOne(drawPrograms_[shape], DrawSourceForShape(sources.draw, shape));
  if (!compiled) return false;
  PollPrograms(true);
  return ProgramsReady(material);
}

bool DebrisSystem::CompileOne(ffglex::FFGLShader& program, const std::string& fragment) {
  if (programsFailed_) return false;
  if (program.IsReady() || program.CompilePending()) return true;
  if (program.Compile(kPassVS, fragment)) return true;
  FailPrograms();
  return false;
}

bool DebrisSystem::PrepareStep(const ffglex::FFGLScreenQuad& quad, const DebrisSources& sources) {
  if (Prepared()) return true;
  programsStarted_ = true;
  // Background compiles are taken up as they finish; none is waited for.
  PollPrograms(false);
  if (programsFailed_) return true;
  const std::pair<ffglex::FFGLShader*, std::string> order[] = {{&physicsProgram_, sources.physics},
                                                               {&atlasProgram_, sources.atlas},
                                                               {&tilesProgram_, sources.tiles},
                                                               {&compositeProgram_, kDebrisCompositeFS}};
  // One program a call, unless one is still being compiled in the background.
  for (const auto& [program, fragment] : order) {
    if (program->IsReady()) continue;
    if (!program->CompilePending()) CompileOne(*program, fragment);
    return Prepared();
  }
  for (int shape = 0; shape < kShapeCount; ++shape) {
    ffglex::FFGLShader& draw = drawPrograms_[shape];
    if (draw.IsReady()) continue;
    if (!draw.CompilePending()) CompileOne(draw, DrawSourceForShape(sources.draw, shape));
    return Prepared();
  }
  WarmUpStep(quad, warmUps_++);
  return Prepared();
}

void DebrisSystem::PollPrograms(bool wait) {
  bool failed = false;
  auto poll = [&](ffglex::FFGLShader& program) {
    // A compile that finished without a program has failed (and said why).
    if (program.CompilePending() && program.FinishCompile(wait) && !program.IsReady()) failed = true;
  };
  poll(physicsProgram_);
  poll(atlasProgram_);
  poll(tilesProgram_);
  poll(compositeProgram_);
  for (auto& draw : drawPrograms_) poll(draw);
  if (failed) FailPrograms();
}

bool DebrisSystem::ProgramsWarm(int material, bool birthsPossible) const {
  // An idle frame only composites (Draw).
  const bool idle = !birthsPossible && lifeBound_ <= 0.0;
  const std::uint32_t needed = idle ? WarmBit(kWarmComposite)
                                    : WarmBit(kWarmPhysics) | WarmBit(kWarmAtlas) | WarmBit(kWarmTiles) |
                                          WarmBit(kWarmDraw + ShapeOf(MaterialRow(material)));
  return (warm_ & needed) == needed;
}

bool DebrisSystem::ProgramsReady(int material) {
  if (programsFailed_) return false;
  PollPrograms(false);
  if (programsFailed_) return false;
  return physicsProgram_.IsReady() && atlasProgram_.IsReady() && tilesProgram_.IsReady() &&
         compositeProgram_.IsReady() && drawPrograms_[ShapeOf(MaterialRow(material))].IsReady();
}

bool DebrisSystem::HasState() const {
  for (const auto& row : rows_)
    for (const auto& copy : row)
      if (!copy.Exists()) return false;
  return atlas_[0].Exists() && atlas_[1].Exists();
}

bool DebrisSystem::CreateState() {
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
  lifeBound_ = 0.0;
  return true;
}

bool DebrisSystem::EnsureState(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (!HasState() && !CreateState()) return false;
  size_ = {width, height};
  return true;
}

float DebrisSystem::Aspect() const {
  if (size_.height < 1) return 1.7778f;
  return static_cast<float>(size_.width) / static_cast<float>(size_.height);
}

void DebrisSystem::SetClock(float clock, std::int64_t frames) {
  clock_ = AdvanceDebrisClock(clock, 0.0f);
  frames_ = frames;
}

void DebrisSystem::Simulate(const ffglex::FFGLScreenQuad& quad, const SimulationInputs& in) {
  if (!physicsProgram_.IsReady() || !HasState()) return;
  clock_ = AdvanceDebrisClock(clock_, in.dt);
  ++frames_;
  // Dead pieces that cannot be born stay as they are: the step would change nothing.
  idleFrame_ = !in.birthsPossible && lifeBound_ <= 0.0;
  if (idleFrame_) return;
  const float seed = DebrisSeed(frames_);
  const DebrisMaterial& m = MaterialRow(in.material);
  const float aspect = Aspect();
  const int cur = current_;
  const int next = cur ^ 1;
  // Every living piece loses at least dt / (mLife * 1.4) of its life; a piece born now has 1.
  lifeBound_ = std::max(lifeBound_ - static_cast<double>(in.dt) / (static_cast<double>(m.mLife) * kLifeScaleBound),
                        in.birthsPossible ? 1.0 : 0.0);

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
  warm_ |= WarmBit(kWarmPhysics);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

bool DebrisSystem::EnsureTileTarget(int width, int height) {
  const int tilesX = (width + kDrawTileSize - 1) / kDrawTileSize;
  const int tilesY = (height + kDrawTileSize - 1) / kDrawTileSize;
  if (tiles_.Exists() && tiles_.GetWidth() == tilesX && tiles_.GetHeight() == tilesY) return true;
  tiles_.Release();
  return tilesX > 0 && tilesY > 0 && tiles_.Initialise(tilesX, tilesY, GL_RGBA32F);
}

void DebrisSystem::ListPieces(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& m, float dt,
                              const GLint viewport[4]) {
  warm_ |= WarmBit(kWarmTiles);
  fxpipe::RunPass(tiles_, tilesProgram_, quad,
                  {{"s0Tex", 0, rows_[0][current_].GetTexture()},
                   {"s1Tex", 1, rows_[1][current_].GetTexture()},
                   {"s2Tex", 2, rows_[2][current_].GetTexture()},
                   {"s3Tex", 3, rows_[3][current_].GetTexture()}},
                  [&](ffglex::FFGLShader& s) {
                    s.Set("lastDt", dt);
                    s.Set("aspect", Aspect());
                    s.Set("mStretch", m.mStretch);
                    s.Set("mExpand", m.mExpand);
                    s.Set("mFlutA", m.mFlutA);
                    s.Set("outputSize", static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
                  });
}

void DebrisSystem::DrawPass(const ffglex::FFGLScreenQuad& quad, const DrawInputs& in, const GLint viewport[4]) {
  const DebrisMaterial& m = MaterialRow(in.material);
  // The slot of the digital blink is counted as the GPU would count it from
  // the clock (floor of 15 t in float) and wrapped at 256 slots, so that the
  // hash sees a small whole number at any hour; the clock's own wrap at
  // 4096 s is a whole number of these periods.
  const float slot = std::floor(15.0f * clock_);
  const float blinkSlot = std::fmod(slot, 256.0f);
  warm_ |= WarmBit(kWarmDraw + ShapeOf(m));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  fxpipe::RunPassInBoundFramebuffer(drawPrograms_[ShapeOf(m)], quad,
                                    {{"fxTex", 0, in.effect},
                                     {"atlasTex", 1, atlas_[current_].GetTexture()},
                                     {"s0Tex", 2, rows_[0][current_].GetTexture()},
                                     {"s1Tex", 3, rows_[1][current_].GetTexture()},
                                     {"s2Tex", 4, rows_[2][current_].GetTexture()},
                                     {"s3Tex", 5, rows_[3][current_].GetTexture()},
                                     {"tileTex", 6, tiles_.GetTexture()}},
                                    [&](ffglex::FFGLShader& s) {
                                      s.Set("lastDt", in.dt);
                                      s.Set("aspect", Aspect());
                                      s.Set("ptime", clock_);
                                      s.Set("blinkSlot", blinkSlot);
                                      s.Set("tileOrigin", static_cast<float>(viewport[0]),
                                            static_cast<float>(viewport[1]));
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

void DebrisSystem::Draw(const ffglex::FFGLScreenQuad& quad, const DrawInputs& in, const GLint viewport[4]) {
  const DebrisMaterial& m = MaterialRow(in.material);
  if (!atlasProgram_.IsReady() || !tilesProgram_.IsReady() || !drawPrograms_[ShapeOf(m)].IsReady() ||
      !HasState())
    return;
  // The draw's composite with empty lists, which is the effect clamped, made
  // by the one-fetch program: the whole picture when no piece is alive, and
  // when the piece lists have no target the pieces are left out of it.
  auto drawEffectOnly = [&] {
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    warm_ |= WarmBit(kWarmComposite);
    fxpipe::RunPassInBoundFramebuffer(compositeProgram_, quad, {{"fxTex", 0, in.effect}});
  };
  const bool tilesReady = EnsureTileTarget(viewport[2], viewport[3]);
  if (idleFrame_) {
    drawEffectOnly();
    return;
  }
  const float aspect = Aspect();
  const int next = current_ ^ 1;

  // Tiles of the pieces born this frame capture the effect around their birth
  // point (also in a frame that cannot draw them: they are born only once).
  warm_ |= WarmBit(kWarmAtlas);
  fxpipe::RunPass(atlas_[next], atlasProgram_, quad,
                  {{"fxTex", 0, in.effect},
                   {"prevAtlas", 1, atlas_[current_].GetTexture()},
                   {"s0Tex", 2, rows_[0][next].GetTexture()},
                   {"s2Tex", 3, rows_[2][next].GetTexture()}},
                  [&](ffglex::FFGLShader& s) { s.Set("aspect", aspect); });
  current_ = next;

  if (!tilesReady) {
    drawEffectOnly();
    return;
  }
  ListPieces(quad, m, in.dt, viewport);
  DrawPass(quad, in, viewport);
}

void DebrisSystem::WarmUp(const ffglex::FFGLScreenQuad& quad) {
  for (int step = 0; step < kWarmUpCount; ++step) WarmUpStep(quad, step);
  warmUps_ = kWarmUpCount;
}

void DebrisSystem::WarmUpStep(const ffglex::FFGLScreenQuad& quad, int step) {
  if (warm_ & WarmBit(step)) return;  // a frame drew it already
  // The draw of a shape no material uses is never needed.
  int shapeMaterial = -1;
  if (step >= 3 && step < 3 + kShapeCount)
    for (int material = 0; material < kMaterialCount && shapeMaterial < 0; ++material)
      if (ShapeOf(kDebrisMaterials[material]) == step - 3) shapeMaterial = material;
  if (step >= 3 && step < 3 + kShapeCount && shapeMaterial < 0) return;
  // The state is made for the warm-up only when it does not exist yet, and
  // then released again: the first frame with debris creates it as usual.
  const bool hadState = HasState();
  if (!hadState && !CreateState()) return;
  // Stand-ins of the formats a frame uses (the driver's code depends on
  // them): an RGBA8 effect and output, half-float analysis fields, and an
  // output whose tile grid, like the real ones, is not a power of two.
  ffglex::RenderTarget effect, field, output;
  if (effect.Initialise(3, 3, GL_RGBA8) && field.Initialise(3, 3, GL_RGBA16F) &&
      output.Initialise(3 * kDrawTileSize, 3 * kDrawTileSize, GL_RGBA8) &&
      EnsureTileTarget(output.GetWidth(), output.GetHeight())) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int next = current_ ^ 1;
    const GLint outputViewport[4] = {0, 0, output.GetWidth(), output.GetHeight()};
    // Only copies that every frame writes before it reads them are drawn into.
    if (step == 0) {
      fxpipe::RunPass(rows_[0][next], physicsProgram_, quad,
                      {{"fxTex", 0, effect.GetTexture()},
                       {"s0Tex", 1, rows_[0][current_].GetTexture()},
                       {"s1Tex", 2, rows_[1][current_].GetTexture()},
                       {"s2Tex", 3, rows_[2][current_].GetTexture()},
                       {"physTex", 4, field.GetTexture()},
                       {"fieldTex", 5, field.GetTexture()},
                       {"motionTex", 6, field.GetTexture()},
                       {"s3Tex", 7, rows_[3][current_].GetTexture()}});
    } else if (step == 1) {
      fxpipe::RunPass(atlas_[next], atlasProgram_, quad,
                      {{"fxTex", 0, effect.GetTexture()},
                       {"prevAtlas", 1, atlas_[current_].GetTexture()},
                       {"s0Tex", 2, rows_[0][current_].GetTexture()},
                       {"s2Tex", 3, rows_[2][current_].GetTexture()}});
    } else if (step == 2) {
      ListPieces(quad, kDebrisMaterials[0], 1.0f / 60.0f, outputViewport);
    } else {
      ffglex::ScopedFBOBinding bind(output.GetFBO());
      if (shapeMaterial >= 0)
        DrawPass(quad, {effect.GetTexture(), 1.0f / 60.0f, shapeMaterial}, outputViewport);
      else
        fxpipe::RunPassInBoundFramebuffer(compositeProgram_, quad, {{"fxTex", 0, effect.GetTexture()}});
    }
    warm_ |= WarmBit(step);  // the steps run in the order of the bits
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }
  effect.Release();
  field.Release();
  output.Release();
  tiles_.Release();
  if (!hadState) ReleaseState();
}

void DebrisSystem::ReleaseState() {
  for (auto& row : rows_)
    for (auto& copy : row) copy.Release();
  for (auto& copy : atlas_) copy.Release();
  tiles_.Release();
  lifeBound_ = 0.0;
}

bool DebrisSystem::PrepareFrame(fxpipe::Size effectSize, int material) {
  if (effectSize.width <= 0 || effectSize.height <= 0) return false;
  if (!ProgramsReady(material)) return false;
  if (!fxpipe::PoolAcquire(effectImage_, effectSize.width, effectSize.height)) return false;
  return EnsureState(effectSize.width, effectSize.height);
}

void DebrisSystem::SimulateFrame(const ffglex::FFGLScreenQuad& quad, SimulationInputs in) {
  if (!effectImage_) return;
  in.effect = effectImage_->target.GetTexture();
  Simulate(quad, in);
}

void DebrisSystem::DrawFrame(const ffglex::FFGLScreenQuad& quad, DrawInputs in, const GLint viewport[4]) {
  if (!effectImage_) return;
  in.effect = effectImage_->target.GetTexture();
  Draw(quad, in, viewport);
}

void DebrisSystem::Release() {
  ReleasePrograms();
  ReleaseState();
  fxpipe::PoolRelease(effectImage_);
  size_ = {0, 0};
  programsFailed_ = false;
}

}  // namespace fxdebris
