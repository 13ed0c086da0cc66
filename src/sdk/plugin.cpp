#include "sdk/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const CFFGLPluginInfo* gRegistered = nullptr;

// Fixed-size record fields: nul padded, not terminated when full.
template <std::size_t N>
void CopyField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text) std::memcpy(field, text, std::min(std::strlen(text), N));
}
}  // namespace

std::shared_ptr<ffglqs::Param> CFFGLPluginManager::GetParam(std::string_view name) const {
  for (const auto& param : params_) {
    if (param->GetName() == name) return param;
  }
  return nullptr;
}

void CFFGLPluginManager::SetParamDisplayName(FFUInt32 index, std::string displayName) {
  if (ffglqs::Param* param = ParamAt(index)) param->SetDisplayName(std::move(displayName));
}

FFResult CFFGLPlugin::SetFloatParameter(FFUInt32 index, float value) {
  ffglqs::Param* param = ParamAt(index);
  if (!param) return ffgl::kFail;
  // A ranged value is stored as sent, so one that is not a number would reach
  // the shaders and the CPU readers as it is (and feed on itself in fields
  // kept from frame to frame): it is refused and the stored value kept.
  // Options and booleans map any value to one of theirs.
  if (param->GetType() == ffgl::kTypeStandard && !std::isfinite(value)) return ffgl::kFail;
  param->SetValue(value);
  return ffgl::kSuccess;
}

float CFFGLPlugin::GetFloatParameter(FFUInt32 index) const {
  const ffglqs::Param* param = ParamAt(index);
  return param ? param->GetValue() : 0.0f;
}

const char* CFFGLPlugin::GetParameterDisplay(FFUInt32 index) {
  const ffglqs::Param* param = ParamAt(index);
  if (!param) return nullptr;
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(param->GetValue()));
  std::memset(displayText_, 0, sizeof displayText_);
  std::memcpy(displayText_, text, std::min<std::size_t>(std::strlen(text), 16));
  return displayText_;
}

CFFGLPluginInfo::CFFGLPluginInfo(Factory factory, const char* uniqueId, const char* name, FFUInt32 apiMajor,
                                 FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor,
                                 FFUInt32 pluginType, const char* description, const char* about)
    : factory_(factory), description_(description ? description : ""), about_(about ? about : "") {
  info_.APIMajorVersion = apiMajor;
  info_.APIMinorVersion = apiMinor;
  CopyField(info_.PluginUniqueID, uniqueId);
  CopyField(info_.PluginName, name);
  info_.PluginType = pluginType;
  extendedInfo_.PluginMajorVersion = pluginMajor;
  extendedInfo_.PluginMinorVersion = pluginMinor;
  extendedInfo_.Description = description_.c_str();
  extendedInfo_.About = about_.c_str();
  extendedInfo_.FreeFrameExtendedDataSize = 0;
  extendedInfo_.FreeFrameExtendedDataBlock = nullptr;
  gRegistered = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
  if (gRegistered == this) gRegistered = nullptr;
}

const CFFGLPluginInfo* CFFGLPluginInfo::Registered() { return gRegistered; }

std::unique_ptr<CFFGLPlugin> CFFGLPluginInfo::Create() const {
  CFFGLPlugin* instance = nullptr;
  if (!factory_ || factory_(&instance) != ffgl::kSuccess) {
    delete instance;
    return nullptr;
  }
  return std::unique_ptr<CFFGLPlugin>(instance);
}
