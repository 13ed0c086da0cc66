// Parameter classes of the quick-start layer: ranged floats, options and
// booleans. Each parameter has an internal name (used by shaders and lookups),
// a display name shown by the host, a default and a stored value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/ffgl_abi.h"

namespace ffglqs {

class Param {
 public:
  virtual ~Param() = default;

  const std::string& GetName() const { return name_; }
  const std::string& GetDisplayName() const { return displayName_; }
  void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
  FFUInt32 GetType() const { return type_; }
  float GetDefault() const { return default_; }
  float GetValue() const { return value_; }

  // Stores a value sent by the host, following the rule of the kind.
  virtual void SetValue(float value) { value_ = value; }
  virtual float GetMin() const { return 0.0f; }
  virtual float GetMax() const { return 1.0f; }

  // Options; other kinds have none.
  virtual std::size_t GetNumElements() const { return 0; }
  virtual const std::string* GetElementName(std::size_t) const { return nullptr; }

 protected:
  Param(std::string name, FFUInt32 type, float defaultValue)
      : name_(std::move(name)), displayName_(name_), type_(type), default_(defaultValue), value_(defaultValue) {}

 private:
  std::string name_;
  std::string displayName_;
  FFUInt32 type_;
  float default_;
  float value_;
};

// A real value within [min, max] as the host shows it; stored exactly as sent.
class ParamRange : public Param {
 public:
  struct Range {
    float min;
    float max;
  };
  ParamRange(std::string name, float defaultValue, Range range)
      : Param(std::move(name), ffgl::kTypeStandard, defaultValue), range_(range) {}
  static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, Range range) {
    return std::make_shared<ParamRange>(std::move(name), defaultValue, range);
  }
  float GetMin() const override { return range_.min; }
  float GetMax() const override { return range_.max; }

 private:
  Range range_;
};

// One of a list of named options; the value is the option index as a float.
class ParamOption : public Param {
 public:
  ParamOption(std::string name, std::vector<std::string> options, std::size_t defaultIndex)
      : Param(std::move(name), ffgl::kTypeOption, static_cast<float>(defaultIndex)), options_(std::move(options)) {}
  static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> options,
                                             std::size_t defaultIndex) {
    return std::make_shared<ParamOption>(std::move(name), std::move(options), defaultIndex);
  }
  // The nearest option index; a value that names no option stores option 0.
  void SetValue(float value) override;
  float GetMin() const override { return 0.0f; }
  float GetMax() const override { return options_.empty() ? 0.0f : static_cast<float>(options_.size() - 1); }
  std::size_t GetNumElements() const override { return options_.size(); }
  const std::string* GetElementName(std::size_t index) const override {
    return index < options_.size() ? &options_[index] : nullptr;
  }

 private:
  std::vector<std::string> options_;
};

// On or off, stored as 1 or 0.
class ParamBool : public Param {
 public:
  ParamBool(std::string name, bool defaultValue)
      : Param(std::move(name), ffgl::kTypeBoolean, defaultValue ? 1.0f : 0.0f) {}
  static std::shared_ptr<ParamBool> Create(std::string name, bool defaultValue) {
    return std::make_shared<ParamBool>(std::move(name), defaultValue);
  }
  void SetValue(float value) override { Param::SetValue(value >= 0.5f ? 1.0f : 0.0f); }
};

}  // namespace ffglqs
