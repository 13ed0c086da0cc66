/*
 * Holds the fixed table of parameters and the functions that turn its rows into SDK parameter
 * objects, shader constants and default values. Compile-time checks tie a row's position to its
 * ParamId, which lets lookups by id index the table directly, while lookups by name scan it.
 * MakeParam builds the host's object from a row, OptionConstantsGlsl prints the option names for
 * the shaders, and a new ParamValues starts from the rows' defaults. The table is constant data,
 * so these functions share no changing state and can be called in any order.
 */
#include "params/param_table.h"

#include <algorithm>
#include <cmath>

#include "sdk/params.h"

namespace fxparams {
namespace {

using K = ParamKind;
using P = ParamId;

// Each option list beside the shaders' names of its options, in the order of
// the option's enum (param_table.h).
constexpr std::string_view kSources[] = {"Motion", "Bright", "Person", "Foreground"};
// Position links the lists: kBlobSourcePerson stands third here, as "Person" does among the labels
// and kPerson in BlobSource, so its shader constant is 2. A new option needs the same place in all
// three.
constexpr std::string_view kSourceIds[] = {"kBlobSourceMotion", "kBlobSourceBright", "kBlobSourcePerson",
                                           "kBlobSourceForeground"};
constexpr std::string_view kStyles[] = {"Circle", "Crosshair", "Box", "Bars"};
constexpr std::string_view kStyleIds[] = {"kStyleCircle", "kStyleCrosshair", "kStyleBox", "kStyleBars"};
constexpr std::string_view kFills[] = {"None", "Halftone", "Solid", "Mix"};
constexpr std::string_view kFillIds[] = {"kFillNone", "kFillHalftone", "kFillSolid", "kFillMix"};
constexpr std::string_view kMaterials[] = {"None",  "Auto",  "Fragment", "Solid",     "Leaf Paper", "Water",
                                           "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust",  "Digital"};
constexpr std::string_view kMaterialIds[] = {"kMaterialNone",    "kMaterialAuto",      "kMaterialFragment",
                                             "kMaterialSolid",   "kMaterialLeafPaper", "kMaterialWater",
                                             "kMaterialViscous", "kMaterialGasFire",   "kMaterialLight",
                                             "kMaterialSparks",  "kMaterialSandDust",  "kMaterialDigital"};
constexpr std::string_view kScopes[] = {"Full Frame", "Person"};
constexpr std::string_view kScopeIds[] = {"kScopeFullFrame", "kScopePerson"};
constexpr std::string_view kMaskSources[] = {"Alpha (QelAlpha)", "Luma Key"};
constexpr std::string_view kMaskSourceIds[] = {"kMaskSourceAlpha", "kMaskSourceLumaKey"};
// Labels like "75%" or "Leaf Paper" are not valid GLSL identifiers, so the shader names are
// spelled out in a list of their own.
constexpr std::string_view kRenderScales[] = {"Auto", "Full", "75%", "50%"};
constexpr std::string_view kRenderScaleIds[] = {"kRenderScaleAuto", "kRenderScaleFull",
                                                "kRenderScaleThreeQuarters", "kRenderScaleHalf"};

// The last enumerator is the last option.
static_assert(static_cast<std::size_t>(BlobSource::kForeground) + 1 == std::size(kSources));
// Style::kBars is 3 and kStyles has four labels, so 3 + 1 == 4 holds. These checks compare counts;
// the order inside a list has to be kept by hand.
static_assert(static_cast<std::size_t>(Style::kBars) + 1 == std::size(kStyles));
static_assert(static_cast<std::size_t>(Fill::kMix) + 1 == std::size(kFills));
static_assert(static_cast<std::size_t>(Material::kDigital) + 1 == std::size(kMaterials));
static_assert(static_cast<std::size_t>(Scope::kPerson) + 1 == std::size(kScopes));
static_assert(static_cast<std::size_t>(MaskSource::kLumaKey) + 1 == std::size(kMaskSources));
static_assert(static_cast<std::size_t>(RenderScale::kHalf) + 1 == std::size(kRenderScales));

// Option defaults go through OptionValue, so Fill::kMix is stored as 3.0. The max of an option row
// is its last index, and rows of the other kinds leave both option lists empty; RowsInIdOrder
// rejects a row that breaks either rule. The spans point at the arrays above, which live as long
// as the program.
constexpr ParamRow kTable[] = {
    {P::kBlobSource, "Blob_Source", K::kOption, OptionValue(BlobSource::kBright), 0.0f, 3.0f, kSources,
     kSourceIds,
     "what blobs are found in: \"Motion\" the trail of recent movement, \"Bright\" bright areas, \"Person\" "
     "the performer's matte (needs Scope \"Person\" and an alpha matte or Mask_Source \"Luma Key\"; with "
     "Scope \"Full Frame\" it acts as \"Motion\"), \"Foreground\" what differs from a learnt background "
     "(a fixed camera)"},
    {P::kThreshold, "Threshold", K::kRange, 0.6f, 0.02f, 0.98f, {}, {},
     "a 4x4-pixel cell belongs to a blob when its mean is above this: the motion trail for \"Motion\", "
     "brightness (luma x alpha) for \"Bright\", matte coverage for \"Person\", the closed foreground mask for "
     "\"Foreground\"; lower finds more, larger blobs"},
    {P::kMaxBlobs, "Max_Blobs", K::kRange, 8.0f, 1.0f, 16.0f, {}, {}, "how many blobs are kept, the largest first"},
    {P::kBlobSmooth, "Blob_Smooth", K::kRange, 0.5f, 0.0f, 1.0f, {}, {},
     "how smoothly the tracked boxes follow their blobs: 0 jumps with every detection"},
    {P::kStyle, "Style", K::kOption, OptionValue(Style::kCircle), 0.0f, 3.0f, kStyles, kStyleIds,
     "the mark drawn on each blob"},
    {P::kFill, "Fill", K::kOption, OptionValue(Fill::kMix), 0.0f, 3.0f, kFills, kFillIds,
     "what fills each blob's mark"},
    {P::kSize, "Size", K::kRange, 1.2f, 0.3f, 3.0f, {}, {}, "size of the marks relative to their blobs"},
    {P::kLine, "Line", K::kRange, 1.5f, 0.5f, 6.0f, {}, {}, "thickness of the marks' lines"},
    {P::kLabels, "Labels", K::kBool, 1.0f, 0.0f, 1.0f, {}, {}, "writes each blob's tracking ID next to it"},
    {P::kHue, "Hue", K::kRange, 0.6f, 0.0f, 1.0f, {}, {},
     "colour of the overlay, once around the colour wheel from 0 to 1"},
    {P::kMotionSens, "Motion_Sens", K::kRange, 0.6f, 0.0f, 1.0f, {}, {},
     "how little movement counts as motion: higher lets small and slow moves into the motion trail that "
     "\"Motion\" blobs and debris use; for \"Foreground\", how few deviations from the background count"},
    {P::kMotionDecay, "Motion_Decay", K::kRange, 0.92f, 0.0f, 0.99f, {}, {},
     "how long the motion trail lingers: higher fades more slowly; for \"Foreground\", how long someone "
     "standing still stays foreground"},
    {P::kVolume3D, "Volume_3D", K::kRange, 0.0f, 0.0f, 1.0f, {}, {},
     "shades the overlay as a lit, rounded surface following the keyed silhouette; 0 flat"},
    {P::kMix, "Mix", K::kRange, 1.0f, 0.0f, 1.0f, {}, {},
     "the effect over the input: 0 the input only, 1 the effect only"},
    {P::kStudio3D, "Studio_3D", K::kRange, 0.0f, 0.0f, 1.0f, {}, {},
     "lit 3D look of the whole picture: a dome over the body, a light that swings with its motion, a glossy "
     "outline and a drop shadow; 0 off"},
    // Pieces break off the performer's outline in the person mask, so Debris
    // and Material show only with Scope "Person"; with "Full Frame" (mask 1
    // everywhere) nothing is born and the debris frames only composite.
    {P::kDebris, "Debris", K::kRange, 0.35f, 0.0f, 1.0f, {}, {},
     "amount of pieces breaking off the effect at the performer's outline where they move: needs Scope "
     "\"Person\" (and a matte or luma key) and a Material other than \"None\"; 0 none"},
    {P::kCollide, "Collide", K::kRange, 1.0f, 0.0f, 1.0f, {}, {},
     "how much debris bounces off the moving body and the floor; 0: pieces pass through everything"},
    {P::kGround, "Ground", K::kRange, 1.0f, 0.0f, 1.0f, {}, {},
     "above 0.5: debris lands, bounces and slides on a floor at the bottom; below: it falls out"},
    {P::kMaterial, "Material", K::kOption, OptionValue(Material::kNone), 0.0f, 11.0f, kMaterials,
     kMaterialIds,
     "debris material: \"None\" no debris, \"Auto\" the effect's own (Fragment), or one of ten"},
    {P::kEdgeSmooth, "Edge_Smooth", K::kRange, 0.8f, 0.0f, 1.0f, {}, {},
     "smoothing of the matte over time: higher steadies a flickering edge but lags behind"},
    {P::kInertia, "Inertia", K::kRange, 1.0f, 0.0f, 2.0f, {}, {},
     "how far the effect sways with the performer's movement (a spring driven by the body's velocity), and "
     "how much of it debris takes along; 0 off"},
    {P::kScope, "Scope", K::kOption, OptionValue(Scope::kFullFrame), 0.0f, 1.0f, kScopes, kScopeIds,
     "\"Full Frame\": the whole picture; \"Person\": effect, \"Person\" blobs and debris follow the "
     "performer's matte"},
    {P::kMaskSource, "Mask_Source", K::kOption, OptionValue(MaskSource::kAlpha), 0.0f, 1.0f, kMaskSources,
     kMaskSourceIds,
     "where the performer's matte comes from: the input's alpha, or a luma key"},
    {P::kLumaKey, "Luma_Key", K::kRange, 0.12f, 0.0f, 1.0f, {}, {},
     "with Mask_Source \"Luma Key\": pixels brighter than this are the performer"},
    {P::kRenderScale, "Render_Scale", K::kOption, OptionValue(RenderScale::kAuto), 0.0f, 3.0f, kRenderScales,
     kRenderScaleIds,
     "resolution of the effect pass: \"Auto\" chooses by output size; lower is faster, softer"},
};

// Runs at compile time through the static_assert below it, so a row that is misplaced or
// inconsistent stops the build instead of handing out another parameter's values.
constexpr bool RowsInIdOrder() {
  // Catches an enumerator added to ParamId without a row, or a row without an enumerator, before
  // positions are compared.
  if (std::size(kTable) != kParamCount) return false;
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    if (static_cast<std::size_t>(kTable[i].id) != i) return false;
    const ParamRow& row = kTable[i];
    // Material has 12 options, so its max must be 11.0. An option row with an empty list fails as
    // well: size() - 1 wraps to a huge number that cannot match its max.
    if (row.kind == K::kOption && row.max != static_cast<float>(row.options.size() - 1)) return false;
    if (row.kind != K::kOption && !row.options.empty()) return false;
    // Together with the check before it, this leaves optionIds empty for ranges and booleans, so
    // OptionConstantsGlsl can walk the rows without asking for their kind.
    if (row.optionIds.size() != row.options.size()) return false;
    // Both ends are allowed: Studio_3D has its default at its min, 0.0, and Mix at its max, 1.0.
    if (row.defaultValue < row.min || row.defaultValue > row.max) return false;
  }
  return true;
}
static_assert(RowsInIdOrder(),
              "one row per ParamId, in order, each default within its range, a shader name per option");

// This order is the one handed out by BlobEffectParams, separately from the table's own order,
// even though the two agree at present.
constexpr ParamId kBlobEffect[] = {P::kBlobSource, P::kThreshold, P::kMaxBlobs, P::kBlobSmooth, P::kStyle,
                                   P::kFill,       P::kSize,      P::kLine,     P::kLabels,     P::kHue,
                                   P::kMotionSens, P::kMotionDecay, P::kVolume3D, P::kMix};
// The motion pass is driven by Motion_Sens / Motion_Decay, which belong to
// the effect's own block; the framework adds no motion parameters.
constexpr ParamId kFramework3D[] = {P::kStudio3D, P::kDebris,  P::kCollide,    P::kGround,
                                    P::kMaterial, P::kEdgeSmooth, P::kInertia, P::kScope,
                                    P::kMaskSource, P::kLumaKey, P::kRenderScale};

}  // namespace

