#include "debris/debris_material.h"

#include <algorithm>
#include <cmath>

namespace fxdebris {

int MaterialIndex(int materialOption, int defaultMaterial) {
  const int index = materialOption >= 2 ? materialOption - 2 : defaultMaterial;
  return std::clamp(index, 0, kMaterialCount - 1);
}

float DebrisSeed(std::int64_t frame) {
  const std::int64_t wrapped = ((frame % 9973) + 9973) % 9973;
  return static_cast<float>(wrapped) * 0.61803f + 1.0f;
}

float AdvanceDebrisClock(float clock, float dt) {
  const float wrapped = std::fmod(clock + dt, 4096.0f);
  return wrapped < 0.0f ? wrapped + 4096.0f : wrapped;
}

}  // namespace fxdebris
