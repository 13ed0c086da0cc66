/*
 * Turns one frame's raw parameter values into the framework's typed settings, and prints the
 * MaskMode values as GLSL constants taken from the same enum, so that shaders and C++ use the same
 * numbers.
 */
#include "params/settings.h"

namespace fxparams {

std::string MaskModeConstantsGlsl() {
  return "const int kMaskModeAlpha = " + std::to_string(static_cast<int>(MaskMode::kAlpha)) +
         ";\nconst int kMaskModeLumaKey = " + std::to_string(static_cast<int>(MaskMode::kLumaKey)) +
         ";\nconst int kMaskModeEverywhere = " + std::to_string(static_cast<int>(MaskMode::kEverywhere)) +
         ";\n";
}

FrameworkSettings ReadFrameworkSettings(const ParamValues& values) {
  FrameworkSettings s;
  s.scope = values.OptionAs<Scope>(ParamId::kScope);
  const bool lumaKey = values.OptionAs<MaskSource>(ParamId::kMaskSource) == MaskSource::kLumaKey;
  // Scope outranks Mask_Source: without the person scope the mode is kEverywhere, even if "Luma
  // Key" is selected.
  s.maskMode = !s.PersonScope() ? MaskMode::kEverywhere : lumaKey ? MaskMode::kLumaKey : MaskMode::kAlpha;
  s.lumaKey = values[ParamId::kLumaKey];
  s.edgeSmooth = values[ParamId::kEdgeSmooth];
  s.motionSens = values[ParamId::kMotionSens];
  s.motionDecay = values[ParamId::kMotionDecay];
  s.renderScale = values.OptionAs<RenderScale>(ParamId::kRenderScale);
  // The comparison is strict, so an amount of exactly 0.001 still counts as off.
  s.studio3D = values[ParamId::kStudio3D] > kAmountOff;
  s.inertia = values[ParamId::kInertia];
  s.debris = values[ParamId::kDebris];
  s.material = values.OptionAs<Material>(ParamId::kMaterial);
  s.collide = values[ParamId::kCollide];
  s.ground = values[ParamId::kGround];
  return s;
}

}  // namespace fxparams
