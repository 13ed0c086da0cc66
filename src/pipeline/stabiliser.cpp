// Input stabiliser: settles a flickering matte by blending the input's alpha
// with the previous stabilised frame unless the alpha changed a lot. Works at
// the input texture's own size and layout, in an 8-bit pair.
#include <algorithm>
#include <cmath>

#include "host/fx_base.h"
#include "pipeline/pass.h"

bool FXBase::StabiliserStep(const FFGLTextureStruct& input, float scale, fxpipe::Size effectSize, float edgeSmooth) {
  const int allocatedW = static_cast<int>(input.HardwareWidth ? input.HardwareWidth : input.Width);
  const int allocatedH = static_cast<int>(input.HardwareHeight ? input.HardwareHeight : input.Height);
  fxpipe::Size size{std::max(1, allocatedW), std::max(1, allocatedH)};
  // The part of the input that holds the picture, as the frame driver has it.
  const float maxU = allocatedW > 0 ? static_cast<float>(input.Width) / static_cast<float>(allocatedW) : 1.0f;
  const float maxV = allocatedH > 0 ? static_cast<float>(input.Height) / static_cast<float>(allocatedH) : 1.0f;
  if (scale < 0.999f) {
    size.width = std::min(size.width, effectSize.width);
    size.height = std::min(size.height, effectSize.height);
  }
  if (size.width != stabiliserSize_.width || size.height != stabiliserSize_.height || !stabilised_.BothExist()) {
    const bool ok = stabilised_.Allocate(size.width, size.height, GL_RGBA8);
    stabiliserSize_ = size;  // recorded whatever the result; a missing member reallocates next frame
    stabilised_.RestartWarmup();
    if (!ok) return false;
  }
  const float amin = static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * frameDt_));
  const bool drawn = fxpipe::RunPass(stabilised_.Next(), stabiliseProgram_, Quad(),
                                     {{"inputTexture", 0, input.Handle}, {"prevTex", 1, stabilised_.Current().GetTexture()}},
                                     [&](ffglex::FFGLShader& s) {
                                       s.Set("maxUV", maxU, maxV);
                                       s.Set("amin", amin);
                                       s.Set("warm", stabilised_.Warm());
                                     });
  if (drawn) stabilised_.Advance();
  return drawn;
}
