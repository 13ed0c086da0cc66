#include "params/framework_params.h"

#include <algorithm>

#include "sdk/params.h"

namespace fxparams {

std::string DisplayName(const std::string& internalName) {
  std::string display = internalName;
  std::replace(display.begin(), display.end(), '_', ' ');
  return display;
}

std::vector<std::shared_ptr<ffglqs::Param>> FrameworkParams(const FrameworkParamSettings& settings) {
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;
  std::vector<std::shared_ptr<ffglqs::Param>> params;

  // The motion pass is driven by the effect's Motion_Sens / Motion_Decay when
  // the effect declares them; the framework adds no motion parameters then.
  if (settings.make3D) params.push_back(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
  // Debris pieces break off the performer's outline in the person mask, so
  // Debris and Material show only with Scope "Person"; with "Full Frame"
  // (mask 1 everywhere) nothing is born and the debris frames only composite.
  params.push_back(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
  params.push_back(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
  params.push_back(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
  params.push_back(ParamOption::Create("Material",
                                       {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                        "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"},
                                       0));
  params.push_back(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
  params.push_back(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
  // Selector 2: the whole frame, person mask from the input's alpha.
  const bool fullFrame = settings.scopeMaskSelector == kSelectorFullFrameAlpha;
  params.push_back(ParamOption::Create("Scope", {"Full Frame", "Person"}, fullFrame ? 0 : 1));
  params.push_back(ParamOption::Create("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, 0));
  params.push_back(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
  params.push_back(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

  return params;
}

}  // namespace fxparams
