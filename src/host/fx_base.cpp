#include "host/fx_base.h"

#include <algorithm>

#include "glsl/kBlurFS.h"
#include "glsl/kFieldSmoothFS.h"
#include "glsl/kInertiaFS.h"
#include "glsl/kMaskFieldFS.h"
#include "glsl/kMotionFS.h"
#include "glsl/kPassVS.h"
#include "glsl/kPhysicsFS.h"
#include "glsl/kPhysicsSignalFS.h"
#include "glsl/kStabiliseFS.h"

FXBase::FXBase() {
  SetMinInputs(1);
  SetMaxInputs(1);
}

void FXBase::SetupEffect(const std::string& effectBody, bool make3D, int defaultDebrisMaterial,
                         int scopeMaskSelector) {
  defaultDebrisMaterial_ = std::clamp(defaultDebrisMaterial, 0, 9);
  DeclareFrameworkParams(make3D, scopeMaskSelector);
  AssembleMainSource(effectBody, make3D);
}

float FXBase::ParamValue(std::string_view name, float fallback) const {
  const auto param = GetParam(name);
  return param ? param->GetValue() : fallback;
}

// Compiles the framework's pass programs; the first failure fails the instance.
FFResult FXBase::Init() {
  const bool ok = maskProgram_.Compile(kPassVS, kMaskFieldFS) && blurProgram_.Compile(kPassVS, kBlurFS) &&
                  (!motionField_ || motionProgram_.Compile(kPassVS, kMotionFS)) &&
                  physicsProgram_.Compile(kPassVS, kPhysicsFS) &&
                  physicsSignalProgram_.Compile(kPassVS, kPhysicsSignalFS) &&
                  stabiliseProgram_.Compile(kPassVS, kStabiliseFS) &&
                  fieldSmoothProgram_.Compile(kPassVS, kFieldSmoothFS) &&
                  (!genericInertia_ || inertiaProgram_.Compile(kPassVS, kInertiaFS)) &&
                  (flatSource_.empty() ||
                   flatProgram_.Compile(GetVertexShader(), CreateFragmentHeader() + flatSource_));
  // Debris programs start now so that choosing a material later costs no frame.
  if (ok) debris_.StartPrograms(Quad());
  return ok ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
  for (ffglex::FFGLShader* program :
       {&maskProgram_, &blurProgram_, &motionProgram_, &physicsProgram_, &physicsSignalProgram_, &stabiliseProgram_,
        &fieldSmoothProgram_, &inertiaProgram_, &copyProgram_, &flatProgram_, &foregroundProgram_,
        &foregroundCloseProgram_})
    program->FreeGLResources();
  ReleaseTargets();
  ReleaseForeground();
  ReleaseDebris();
  ReleaseDiagnostics();
  copyCompileFailed_ = false;
  foregroundCompileFailed_ = false;
  stabiliserRan_ = false;
  effectProgram_ = nullptr;
}
