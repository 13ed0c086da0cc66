#include "sdk/params.h"

#include <cmath>

namespace ffglqs {

void ParamOption::SetValue(float value) {
  // Hosts send the element value of an option (0, 1, 2, ...). Anything that
  // does not round to an existing option (too large, negative, NaN) selects
  // option 0 rather than an index the shaders and the CPU would read past.
  const float index = std::floor(value + 0.5f);  // as the shaders read it: int( X + 0.5 )
  const bool valid = std::isfinite(index) && index >= 0.0f && index < static_cast<float>(options_.size());
  Param::SetValue(valid ? index : 0.0f);
}

}  // namespace ffglqs
