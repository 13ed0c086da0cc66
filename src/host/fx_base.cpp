#include "host/fx_base.h"

#include <algorithm>

#include "params/framework_params.h"
#include "shaders/effect_assembly.h"

FXBase::FXBase() {
  SetMinInputs(1);
  SetMaxInputs(1);
}

void FXBase::SetupEffect(const std::string& effectBody, bool make3D, int defaultDebrisMaterial,
                         int scopeMaskSelector) {
  defaultDebrisMaterial_ = std::clamp(defaultDebrisMaterial, 0, 9);

  // The framework's parameters after the effect's own; display names for all.
  for (auto& param : fxparams::FrameworkParams({make3D, scopeMaskSelector})) AddParam(std::move(param));
  for (FFUInt32 i = 0; i < GetNumParams(); ++i) SetParamDisplayName(i, fxparams::DisplayName(ParamAt(i)->GetName()));

  // The effect body becomes the main fragment source.
  AssembledEffect assembled = AssembleEffectSource(effectBody, make3D);
  genericInertia_ = assembled.genericInertia;
  make3D_ = assembled.make3D;
  SetFragmentShader(std::move(assembled.mainSource));
  // The same effect with the Studio 3D look compiled out, drawn while the
  // look is off: llvmpipe and some GPUs pay for a branch never taken.
  flatSource_ = make3D ? AssembleEffectSource(effectBody, false).mainSource : std::string();
}

float FXBase::ParamValue(std::string_view name, float fallback) const {
  const auto param = GetParam(name);
  return param ? param->GetValue() : fallback;
}

// Compiles the framework's pass programs; the first failure fails the instance.
FFResult FXBase::Init() {
  const bool ok = fields_.Init(motionField_, genericInertia_) && stabiliser_.Init() &&
                  (flatSource_.empty() ||
                   flatProgram_.Compile(GetVertexShader(), CreateFragmentHeader() + flatSource_));
  // Debris programs start now so that choosing a material later costs no frame.
  if (ok) debris_.StartPrograms(Quad());
  return ok ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
  flatProgram_.FreeGLResources();
  stabiliser_.Release();
  fields_.Release();
  routes_.Release();
  debris_.Release();
  diagnostics_.Release();
  effectProgram_ = nullptr;
}
