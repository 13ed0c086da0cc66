// The parameter table: what the host sees is the table, and one frame's
// values become the typed settings the passes take, with the table's
// defaults for parameters an effect does not declare.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blobs/imag_blobs.h"
#include "host/fx_base.h"
#include "params/param_table.h"
#include "params/settings.h"

namespace {

using fxparams::ParamId;

TEST(ParamTable, TheEffectPublishesItsRowsThenTheFrameworkBlock) {
  IMAG_Blobs effect;
  std::vector<ParamId> order(fxparams::BlobEffectParams().begin(), fxparams::BlobEffectParams().end());
  for (ParamId id : fxparams::FrameworkParams(true)) order.push_back(id);
  ASSERT_EQ(effect.GetNumParams(), order.size());
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
    const ffglqs::Param& param = *effect.ParamAt(i);
    const fxparams::ParamRow& row = fxparams::Row(order[i]);
    SCOPED_TRACE(param.GetName());
    EXPECT_EQ(param.GetName(), row.name);
    EXPECT_EQ(fxparams::FindRow(param.GetName()), &row);
    EXPECT_EQ(param.GetDisplayName(), fxparams::DisplayName(row.name));
    EXPECT_EQ(param.GetDefault(), row.defaultValue);
    EXPECT_EQ(param.GetMin(), row.min);
    EXPECT_EQ(param.GetMax(), row.max);
    ASSERT_EQ(param.GetNumElements(), row.options.size());
    for (std::size_t k = 0; k < row.options.size(); ++k) EXPECT_EQ(*param.GetElementName(k), row.options[k]);
  }
  // Without the 3D look the framework block has no Studio_3D.
  EXPECT_EQ(fxparams::FrameworkParams(false).front(), ParamId::kDebris);
}

TEST(ParamTable, FrameworkSettingsFollowTheValues) {
  // The defaults: the whole frame (mask 1 everywhere), debris amount and
  // motion knobs as declared.
  const fxparams::FrameworkSettings d = fxparams::ReadFrameworkSettings(fxparams::ParamValues());
  EXPECT_EQ(d.scope, fxparams::Scope::kFullFrame);
  EXPECT_FALSE(d.PersonScope());
  EXPECT_EQ(d.maskMode, fxparams::MaskMode::kEverywhere);
  EXPECT_EQ(d.debris, 0.35f);
  EXPECT_EQ(d.motionSens, 0.6f);
  EXPECT_EQ(d.motionDecay, 0.92f);
  EXPECT_EQ(d.material, fxparams::Material::kNone);
  EXPECT_FALSE(d.studio3D);

  fxparams::ParamValues values;
  values.Set(ParamId::kScope, 1.0f);
  values.Set(ParamId::kMaskSource, 1.0f);
  values.Set(ParamId::kMaterial, 2.6f);
  values.Set(ParamId::kRenderScale, 3.0f);
  values.Set(ParamId::kStudio3D, 0.002f);
  const fxparams::FrameworkSettings s = fxparams::ReadFrameworkSettings(values);
  EXPECT_TRUE(s.PersonScope());
  EXPECT_EQ(s.maskMode, fxparams::MaskMode::kLumaKey);  // the luma key, now that the scope is the person
  EXPECT_EQ(s.material, fxparams::Material::kSolid);
  EXPECT_EQ(s.renderScale, fxparams::RenderScale::kHalf);
  EXPECT_TRUE(s.studio3D);
}

TEST(ParamTable, ShadersSeeEveryOptionByTheNameAndValueOfItsEnum) {
  // The constants the effect program's header and the mask pass declare.
  const std::string options = fxparams::OptionConstantsGlsl();
  const std::string maskModes = fxparams::MaskModeConstantsGlsl();
  const struct {
    const std::string& glsl;
    std::string name;
    int value;
  } cases[] = {
      {options, "kBlobSourceMotion", static_cast<int>(fxparams::BlobSource::kMotion)},
      {options, "kBlobSourceForeground", static_cast<int>(fxparams::BlobSource::kForeground)},
      {options, "kStyleCrosshair", static_cast<int>(fxparams::Style::kCrosshair)},
      {options, "kStyleBox", static_cast<int>(fxparams::Style::kBox)},
      {options, "kStyleBars", static_cast<int>(fxparams::Style::kBars)},
      {options, "kFillHalftone", static_cast<int>(fxparams::Fill::kHalftone)},
      {options, "kFillSolid", static_cast<int>(fxparams::Fill::kSolid)},
      {options, "kFillMix", static_cast<int>(fxparams::Fill::kMix)},
      {options, "kMaterialFragment", static_cast<int>(fxparams::Material::kFragment)},
      {options, "kMaterialDigital", static_cast<int>(fxparams::Material::kDigital)},
      {options, "kScopeFullFrame", static_cast<int>(fxparams::Scope::kFullFrame)},
      {options, "kMaskSourceLumaKey", static_cast<int>(fxparams::MaskSource::kLumaKey)},
      {options, "kRenderScaleThreeQuarters", static_cast<int>(fxparams::RenderScale::kThreeQuarters)},
      {maskModes, "kMaskModeLumaKey", static_cast<int>(fxparams::MaskMode::kLumaKey)},
      {maskModes, "kMaskModeEverywhere", static_cast<int>(fxparams::MaskMode::kEverywhere)},
  };
  for (const auto& c : cases)
    EXPECT_NE(c.glsl.find("const int " + c.name + " = " + std::to_string(c.value) + ";\n"), std::string::npos)
        << c.name;
  // One line for every option of the table, and the effect's header holds them all.
  std::size_t optionCount = 0;
  for (const fxparams::ParamRow& row : fxparams::Table()) optionCount += row.options.size();
  EXPECT_EQ(static_cast<std::size_t>(std::count(options.begin(), options.end(), '\n')), optionCount);
  IMAG_Blobs effect;
  EXPECT_NE(effect.CreateFragmentHeader().find(options), std::string::npos);
}

// An effect of the framework that declares none of its own parameters.
class Bare : public FXBase {
 public:
  Bare() { SetupEffect("void main() { fragColor = vec4( 0.0 ); }\n", false, 0, 1); }
  using FXBase::ReadParamValues;
};

TEST(ParamTable, ValuesAreTheHostsForDeclaredRowsAndTheTablesForTheOthers) {
  Bare effect;
  // Selector 1 starts the scope on the person.
  EXPECT_EQ(effect.ReadParamValues()[ParamId::kScope], 1.0f);
  EXPECT_EQ(effect.ReadParamValues()[ParamId::kMotionSens], 0.6f);  // undeclared: the table's default
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i)
    if (effect.ParamAt(i)->GetName() == "Inertia") effect.SetFloatParameter(i, 1.75f);
  EXPECT_EQ(effect.ReadParamValues()[ParamId::kInertia], 1.75f);
}

}  // namespace
