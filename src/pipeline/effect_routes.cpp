#include "pipeline/effect_routes.h"

#include "glsl/kCopyFS.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace fxpipe {

bool EffectRoutes::PrepareReducedScale(Size effectSize) {
  if (!copyProgram_.IsReady() && !copyCompileFailed_) {
    if (!copyProgram_.Compile(kPassVS, kCopyFS)) copyCompileFailed_ = true;  // not retried until GL clean-up
  }
  return copyProgram_.IsReady() && PoolAcquire(reduced_, effectSize.width, effectSize.height);
}

void EffectRoutes::Stretch(const ffglex::FFGLScreenQuad& quad, const GLint hostViewport[4]) {
  if (!reduced_) return;
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  RunPassInBoundFramebuffer(copyProgram_, quad, {{"src", 0, reduced_->target.GetTexture()}});
}

void EffectRoutes::Release() {
  copyProgram_.FreeGLResources();
  copyCompileFailed_ = false;
  PoolRelease(reduced_);
}

}  // namespace fxpipe
