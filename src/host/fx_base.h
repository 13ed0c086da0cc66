// FXBase: the effect framework shared by a family of effects. An effect
// declares its own parameters, then calls SetupEffect with its GLSL body; the
// framework adds its parameter block, assembles the main fragment source and
// runs the frame. Hooks are empty here and overridden by the layers above.
#pragma once

#include <string>
#include <string_view>

#include "sdk/ffglqs.h"

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override = default;

  // Settings fixed by SetupEffect.
  bool GenericInertia() const { return genericInertia_; }
  bool Make3D() const { return make3D_; }
  bool MotionFieldEnabled() const { return motionField_; }
  int DefaultDebrisMaterial() const { return defaultDebrisMaterial_; }

 protected:
  // The last call of an effect's constructor: declares the framework's
  // parameters, gives every parameter its display name and assembles the
  // effect's main fragment source from its body.
  void SetupEffect(const std::string& effectBody, bool make3D, int defaultDebrisMaterial, int scopeMaskSelector);

  // The effect reads the motion field; the framework then computes it every frame.
  void EnableMotionField() { motionField_ = true; }

  // Value of a parameter found by internal name, or the fallback when there is none.
  float ParamValue(std::string_view name, float fallback) const;
  bool HasParam(std::string_view name) const { return GetParam(name) != nullptr; }

  // Framework hooks, called by the frame driver at fixed points of a frame.
  virtual void SetEffectUniforms() {}  // effect program bound, just before its quad is drawn
  virtual void OnEffectDrawn() {}      // right after the effect quad
  virtual void OnFieldsReady() {}      // analysis fields computed, before the effect pass

  // SDK hooks.
  FFResult Init() override;
  FFResult Render(const ProcessOpenGLStruct& frame) override;
  void Clean() override;

 private:
  void DeclareFrameworkParams(bool make3D, int scopeMaskSelector);
  void AssembleMainSource(const std::string& effectBody, bool make3D);

  bool genericInertia_ = false;
  bool make3D_ = false;
  bool motionField_ = false;
  int defaultDebrisMaterial_ = 0;
};
