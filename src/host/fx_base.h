// FXBase: the effect framework shared by a family of effects. An effect
// declares its own parameters, then calls SetupEffect with its GLSL body; the
// framework adds its parameter block, assembles the main fragment source and
// runs the frame pipeline: input stabiliser, analysis fields at 480 pixels
// wide, the effect pass on one of three routes, then the output stretch or
// the debris. Hooks are empty here and overridden by the layers above.
#pragma once

#include <string>
#include <string_view>

#include "debris/debris_system.h"
#include "diag/perf_log.h"
#include "pipeline/frame_rules.h"
#include "pipeline/targets.h"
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

  // The program that draws this frame's effect pass (the main program, or its
  // variant without the Studio 3D look while the look is off); the one bound
  // when SetEffectUniforms runs.
  ffglex::FFGLShader& EffectProgram() { return effectProgram_ ? *effectProgram_ : MainShader(); }

  // Framework hooks, called by the frame driver at fixed points of a frame.
  virtual void SetEffectUniforms() {}  // effect program bound, just before its quad is drawn
  virtual void OnEffectDrawn() {}      // right after the effect quad
  virtual void OnFieldsReady() {}      // analysis fields computed, before the effect pass
  // Asked once per frame before the analysis fields: true computes the
  // foreground field (a background model, src/pipeline/foreground.cpp) too.
  virtual bool ForegroundFieldWanted() const { return false; }

  // SDK hooks: GL initialisation compiles the pass programs, Render is the
  // frame driver, Clean releases every GL resource of the framework.
  FFResult Init() override;
  FFResult Render(const ProcessOpenGLStruct& frame) override;
  void Clean() override;

  // Analysis fields for the layers above (valid after the fields stage of a frame).
  fxpipe::TargetPair& MaskField() { return maskField_; }
  fxpipe::TargetPair& MotionField() { return motionFieldPair_; }
  int AnalysisFieldHeight() const { return analysisHeight_; }
  // Foreground 0..1 in r, at the analysis size; exists once computed.
  ffglex::RenderTarget& ForegroundField() { return foregroundA_; }
  bool AnalysisAllocated() const { return analysisHeight_ > 0; }

 private:
  // Set-up parts.
  void DeclareFrameworkParams(bool make3D, int scopeMaskSelector);
  void AssembleMainSource(const std::string& effectBody, bool make3D);

  // Targets.
  bool AllocateAnalysisSet(int height);
  void ReleaseTargets();

  // Passes of a frame.
  bool StabiliserStep(const FFGLTextureStruct& input, float scale, fxpipe::Size effectSize, float edgeSmooth);
  void RunFieldPasses(GLuint input, float maxU, float maxV, float maskMode, float lumaKey, float edgeSmooth);
  void RunPhysicsPasses(float dt, float inertia, bool largeOutput, const GLint hostViewport[4]);
  bool SetupReducedScale(fxpipe::Size effectSize);
  bool RunForegroundPasses(GLuint input, float maxU, float maxV);
  void ReleaseForeground();
  void OutputPass(const GLint hostViewport[4]);

  // Debris (effect image broken into GPU-simulated pieces).
  bool PrepareDebris(fxpipe::Size effectSize);
  void SimulateDebris();
  void DrawDebris(const GLint hostViewport[4]);
  // ---- Debris state (src/debris) ----
  // Programs, state rows, atlas, clock and frame counter of the pieces; the
  // effect image fxTex stays in fxTexHolder_. ReleaseDebris is GL clean-up.
 protected:
  fxdebris::DebrisSystem& Debris() { return debris_; }  // for inspection by layers above and tests

 private:
  void ReleaseDebris();
  fxdebris::DebrisSystem debris_;
  // ---- end of debris state ----

  // Diagnostics.
  void PerfLogFrameStart();
  void BeginPassTimer(int stage);
  void EndPassTimers();
  void PerfLogFrameEnd(int viewportWidth, int viewportHeight, float scale);

  bool genericInertia_ = false;
  bool make3D_ = false;
  bool motionField_ = false;
  int defaultDebrisMaterial_ = 0;

  // Programs.
  ffglex::FFGLShader maskProgram_;
  ffglex::FFGLShader blurProgram_;
  ffglex::FFGLShader motionProgram_;
  ffglex::FFGLShader physicsProgram_;
  ffglex::FFGLShader physicsSignalProgram_;
  ffglex::FFGLShader stabiliseProgram_;
  ffglex::FFGLShader fieldSmoothProgram_;
  ffglex::FFGLShader inertiaProgram_;
  ffglex::FFGLShader copyProgram_;  // compiled on first use
  // The main program without the Studio 3D look (FX_MAKE_3D 0), compiled at
  // GL initialisation next to the main program, so that switching the look
  // never compiles in a frame. Empty source: the effect has no 3D look.
  std::string flatSource_;
  ffglex::FFGLShader flatProgram_;
  ffglex::FFGLShader* effectProgram_ = nullptr;  // chosen per frame
  bool copyCompileFailed_ = false;

  // Analysis set at 480 x h.
  int analysisHeight_ = 0;  // recorded size; 0 = not allocated
  ffglex::RenderTarget scratchA_;
  ffglex::RenderTarget scratchB_;
  fxpipe::TargetPair maskField_;
  fxpipe::TargetPair motionFieldPair_;
  fxpipe::TargetPair bodyP_;  // shares its index with bodyV_
  fxpipe::TargetPair bodyV_;
  fxpipe::DualTarget bodyVP_[2];        // draws bodyV_ and bodyP_ member i at once
  ffglex::RenderTarget bodySignal_;     // the physics window's signal, per texel (32-bit float)
  static constexpr int kSignalMargin = 4;  // texels of bodySignal_ beyond the fields on each side
  ffglex::RenderTarget inertiaField_;

  // Foreground field: background model pair (mean rgb, variance), state
  // pair (raw foreground, seconds foreground), the closed foreground and a
  // scratch for the close; programs compiled on first use.
  ffglex::FFGLShader foregroundProgram_;
  ffglex::FFGLShader foregroundCloseProgram_;
  bool foregroundCompileFailed_ = false;
  fxpipe::TargetPair foregroundModel_;
  fxpipe::TargetPair foregroundState_;
  ffglex::RenderTarget foregroundA_;
  ffglex::RenderTarget foregroundB_;
  double foregroundAge_ = -1.0;  // seconds of history in the model; < 0 starts it again
  bool foregroundRan_ = false;   // the model was updated in the last frame

  // Input stabiliser.
  fxpipe::TargetPair stabilised_;
  fxpipe::Size stabiliserSize_{0, 0};
  bool stabiliserRan_ = false;

  // Reduced-scale image and debris effect image, both from the shared pool.
  fxpipe::PoolEntry* reducedHolder_ = nullptr;
  fxpipe::Size reducedSize_{0, 0};
  fxpipe::PoolEntry* fxTexHolder_ = nullptr;

  // Frame to frame.
  float frameDt_ = 1.0f / 60.0f;
  double lastHostTime_ = -1.0;
  fxpipe::BarClock barClock_;

  // ---- Diagnostics (src/diag): this instance's performance log ----
  // Its window, its ring of GPU timestamp pairs and the folder it writes to.
  // ReleaseDiagnostics (GL clean-up, called from Clean) deletes those
  // timestamp queries and the pass timers' queries of this GL context.
  fxdiag::PerfLog perfLog_;
  void ReleaseDiagnostics();
  // ---- end of diagnostics ----
};
