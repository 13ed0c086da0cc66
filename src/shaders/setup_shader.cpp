// The shader part of SetupEffect: the effect body becomes the main fragment source.
#include "host/fx_base.h"
#include "shaders/effect_assembly.h"

void FXBase::AssembleMainSource(const std::string& effectBody, bool make3D) {
  AssembledEffect assembled = AssembleEffectSource(effectBody, make3D);
  genericInertia_ = assembled.genericInertia;
  make3D_ = assembled.make3D;
  SetFragmentShader(std::move(assembled.mainSource));
}
