#include "params/settings.h"

namespace fxparams {

FrameworkSettings ReadFrameworkSettings(const ParamValues& values) {
  FrameworkSettings s;
  s.personScope = values[ParamId::kScope] >= 0.5f;
  s.maskMode = s.personScope ? values[ParamId::kMaskSource] : 2.0f;
  s.lumaKey = values[ParamId::kLumaKey];
  s.edgeSmooth = values[ParamId::kEdgeSmooth];
  s.motionSens = values[ParamId::kMotionSens];
  s.motionDecay = values[ParamId::kMotionDecay];
  s.renderScale = values.Option(ParamId::kRenderScale);
  s.studio3D = values[ParamId::kStudio3D] > 0.001f;
  s.inertia = values[ParamId::kInertia];
  s.debris = values[ParamId::kDebris];
  s.material = values.Option(ParamId::kMaterial);
  s.collide = values[ParamId::kCollide];
  s.ground = values[ParamId::kGround];
  return s;
}

}  // namespace fxparams
