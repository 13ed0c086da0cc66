#include "host/fx_base.h"

#include <algorithm>

#include "sdk/ffglex.h"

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

FFResult FXBase::Init() { return ffgl::kSuccess; }

void FXBase::Clean() {}

// Draws the input through the main shader into the framebuffer bound by the host.
FFResult FXBase::Render(const ProcessOpenGLStruct& frame) {
  if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return ffgl::kFail;
  const FFGLTextureStruct& input = *frame.inputTextures[0];
  const float maxU = input.HardwareWidth ? static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth) : 1.0f;
  const float maxV =
      input.HardwareHeight ? static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight) : 1.0f;
  ffglex::FFGLShader& shader = MainShader();
  shader.Set("maxUV", maxU, maxV);
  shader.SetInt("inputTexture", 0);
  ffglex::ScopedSamplerActivation unit(0);
  ffglex::Scoped2DTextureBinding texture(input.Handle);
  SetEffectUniforms();
  Quad().Draw();
  OnEffectDrawn();
  return ffgl::kSuccess;
}
