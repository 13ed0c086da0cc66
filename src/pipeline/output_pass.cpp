// Reduced-scale rendering: the effect is drawn into a pooled image of
// W' x H' and stretched over the host's viewport by the output pass.
#include "glsl/kCopyFS.h"
#include "glsl/kPassVS.h"
#include "host/fx_base.h"
#include "pipeline/pass.h"

bool FXBase::SetupReducedScale(fxpipe::Size effectSize) {
  if (!copyProgram_.IsReady() && !copyCompileFailed_) {
    if (!copyProgram_.Compile(kPassVS, kCopyFS)) copyCompileFailed_ = true;  // not retried until GL clean-up
  }
  if (copyProgram_.IsReady() && fxpipe::PoolAcquire(reducedHolder_, effectSize.width, effectSize.height)) {
    reducedSize_ = effectSize;
    return true;
  }
  reducedSize_ = {0, 0};
  return false;
}

void FXBase::OutputPass(const GLint hostViewport[4]) {
  if (!reducedHolder_) return;
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  fxpipe::RunPassInBoundFramebuffer(copyProgram_, Quad(), {{"src", 0, reducedHolder_->target.GetTexture()}});
}
