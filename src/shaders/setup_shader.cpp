// The shader part of SetupEffect: the effect body becomes the main fragment source.
#include "host/fx_base.h"
#include "shaders/effect_assembly.h"

void FXBase::AssembleMainSource(const std::string& effectBody, bool make3D) {
  AssembledEffect assembled = AssembleEffectSource(effectBody, make3D);
  genericInertia_ = assembled.genericInertia;
  make3D_ = assembled.make3D;
  SetFragmentShader(std::move(assembled.mainSource));
  // The same effect with the Studio 3D look compiled out, drawn while the
  // look is off: llvmpipe and some GPUs pay for a branch never taken.
  flatSource_ = make3D ? AssembleEffectSource(effectBody, false).mainSource : std::string();
}
