// PNG output of host pictures (libpng). Our pictures are premultiplied and
// stored bottom-up; a PNG is straight alpha and top-down, so the writer flips
// the rows and converts the colour as asked.
#pragma once

#include <string>

#include "qelhost/image.h"

namespace qelhost {

enum class PngAlpha {
  kStraight,   // RGBA, colour divided by alpha (what PNG viewers expect)
  kOverBlack,  // RGB, the picture composited over opaque black (exact for premultiplied data)
};

// Writes the picture; false with the reason in *error on failure.
bool WritePng(const std::string& path, const Image& image, PngAlpha alpha, std::string* error);

}  // namespace qelhost
