#include "host/fx_base.h"

#include <algorithm>

#include "shaders/effect_assembly.h"

FXBase::FXBase() {
  paramIndex_.fill(-1);
  SetMinInputs(1);
  SetMaxInputs(1);
}

void FXBase::SetupEffect(const std::string& effectBody, bool make3D, int defaultDebrisMaterial,
                         int scopeMaskSelector) {
  defaultDebrisMaterial_ = std::clamp(defaultDebrisMaterial, 0, 9);

  // The framework's parameters after the effect's own; display names for all.
  // The scope starts on the whole frame for selector 2, on the person otherwise.
  for (fxparams::ParamId id : fxparams::FrameworkParams(make3D)) {
    const bool fullFrame = scopeMaskSelector == fxparams::kSelectorFullFrameAlpha;
    AddParam(id == fxparams::ParamId::kScope ? fxparams::MakeParam(id, fullFrame ? 0.0f : 1.0f)
                                             : fxparams::MakeParam(id));
  }
  paramIndex_.fill(-1);
  for (FFUInt32 i = 0; i < GetNumParams(); ++i) {
    const std::string& name = ParamAt(i)->GetName();
    SetParamDisplayName(i, fxparams::DisplayName(name));
    if (const fxparams::ParamRow* row = fxparams::FindRow(name))
      paramIndex_[static_cast<std::size_t>(row->id)] = static_cast<int>(i);
  }

  // Whether the body reads the motion field (directly or through motionAt).
  effectReadsMotion_ = effectBody.find("motion") != std::string::npos;
  // And the body field (directly, or through the helpers that read it).
  effectReadsBody_ = false;
  for (const char* name : {"physField", "bodyVel", "inertiaD", "inertiaP"})
    effectReadsBody_ = effectReadsBody_ || effectBody.find(name) != std::string::npos;
  // The effect body becomes the main fragment source.
  AssembledEffect assembled = AssembleEffectSource(effectBody, make3D);
  genericInertia_ = assembled.genericInertia;
  make3D_ = assembled.make3D;
  SetFragmentShader(std::move(assembled.mainSource));
  // The same effect with the Studio 3D look compiled out, drawn while the
  // look is off: llvmpipe and some GPUs pay for a branch never taken.
  flatSource_ = make3D ? AssembleEffectSource(effectBody, false).mainSource : std::string();
}

fxparams::ParamValues FXBase::ReadParamValues() const {
  fxparams::ParamValues values;
  for (const fxparams::ParamRow& row : fxparams::Table()) {
    const int index = paramIndex_[static_cast<std::size_t>(row.id)];
    if (index >= 0) values.Set(row.id, ParamAt(static_cast<FFUInt32>(index))->GetValue());
  }
  return values;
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
