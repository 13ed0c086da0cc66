// The parameter table: what the host sees is the table, and one frame's
// values become the typed settings the passes take, with the table's
// defaults for parameters an effect does not declare.
#include <gtest/gtest.h>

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
  EXPECT_FALSE(d.personScope);
  EXPECT_EQ(d.maskMode, 2.0f);
  EXPECT_EQ(d.debris, 0.35f);
  EXPECT_EQ(d.motionSens, 0.6f);
  EXPECT_EQ(d.motionDecay, 0.92f);
  EXPECT_EQ(d.material, 0);
  EXPECT_FALSE(d.studio3D);

  fxparams::ParamValues values;
  values.Set(ParamId::kScope, 1.0f);
  values.Set(ParamId::kMaskSource, 1.0f);
  values.Set(ParamId::kMaterial, 2.6f);
  values.Set(ParamId::kRenderScale, 3.0f);
  values.Set(ParamId::kStudio3D, 0.002f);
  const fxparams::FrameworkSettings s = fxparams::ReadFrameworkSettings(values);
  EXPECT_TRUE(s.personScope);
  EXPECT_EQ(s.maskMode, 1.0f);  // the luma key, now that the scope is the person
  EXPECT_EQ(s.material, 3);
  EXPECT_EQ(s.renderScale, 3);
  EXPECT_TRUE(s.studio3D);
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
