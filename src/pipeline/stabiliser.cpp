#include "pipeline/stabiliser.h"

#include <algorithm>
#include <cmath>

#include "glsl/kPassVS.h"
#include "glsl/kStabiliseFS.h"
#include "pipeline/pass.h"

namespace fxpipe {

bool InputStabiliser::Init() { return program_.Compile(kPassVS, kStabiliseFS); }

void InputStabiliser::Release() {
  program_.FreeGLResources();
  stabilised_.Release();
  size_ = {0, 0};
  ran_ = false;
}

GLuint InputStabiliser::Run(const ffglex::FFGLScreenQuad& quad, const FFGLTextureStruct& input, float scale,
                            Size effectSize, float edgeSmooth, float dt) {
  if (!ran_) stabilised_.RestartWarmup();
  ran_ = true;
  return Step(quad, input, scale, effectSize, edgeSmooth, dt) ? stabilised_.Current().GetTexture() : input.Handle;
}

bool InputStabiliser::Step(const ffglex::FFGLScreenQuad& quad, const FFGLTextureStruct& input, float scale,
                           Size effectSize, float edgeSmooth, float dt) {
  const int allocatedW = static_cast<int>(input.HardwareWidth ? input.HardwareWidth : input.Width);
  const int allocatedH = static_cast<int>(input.HardwareHeight ? input.HardwareHeight : input.Height);
  Size size{std::max(1, allocatedW), std::max(1, allocatedH)};
  // The part of the input that holds the picture, as the frame driver has it.
  const float maxU = allocatedW > 0 ? static_cast<float>(input.Width) / static_cast<float>(allocatedW) : 1.0f;
  const float maxV = allocatedH > 0 ? static_cast<float>(input.Height) / static_cast<float>(allocatedH) : 1.0f;
  if (scale < 0.999f) {
    size.width = std::min(size.width, effectSize.width);
    size.height = std::min(size.height, effectSize.height);
  }
  if (size.width != size_.width || size.height != size_.height || !stabilised_.BothExist()) {
    const bool ok = stabilised_.Allocate(size.width, size.height, GL_RGBA8);
    size_ = size;  // recorded whatever the result; a missing member reallocates next frame
    stabilised_.RestartWarmup();
    if (!ok) return false;
  }
  const float amin = static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * dt));
  const bool drawn = RunPass(stabilised_.Next(), program_, quad,
                             {{"inputTexture", 0, input.Handle}, {"prevTex", 1, stabilised_.Current().GetTexture()}},
                             [&](ffglex::FFGLShader& s) {
                               s.Set("maxUV", maxU, maxV);
                               s.Set("amin", amin);
                               s.Set("warm", stabilised_.Warm());
                             });
  if (drawn) stabilised_.Advance();
  return drawn;
}

}  // namespace fxpipe
