/*
 * Blends each input frame with the last stabilised one on the GPU and hands back the texture that
 * later passes read. Run decides whether the remembered frame is still usable, Step sizes the pair
 * and draws, and the pair flips only after a pass that drew. Whenever Step fails, the frame
 * carries on with the unstabilised input.
 */
#include "pipeline/stabiliser.h"

#include <algorithm>
#include <cmath>

#include "glsl/kPassVS.h"
#include "glsl/kStabiliseFS.h"
#include "pipeline/pass.h"

namespace fxpipe {

void InputStabiliser::Init(ProgramSchedule& schedule) { schedule.Add(program_, kPassVS, kStabiliseFS); }

void InputStabiliser::Release() {
  program_.FreeGLResources();
  stabilised_.Release();
  size_ = {0, 0};
  ran_ = false;
}

GLuint InputStabiliser::Run(const ffglex::FFGLScreenQuad& quad, const Frame& frame) {
  if (!ran_) stabilised_.RestartWarmup();
  ran_ = true;
  return Step(quad, frame) ? stabilised_.Current().GetTexture() : frame.input;
}

bool InputStabiliser::Step(const ffglex::FFGLScreenQuad& quad, const Frame& frame) {
  Size size{std::max(1, frame.allocated.width), std::max(1, frame.allocated.height)};
  // At reduced scale the pair shrinks to the effect size but never grows past the input: 1920 wide
  // input with a 960 wide effect gives 960.
  if (frame.scale < kFullScale) {
    size.width = std::min(size.width, frame.effectSize.width);
    size.height = std::min(size.height, frame.effectSize.height);
  }
  if (size.width != size_.width || size.height != size_.height || !stabilised_.BothExist()) {
    const bool ok = stabilised_.Allocate(size.width, size.height, GL_RGBA8);
    size_ = size;  // recorded whatever the result; a missing member reallocates next frame
    stabilised_.RestartWarmup();
    if (!ok) return false;
  }
  // The power ties the blend to time, not to frame count. With edgeSmooth 0.8, a 1/60 s frame
  // gives 1 - 0.72 = 0.28 and a 1/30 s frame gives 1 - 0.72^2 = 0.48, the same as two short
  // frames.
  const float amin = static_cast<float>(1.0 - std::pow(0.9 * frame.edgeSmooth, 60.0 * frame.dt));
  const bool drawn = RunPass(stabilised_.Next(), program_, quad,
                             {{"inputTexture", 0, frame.input}, {"prevTex", 1, stabilised_.Current().GetTexture()}},
                             [&](ffglex::FFGLShader& s) {
                               s.Set("maxUV", frame.maxU, frame.maxV);
                               s.Set("amin", amin);
                               s.Set("warm", stabilised_.Warm());
                             });
  // Without a drawn pass, Next holds nothing new, so flipping would make it the history and use up
  // a warm-up frame.
  if (drawn) stabilised_.Advance();
  return drawn;
}

}  // namespace fxpipe
