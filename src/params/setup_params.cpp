// The framework's parameter block, declared by SetupEffect after the effect's own.
#include "host/fx_base.h"
#include "params/framework_params.h"

void FXBase::DeclareFrameworkParams(bool make3D, int scopeMaskSelector) {
  using ffglqs::ParamBool;
  using ffglqs::ParamOption;
  using ffglqs::ParamRange;

  // The motion pass is driven by the effect's Motion_Sens / Motion_Decay when
  // the effect declares them; the framework adds no motion parameters then.
  if (make3D) AddParam(ParamRange::Create("Studio_3D", 0.0f, {0.0f, 1.0f}));
  // Debris pieces break off the performer's outline in the person mask, so
  // Debris and Material show only with Scope "Person"; with "Full Frame"
  // (mask 1 everywhere) nothing is born and the debris frames only composite.
  AddParam(ParamRange::Create("Debris", 0.35f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Collide", 1.0f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Ground", 1.0f, {0.0f, 1.0f}));
  AddParam(ParamOption::Create("Material",
                               {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                                "Light", "Sparks", "Sand Dust", "Digital"},
                               0));
  AddParam(ParamRange::Create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
  AddParam(ParamRange::Create("Inertia", 1.0f, {0.0f, 2.0f}));
  // Selector 2: the whole frame, person mask from the input's alpha.
  const bool fullFrame = scopeMaskSelector == fxparams::kSelectorFullFrameAlpha;
  AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, fullFrame ? 0 : 1));
  AddParam(ParamOption::Create("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, 0));
  AddParam(ParamRange::Create("Luma_Key", 0.12f, {0.0f, 1.0f}));
  AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

  for (FFUInt32 i = 0; i < GetNumParams(); ++i) SetParamDisplayName(i, fxparams::DisplayName(ParamAt(i)->GetName()));
}
