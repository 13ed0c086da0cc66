// The foreground field: a background model at half the analysis size and
// the closed foreground mask of "what is not the background" (its codes in
// foreground_codes.h), with the colour beside it, for effects that find
// people walking past a fixed camera (the model and its rules are described
// in foreground.cpp).
//
// Owns. Its two programs (compiled by Prepare at GL initialisation, or on
// first use; a failed compile is not retried until Release), the model pair
// (background rgb, noise; 32-bit float), the state pair (last luma, seconds
// still, foreground, confirmed; 32-bit float), the closed field, the
// near-motion mask and a scratch for the one-dimensional passes, all at
// half the analysis size.
//
// Life cycle. Nothing exists until the first Run; a new analysis size
// reallocates and starts the model again, and so does a frame without a Run
// (Skip), as the scene may have changed meanwhile. Release (GL clean-up)
// frees programs and targets and forgets the failed compile.
//
// Cost per frame, only while an effect asks for it: four model passes, four
// one-dimensional motion passes and four close passes at 240 x h/2; nothing
// on other frames.
#pragma once

#include <algorithm>

#include "pipeline/foreground_codes.h"
#include "pipeline/frame_rules.h"
#include "pipeline/targets.h"
#include "sdk/ffglex.h"

namespace fxpipe {

class ForegroundModel {
 public:
  // What a frame's update reads: the input (the part 0..maxU, 0..maxV holds
  // the picture), the time step and the two settings of the effect.
  struct Frame {
    GLuint input = 0;
    float maxU = 1.0f;
    float maxV = 1.0f;
    float dt = 1.0f / 60.0f;
    float sensitivity = 0.5f;  // motion sensitivity: 0 -> 5 deviations, 1 -> 1.5
    float decay = 0.9f;        // motion decay: sets the hold time
  };

  // The foreground is drawn at half the analysis size (240 x h/2): people
  // are tens of texels tall there, and it costs a quarter.
  static int FieldWidth() { return kAnalysisWidth / 2; }
  static int FieldHeight(int analysisHeight) { return std::max(analysisHeight / 2, 8); }

  // Compiles the programs, so that switching to the foreground later costs
  // no compile in a frame; false when they do not compile.
  bool Prepare();
  // Updates the model and closes the foreground into Field(); false when the
  // programs or targets are missing (nothing drawn then).
  bool Run(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame);
  // A frame without the foreground: the next Run starts the model again.
  void Skip() { ran_ = false; }
  // A step of an update whose result nobody reads: the driver generates a
  // program's code at its first draw with each combination of target
  // format and bound textures (the software renderer takes most of a
  // second for all of the model's), and this way it does so a part a
  // frame, in frames chosen for it, rather than all in the frame the
  // foreground is switched on. True after the last step, when the targets
  // have gone again. The next Run starts the model afresh either way.
  bool WarmUpStep(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame);
  void Release();

  // The foreground codes in r (kForegroundMoving, kForegroundStill,
  // kBackground), colour in gba, at the field size; exists once computed.
  ffglex::RenderTarget& Field() { return field_; }

 private:
  void ReleaseTargets();
  // Run drawing only the first passLimit passes of a frame.
  bool RunPasses(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame,
                 int passLimit);
  static constexpr int kAllPasses = 1 << 20;

  ffglex::FFGLShader modelProgram_;
  ffglex::FFGLShader closeProgram_;
  bool compileFailed_ = false;
  TargetPair model_;
  TargetPair state_;
  ffglex::RenderTarget field_;       // the closed foreground field (Field)
  ffglex::RenderTarget nearMotion_;  // where texels moved lately, opened, then spread for the model
  ffglex::RenderTarget scratch_;     // between the two directions of a one-dimensional pass pair
  double age_ = -1.0;                // seconds of history in the model; < 0 starts it again
  bool ran_ = false;                 // the model was updated in the last frame
  int warmUpStep_ = 0;               // the next step of WarmUpStep
};

}  // namespace fxpipe
