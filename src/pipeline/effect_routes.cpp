/*
 * Stretches the pooled image the effect was drawn into over the host's viewport, once program and
 * image are both ready.
 */
#include "pipeline/effect_routes.h"

#include "glsl/kCopyFS.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace fxpipe {

void EffectRoutes::Init(ProgramSchedule& schedule) { schedule.Add(copyProgram_, kPassVS, kCopyFS); }

bool EffectRoutes::PrepareReducedScale(Size effectSize, ProgramSchedule& schedule) {
  // While the program is not ready, && skips the pool, so reduced_ keeps its earlier hold.
  return schedule.Need(copyProgram_) && PoolAcquire(reduced_, effectSize.width, effectSize.height);
}

void EffectRoutes::Stretch(const ffglex::FFGLScreenQuad& quad, const GLint hostViewport[4]) {
  if (!reduced_) return;
  // Passes the host's x and y too, as its viewport may not start at 0, 0.
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  RunPassInBoundFramebuffer(copyProgram_, quad, {{"src", 0, reduced_->target.GetTexture()}});
}

void EffectRoutes::Release() {
  copyProgram_.FreeGLResources();
  PoolRelease(reduced_);
}

}  // namespace fxpipe
