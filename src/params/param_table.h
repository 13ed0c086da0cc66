// The parameter table: every parameter of the framework and of the blob
// effect, declared once with its internal name, kind, range, default,
// options and a note for people. Everything else names a parameter by its
// ParamId; the internal name is what the host and the shaders see (a
// uniform of that name carries the value), and the display name is the
// internal name with every underscore a blank.
//
// ParamValues is one frame's reading of the table: the value the host set
// for each declared parameter, the table's default for one the effect does
// not declare. The typed settings of the layers (params/settings.h, the
// blob layer's BlobSettings) are made from it once per frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ffglqs {
class Param;
}

namespace fxparams {

// In the order of the table; the host's order is the order an effect
// declares them in (the blob effect: its own, then the framework's block).
enum class ParamId : std::uint8_t {
  // The blob effect's own.
  kBlobSource,
  kThreshold,
  kMaxBlobs,
  kBlobSmooth,
  kStyle,
  kFill,
  kSize,
  kLine,
  kLabels,
  kHue,
  kMotionSens,
  kMotionDecay,
  kVolume3D,
  kMix,
  // The framework's block.
  kStudio3D,
  kDebris,
  kCollide,
  kGround,
  kMaterial,
  kEdgeSmooth,
  kInertia,
  kScope,
  kMaskSource,
  kLumaKey,
  kRenderScale,
  kCount
};
inline constexpr std::size_t kParamCount = static_cast<std::size_t>(ParamId::kCount);

enum class ParamKind : std::uint8_t { kRange, kOption, kBool };

// One enum per option parameter, its options in the order of the row
// (hosts store the index: the order and the values never change). The
// shaders see the same options as int constants named k<Enum><Option>
// (kStyleBox, kScopePerson; OptionConstantsGlsl), from the row's optionIds.
// Blob_Source.
enum class BlobSource : int { kMotion, kBright, kPerson, kForeground };
// Style.
enum class Style : int { kCircle, kCrosshair, kBox, kBars };
// Fill.
enum class Fill : int { kNone, kHalftone, kSolid, kMix };
// Material: none, the effect's own, then the ten of the debris table in its order.
enum class Material : int {
  kNone,
  kAuto,
  kFragment,
  kSolid,
  kLeafPaper,
  kWater,
  kViscous,
  kGasFire,
  kLight,
  kSparks,
  kSandDust,
  kDigital
};
// Scope.
enum class Scope : int { kFullFrame, kPerson };
// Mask_Source.
enum class MaskSource : int { kAlpha, kLumaKey };
// Render_Scale.
enum class RenderScale : int { kAuto, kFull, kThreeQuarters, kHalf };

// An option's value as the host stores it (its index, as a float).
template <typename Enum>
constexpr float OptionValue(Enum option) {
  return static_cast<float>(static_cast<int>(option));
}

struct ParamRow {
  ParamId id;
  std::string_view name;  // internal name: host lookups and the shader uniform
  ParamKind kind;
  float defaultValue;  // the option index for options, 0 or 1 for booleans
  float min;           // ranged values; options run 0 .. count - 1, booleans 0 .. 1
  float max;
  std::span<const std::string_view> options;    // options only
  std::span<const std::string_view> optionIds;  // options only: each option's name in the shaders
  std::string_view note;                       // what it does, in the user's words
};

// The row of a parameter.
const ParamRow& Row(ParamId id);
// The whole table, in ParamId order.
std::span<const ParamRow> Table();
// The row with this internal name (exact, case-sensitive), or null.
const ParamRow* FindRow(std::string_view name);

// The blob effect's own parameters, in the host's order.
std::span<const ParamId> BlobEffectParams();
// The framework's block, added after the effect's own: Studio_3D only for
// an effect with the 3D look.
std::span<const ParamId> FrameworkParams(bool make3D);

// Scope's default as an effect asks for it: selector 2 is the whole frame
// with the person mask from the input's alpha, any other the person.
inline constexpr int kSelectorFullFrameAlpha = 2;

// A parameter object of the SDK layer for a row, with the row's default or
// with `defaultValue` (the scope an effect asks for).
std::shared_ptr<ffglqs::Param> MakeParam(ParamId id);
std::shared_ptr<ffglqs::Param> MakeParam(ParamId id, float defaultValue);

// The shaders' names of every option, one line each, "const int kStyleBox = 2;";
// part of the effect program's header, beside the parameters' uniforms.
std::string OptionConstantsGlsl();

// Internal name to display name: every underscore becomes a blank.
std::string DisplayName(std::string_view internalName);

// The option index a stored option value stands for, read as the shaders
// read it (int(x + 0.5)); 0 for a value that is not finite or out of reach.
int OptionIndex(float value);

// An amount (Debris, Edge_Smooth, Studio_3D) at or below this is off.
inline constexpr float kAmountOff = 0.001f;

// One frame's values, by ParamId.
class ParamValues {
 public:
  // Every value at its table default.
  ParamValues();
  float operator[](ParamId id) const { return values_[static_cast<std::size_t>(id)]; }
  void Set(ParamId id, float value) { values_[static_cast<std::size_t>(id)] = value; }
  int Option(ParamId id) const { return OptionIndex((*this)[id]); }
  // The option as its enum (BlobSource, Style, ...).
  template <typename Enum>
  Enum OptionAs(ParamId id) const {
    return static_cast<Enum>(Option(id));
  }
  bool On(ParamId id) const { return (*this)[id] >= 0.5f; }

 private:
  std::array<float, kParamCount> values_{};
};

}  // namespace fxparams
