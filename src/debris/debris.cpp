// The framework's side of the debris: the per-frame decision's preparation,
// and the parameters and analysis fields handed to the debris system.
//
// Pieces break off the performer's outline in the person mask; with the
// "Full Frame" scope the mask is 1 everywhere, so nothing can be born there
// and, once the last piece has died, the debris frames only composite.
#include <cmath>

#include "debris/debris_material.h"
#include "host/fx_base.h"
#include "pipeline/targets.h"

namespace {

int RoundedOption(float value) { return static_cast<int>(std::floor(value + 0.5f)); }

}  // namespace

bool FXBase::PrepareDebris(fxpipe::Size effectSize) {
  if (effectSize.width <= 0 || effectSize.height <= 0) return false;
  // Started at GL initialisation; a driver compiling in the background may
  // still be at it, and the frame is drawn without debris until it is done.
  const int material = fxdebris::MaterialIndex(RoundedOption(ParamValue("Material", 0.0f)), DefaultDebrisMaterial());
  if (!debris_.ProgramsReady(material, Quad())) return false;
  if (!fxpipe::PoolAcquire(fxTexHolder_, effectSize.width, effectSize.height)) return false;
  return debris_.EnsureState(effectSize.width, effectSize.height);
}

void FXBase::SimulateDebris() {
  if (!fxTexHolder_) return;
  fxdebris::SimulationInputs in;
  in.effect = fxTexHolder_->target.GetTexture();
  in.bodyField = bodyP_.Current().GetTexture();
  in.maskField = maskField_.Current().GetTexture();
  in.useMotion = motionField_;
  in.motionField = motionField_ ? motionFieldPair_.Current().GetTexture() : in.maskField;
  in.dt = frameDt_;
  in.amount = ParamValue("Debris", 0.0f);
  in.inertia = ParamValue("Inertia", 1.0f);
  in.collide = ParamValue("Collide", 1.0f);
  in.ground = ParamValue("Ground", 1.0f);
  in.material = fxdebris::MaterialIndex(RoundedOption(ParamValue("Material", 0.0f)), DefaultDebrisMaterial());
  in.birthsPossible = !(HasParam("Scope") && ParamValue("Scope", 1.0f) < 0.5f);
  debris_.Simulate(Quad(), in);
}

void FXBase::DrawDebris(const GLint hostViewport[4]) {
  if (!fxTexHolder_) return;
  fxdebris::DrawInputs in;
  in.effect = fxTexHolder_->target.GetTexture();
  in.dt = frameDt_;
  in.material = fxdebris::MaterialIndex(RoundedOption(ParamValue("Material", 0.0f)), DefaultDebrisMaterial());
  debris_.Draw(Quad(), in, hostViewport);
}

void FXBase::ReleaseDebris() {
  debris_.Release();
  fxpipe::PoolRelease(fxTexHolder_);
}
