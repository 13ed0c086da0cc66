// The framework's settings of one frame, typed, made once per frame from the
// parameter values (param_table.h) and handed to the frame driver's passes.
#pragma once

#include "params/param_table.h"

namespace fxparams {

struct FrameworkSettings {
  // Matte: the person scope takes the mask from the input (its alpha or a
  // luma key); the whole-frame scope sets mask mode 2, 1 everywhere.
  bool personScope = false;
  float maskMode = 0.0f;  // 0 alpha, 1 luma key, 2 everywhere
  float lumaKey = 0.0f;
  float edgeSmooth = 0.0f;
  // Motion pass (and the foreground model's knobs).
  float motionSens = 0.0f;
  float motionDecay = 0.0f;
  // Effect pass.
  int renderScale = 0;  // option: Auto, Full, 75 %, 50 %
  bool studio3D = false;
  float inertia = 0.0f;
  // Debris.
  float debris = 0.0f;
  int material = 0;  // option: None, Auto, then the ten materials
  float collide = 0.0f;
  float ground = 0.0f;
};

FrameworkSettings ReadFrameworkSettings(const ParamValues& values);

}  // namespace fxparams
