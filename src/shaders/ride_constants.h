#pragma once
// The ride (the wrapper main's sway of the picture with the body) in numbers
// that the C++ side and the shaders share: the wrapper main, the inertia
// low-pass and the still map of the ride's cells read them as GLSL constants.
#include <string>

namespace fxshaders {

// Radius of the ride's low-pass disc, as a share of the picture's height.
inline constexpr float kRideRadius = 0.04f;
// A low-passed displacement shorter than this (in uv) moves nothing.
inline constexpr float kRideStill = 0.0015f;
// The still map has one cell per kRideCell x kRideCell texels of the body field.
inline constexpr int kRideCell = 8;

// What the still map is drawn with, for a body field of fieldW x fieldH
// texels and a disc round in pixels of aspect aspYX (height / width): the
// disc's reach in texels, a texel more for rounding, and the still edge a
// hair lower.
struct RideReach {
  float x;
  float y;
  float still;
};
inline RideReach RideReachTexels(float aspYX, float fieldW, float fieldH) {
  return {kRideRadius * aspYX * fieldW + 1.0f, kRideRadius * fieldH + 1.0f, kRideStill * 0.99f};
}

// The three as GLSL constants (fxRideRadius, fxRideStill, fxRideCell), one per line.
inline std::string RideConstantsGlsl() {
  return "const float fxRideRadius = " + std::to_string(kRideRadius) + ";\n" +
         "const float fxRideStill = " + std::to_string(kRideStill) + ";\n" +
         "const int fxRideCell = " + std::to_string(kRideCell) + ";\n";
}

}  // namespace fxshaders