// A plain array access, valid because row i is checked to carry id i. ParamId::kCount is one past
// the last row and must not be passed.
const ParamRow& Row(ParamId id) { return kTable[static_cast<std::size_t>(id)]; }

std::span<const ParamRow> Table() { return kTable; }

// Compares the internal name with its underscores, so "Blob_Source" is found and the display name
// "Blob Source" gives null. The pointer leads into the static table and is not the caller's to
// free.
const ParamRow* FindRow(std::string_view name) {
  for (const ParamRow& row : kTable)
    if (row.name == name) return &row;
  return nullptr;
}

std::span<const ParamId> BlobEffectParams() { return kBlobEffect; }

std::span<const ParamId> FrameworkParams(bool make3D) {
  const std::span<const ParamId> all(kFramework3D);
  // Studio_3D has to stay first in kFramework3D, because dropping the first entry is how it is
  // left out: of 11 ids, the 10 from Debris onwards remain.
  return make3D ? all : all.subspan(1);
}

std::shared_ptr<ffglqs::Param> MakeParam(ParamId id) { return MakeParam(id, Row(id).defaultValue); }

// The given default replaces the row's, while name, range and options still come from the row. It
// is not checked against min and max here, so the caller has to pass a value that fits.
std::shared_ptr<ffglqs::Param> MakeParam(ParamId id, float defaultValue) {
  const ParamRow& row = Row(id);
  std::shared_ptr<ffglqs::Param> param;
  // The three cases cover ParamKind, so param is set before SetDisplayName is called through it. A
  // new kind needs its own case here.
  switch (row.kind) {
    case K::kRange:
      param = ffglqs::ParamRange::Create(std::string(row.name), defaultValue, {row.min, row.max});
      break;
    case K::kOption:
      // The views are converted to std::string, and the default becomes an index: 3.0 for Fill
      // selects entry 3, "Mix".
      param = ffglqs::ParamOption::Create(std::string(row.name),
                                          std::vector<std::string>(row.options.begin(), row.options.end()),
                                          static_cast<std::size_t>(OptionIndex(defaultValue)));
      break;
    case K::kBool:
      // The same 0.5 threshold as ParamValues::On, so the default and a later reading agree on
      // what counts as on.
      param = ffglqs::ParamBool::Create(std::string(row.name), defaultValue >= 0.5f);
      break;
  }
  // Set after creation, so the object is still created under the internal name with its
  // underscores.
  param->SetDisplayName(DisplayName(row.name));
  return param;
}

