#include "params/framework_params.h"

#include <algorithm>

namespace fxparams {

std::string DisplayName(const std::string& internalName) {
  std::string display = internalName;
  std::replace(display.begin(), display.end(), '_', ' ');
  return display;
}

}  // namespace fxparams
