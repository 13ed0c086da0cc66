// The framework's settings of one frame, typed, made once per frame from the
// parameter values (param_table.h) and handed to the frame driver's passes.
#pragma once

#include <string>

#include "params/param_table.h"

namespace fxparams {

// Where the mask pass takes the performer's matte from: the Mask_Source
// options on the person scope, the whole frame (1 everywhere) on the
// full-frame scope. The mask pass sees the same names as int constants
// (MaskModeConstantsGlsl): kMaskModeAlpha, kMaskModeLumaKey, kMaskModeEverywhere.
enum class MaskMode : int { kAlpha, kLumaKey, kEverywhere };
std::string MaskModeConstantsGlsl();

struct FrameworkSettings {
  // Matte: the person scope takes the mask from the input (its alpha or a
  // luma key); the whole-frame scope is 1 everywhere.
  Scope scope = Scope::kFullFrame;
  MaskMode maskMode = MaskMode::kAlpha;
  float lumaKey = 0.0f;
  float edgeSmooth = 0.0f;
  // Motion pass (and the foreground model's knobs).
  float motionSens = 0.0f;
  float motionDecay = 0.0f;
  // Effect pass.
  RenderScale renderScale = RenderScale::kAuto;
  bool studio3D = false;
  float inertia = 0.0f;
  // Debris.
  float debris = 0.0f;
  Material material = Material::kNone;
  float collide = 0.0f;
  float ground = 0.0f;

  bool PersonScope() const { return scope == Scope::kPerson; }
};

FrameworkSettings ReadFrameworkSettings(const ParamValues& values);

}  // namespace fxparams
