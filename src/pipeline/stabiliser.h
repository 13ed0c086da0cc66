// The input stabiliser: settles a flickering matte by blending the input's
// alpha with the previous stabilised frame unless the alpha changed a lot.
//
// Owns. Its program (compiled when the instance's schedule says,
// program_schedule.h) and an 8-bit pair at
// the input texture's allocated size and layout (at reduced render scale at
// most the effect size), so that the passes after it read it as they would
// read the input.
//
// Life cycle. The pair is made on the first Run and again when the size
// changes; a frame without the stabiliser (Rest) makes the next Run start
// its warm-up again, as the matte it remembers is stale. Release (GL
// clean-up) frees the program and the pair.
//
// Cost per frame while it runs: one pass over the input's texels with two
// fetches each, about 2 copy passes of an output of the input's size.
#pragma once

#include "pipeline/frame_rules.h"
#include "pipeline/program_schedule.h"
#include "pipeline/targets.h"
#include "sdk/ffglex.h"

namespace fxpipe {

class InputStabiliser {
 public:
  // The input as the frame driver has it, and this frame's settings.
  struct Frame {
    GLuint input = 0;
    Size allocated{1, 1};  // the input texture's allocated size
    float maxU = 1.0f;     // the picture lies in 0..maxU x 0..maxV of it
    float maxV = 1.0f;
    float scale = 1.0f;  // render scale; below 1 the pair is at most the effect size
    Size effectSize{1, 1};
    float edgeSmooth = 0.8f;
    float dt = 1.0f / 60.0f;
  };

  // Hands the program to the schedule.
  void Init(ProgramSchedule& schedule);
  void Release();
  // This frame needs the program (ProgramSchedule::Need).
  bool NeedProgram(ProgramSchedule& schedule) { return schedule.Need(program_); }

  // One step; returns the texture the passes after it read: the stabilised
  // input, or the input itself when the step could not run.
  GLuint Run(const ffglex::FFGLScreenQuad& quad, const Frame& frame);
  // A frame without the stabiliser.
  void Rest() { ran_ = false; }

 private:
  bool Step(const ffglex::FFGLScreenQuad& quad, const Frame& frame);

  ffglex::FFGLShader program_;
  TargetPair stabilised_;
  Size size_{0, 0};
  bool ran_ = false;  // the last frame ran a step
};

}  // namespace fxpipe
