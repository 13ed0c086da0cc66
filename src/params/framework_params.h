// The parameters the framework adds after the effect's own, and the display
// names of the whole list.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ffglqs {
class Param;
}

namespace fxparams {

// Selector of the Scope / Mask_Source defaults that an effect asks for.
inline constexpr int kSelectorFullFrameAlpha = 2;

struct FrameworkParamSettings {
  bool make3D = false;
  int scopeMaskSelector = kSelectorFullFrameAlpha;
};

// The framework's parameter block, in its order, added after the effect's own.
std::vector<std::shared_ptr<ffglqs::Param>> FrameworkParams(const FrameworkParamSettings& settings);

// Internal name to display name: every underscore becomes a blank.
std::string DisplayName(const std::string& internalName);

}  // namespace fxparams