// The number printed is the entry's position, giving lines such as "const int kMaterialDigital =
// 11;". The names end up in one shader scope, so they must differ across the whole table; the
// prefix keeps kFillSolid apart from kMaterialSolid.
std::string OptionConstantsGlsl() {
  std::string text;
  for (const ParamRow& row : kTable)
    for (std::size_t i = 0; i < row.optionIds.size(); ++i) {
      text += "const int ";
      text += row.optionIds[i];
      text += " = " + std::to_string(i) + ";\n";
    }
  return text;
}

std::string DisplayName(std::string_view internalName) {
  std::string display(internalName);
  std::replace(display.begin(), display.end(), '_', ' ');
  return display;
}

// Rounds to the nearest index with halves going up: 2.4 gives 2 and 2.5 gives 3. The number of
// options is not known here, so the result is not limited to a row's list.
int OptionIndex(float value) {
  const float rounded = std::floor(value + 0.5f);
  // Converting a NaN, an infinity or a float beyond int's range to int is undefined in C++, so
  // these are sorted out before the cast and become 0.
  return std::isfinite(rounded) && std::fabs(rounded) < 1e6f ? static_cast<int>(rounded) : 0;
}

// Starting from the defaults means a parameter that nobody passes to Set still reads as its table
// value, for example 0.92 for Motion_Decay.
ParamValues::ParamValues() {
  for (const ParamRow& row : kTable) values_[static_cast<std::size_t>(row.id)] = row.defaultValue;
}

}  // namespace fxparams
