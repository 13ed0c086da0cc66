// The shader part of SetupEffect: the effect body becomes the main fragment source.
#include "host/fx_base.h"

void FXBase::AssembleMainSource(const std::string& effectBody, bool make3D) {
  make3D_ = make3D;
  genericInertia_ = effectBody.find("bodyVel") == std::string::npos && effectBody.find("inertia") == std::string::npos;
  // For now the body is compiled as it stands behind the SDK header.
  SetFragmentShader(effectBody);
}
