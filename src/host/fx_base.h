// FXBase: the effect framework shared by a family of effects. An effect
// declares its own parameters, then calls SetupEffect with its GLSL body; the
// framework adds its parameter block, assembles the main fragment source and
// runs the frame pipeline: input stabiliser, analysis fields at 480 pixels
// wide, the effect pass on one of three routes, then the output stretch or
// the debris. Hooks are empty here and overridden by the layers above.
//
// Each stage is a subsystem that owns its state and GL objects (the input
// stabiliser, the analysis fields, the effect routes, the debris system and
// the diagnostics); FXBase holds them, reads the parameters, and its frame
// driver (frame_driver.cpp) is the ordered list of their calls.
//
// Parameters come from the parameter table (params/param_table.h): an
// effect declares its own rows, SetupEffect adds the framework's block, and
// each frame reads every value once into typed settings (the framework's
// FrameworkSettings, and the effect's own through ReadEffectSettings).
#pragma once

#include <array>
#include <string>

#include "debris/debris_system.h"
#include "diag/diagnostics.h"
#include "params/param_table.h"
#include "params/settings.h"
#include "pipeline/analysis_fields.h"
#include "pipeline/effect_routes.h"
#include "pipeline/frame_rules.h"
#include "pipeline/program_schedule.h"
#include "pipeline/stabiliser.h"
#include "pipeline/targets.h"
#include "sdk/ffglqs.h"

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override = default;

  // The debris material an effect's "Auto" stands for (SetupEffect).
  int DefaultDebrisMaterial() const { return defaultDebrisMaterial_; }

 protected:
  // The last call of an effect's constructor: declares the framework's
  // parameters, gives every parameter its display name and assembles the
  // effect's main fragment source from its body.
  void SetupEffect(const std::string& effectBody, bool make3D, int defaultDebrisMaterial, int scopeMaskSelector);

  // The effect reads the motion field; the framework then computes it every frame.
  void EnableMotionField() { motionField_ = true; }

  // Declares one of the effect's own parameters, with the table's default.
  void DeclareParam(fxparams::ParamId id) { AddParam(fxparams::MakeParam(id)); }

  // This moment's value of every parameter: what the host set for those the
  // effect declared, the table's default for the others.
  fxparams::ParamValues ReadParamValues() const;

  // The program that draws this frame's effect pass (the main program, or its
  // variant without the Studio 3D look while the look is off); the one bound
  // when SetEffectUniforms runs.
  ffglex::FFGLShader& EffectProgram() { return effectProgram_ ? *effectProgram_ : MainShader(); }
  // The size of this frame's effect pass target (its `resolution`) and the
  // host viewport's height; set before SetEffectUniforms runs.
  struct EffectPassSize {
    int width = 0;
    int height = 0;
    int outputHeight = 0;
  };
  const EffectPassSize& EffectPassSizeOfFrame() const { return effectPassSize_; }

  // Framework hooks, called by the frame driver at fixed points of a frame.
  // First of all, with the values of the frame: the effect makes its typed
  // settings of the frame from them.
  virtual void ReadEffectSettings(const fxparams::ParamValues&) {}
  virtual void SetEffectUniforms() {}  // effect program bound, just before its quad is drawn
  virtual void OnEffectDrawn() {}  // right after the effect quad
  // The analysis fields of the frame are made, before the effect pass.
  virtual void OnFieldsReady(const fxpipe::FrameFields&) {}
  // Asked once per frame, after ReadEffectSettings and before the analysis fields: true computes the
  // foreground field (a background model, pipeline/foreground.h) too.
  virtual bool ForegroundFieldWanted() const { return false; }
  // Asked at the same point: true runs the motion pass this frame. The
  // framework's answer is whether the effect's shader reads the motion
  // field; an effect that reads it on the CPU adds its own reasons. (The
  // debris route reads it too; the frame driver adds that.)
  virtual bool MotionFieldWanted() const { return effectReadsMotion_; }

  // SDK hooks: GL initialisation hands every program (the main one among
  // them) to the schedule, which compiles them as the frames need them
  // (pipeline/program_schedule.h); Render is the frame driver, Clean
  // releases every GL resource of the framework.
  FFResult Init() override;
  void Update() override;
  FFResult Render(const ProcessOpenGLStruct& frame) override;
  void Clean() override;

  // Every program compiled now and every warm-up done (tests, and
  // benchmarks that time settled frames).
  void FinishPrograms() { schedule_.Finish(); }
  const fxpipe::ProgramSchedule& Schedule() const { return schedule_; }

  // The analysis fields, for inspection and tests (a frame hands its fields
  // to the hooks); the last frame's fields as the driver handed them on.
  fxpipe::TargetPair& MaskField() { return fields_.Mask(); }
  int AnalysisFieldHeight() const { return fields_.Height(); }
  const fxpipe::FrameFields& LastFrameFields() const { return lastFields_; }

  // The debris system, for inspection by the layers above and tests.
  fxdebris::DebrisSystem& Debris() { return debris_; }

 private:
  // The effect pass of a frame: the effect program (effectProgram_) with
  // the input, the fields and the effect's uniforms, one quad into `target` (cleared
  // first), or into the framebuffer bound at entry when there is none.
  struct EffectPassFrame {
    GLuint input = 0;
    float maxU = 1.0f;
    float maxV = 1.0f;
    const ffglex::RenderTarget* target = nullptr;
    bool largeOutput = false;
    const fxpipe::FrameFields* fields = nullptr;
  };
  // The effect program's fixed texture units, one per sampler the common
  // library and the wrapper main declare.
  enum EffectUnit : GLuint {
    kInputUnit = 0,       // inputTexture
    kMaskUnit = 1,        // maskField
    kMotionUnit = 3,      // motionField
    kBodyUnit = 5,        // physField
    kRideCellsUnit = 14,  // fxRideCells
    kInertiaUnit = 15,    // inertiaField
  };
  void DrawEffectPass(const EffectPassFrame& pass, const GLint hostViewport[4]);
  // The program of the frame's effect pass: the main one with the Studio 3D
  // look, the variant without it otherwise; while the one wanted is not
  // ready, the other one. Null when neither can be had.
  ffglex::FFGLShader* ChooseEffectProgram(bool studio3D);
  // The debris route's programs for this frame: compiled in the first
  // frame; in later ones, compiled and drawn once before (births are
  // possible on the person scope only).
  bool DebrisProgramsReady(int material, bool birthsPossible);
  // The debris step and its draw of the final picture, on the debris route,
  // with this frame's material row and settings.
  void DebrisFrame(int material, const fxparams::FrameworkSettings& settings, const fxpipe::FrameFields& fields,
                   const GLint hostViewport[4]);

  bool genericInertia_ = false;
  bool effectReadsMotion_ = false;  // the effect body samples the motion field
  bool effectReadsBody_ = false;    // the effect body samples the body field
  EffectPassSize effectPassSize_;
  bool make3D_ = false;
  bool motionField_ = false;
  int defaultDebrisMaterial_ = 0;
  // Host index of each table row the effect declared, -1 for the others.
  std::array<int, fxparams::kParamCount> paramIndex_{};

  // The main program without the Studio 3D look (FX_MAKE_3D 0), in the
  // schedule next to the main program, so that switching the look never
  // compiles in a frame. Empty source: the effect has no 3D look.
  std::string flatSource_;
  ffglex::FFGLShader flatProgram_;
  ffglex::FFGLShader* effectProgram_ = nullptr;  // chosen per frame
  bool mainUniformsSent_ = false;                // the SDK set this frame's uniforms on the main program

  // When the programs are compiled.
  fxpipe::ProgramSchedule schedule_;

  // The subsystems, in the order a frame calls them; each owns its state
  // and GL objects, and Clean releases them all.
  fxdiag::Diagnostics diagnostics_;
  fxpipe::InputStabiliser stabiliser_;
  fxpipe::AnalysisFields fields_;
  fxpipe::EffectRoutes routes_;
  fxdebris::DebrisSystem debris_;

  // Frame to frame.
  fxpipe::FrameFields lastFields_;  // for inspection only
  float frameDt_ = 1.0f / 60.0f;
  double lastHostTime_ = -1.0;  // < 0: the next frame takes the default step
  fxpipe::BarClock barClock_;
};
