#include "debris/debris_material.h"

#include <algorithm>
#include <cmath>

namespace fxdebris {

int MaterialIndex(fxparams::Material materialOption, int defaultMaterial) {
  const int first = static_cast<int>(fxparams::Material::kFragment);
  const int option = static_cast<int>(materialOption);
  const int index = option >= first ? option - first : defaultMaterial;
  return std::clamp(index, 0, kMaterialCount - 1);
}

float DebrisSeed(std::int64_t frame) {
  const std::int64_t wrapped = ((frame % 9973) + 9973) % 9973;
  // Steps of 0.61803 from 1, wrapped into [1, 8): the hashes multiply the
  // seed by up to about 780, and below 8 that product stays under 8192,
  // where a float still resolves a thousandth. The product of the two
  // floats is exact in double, so the first frames keep the float values
  // of the unwrapped rule, and the wrap itself is exact.
  const double step = static_cast<double>(wrapped) * static_cast<double>(0.61803f);
  return static_cast<float>(std::fmod(step, 7.0)) + 1.0f;
}

float AdvanceDebrisClock(float clock, float dt) {
  const float wrapped = std::fmod(clock + dt, 4096.0f);
  return wrapped < 0.0f ? wrapped + 4096.0f : wrapped;
}

}  // namespace fxdebris
