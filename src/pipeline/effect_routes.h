// The effect pass's reduced-scale route and the output stretch: at a render
// scale below 1 the effect is drawn into a pooled image of W' x H' and
// stretched over the host's viewport. (The debris route's image belongs to
// the debris system; the direct route draws into the host's framebuffer.)
//
// Owns. The copy program of the stretch (compiled when the instance's
// schedule says, program_schedule.h) and its hold on the reduced image,
// an 8-bit image of the process-wide pool shared with every instance of the
// same GL context and size.
//
// Life cycle. PrepareReducedScale holds an image of this frame's effect size
// (a new size moves the hold); Release (GL clean-up) frees the program and
// lets go of the image, which is deleted with its last holder.
//
// Cost per frame on this route: the stretch, about one copy pass of the
// output (0.9 at 50 % of 1280 x 720); the effect pass itself then costs
// about the scale squared of its full-size cost.
#pragma once

#include "pipeline/frame_rules.h"
#include "pipeline/program_schedule.h"
#include "pipeline/targets.h"
#include "sdk/ffglex.h"

namespace fxpipe {

class EffectRoutes {
 public:
  // Hands the stretch's program to the schedule.
  void Init(ProgramSchedule& schedule);
  // True when the reduced image and the stretch are ready for this frame.
  bool PrepareReducedScale(Size effectSize, ProgramSchedule& schedule);
  // The image the effect pass draws into on the reduced-scale route.
  const ffglex::RenderTarget* ReducedImage() const { return reduced_ ? &reduced_->target : nullptr; }
  // Stretches the reduced image over the host viewport, into the framebuffer bound now.
  void Stretch(const ffglex::FFGLScreenQuad& quad, const GLint hostViewport[4]);
  void Release();

 private:
  ffglex::FFGLShader copyProgram_;
  PoolEntry* reduced_ = nullptr;
};

}  // namespace fxpipe
