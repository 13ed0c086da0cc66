// Core of the SDK layer: the parameter table (CFFGLPluginManager), the host
// state and GL lifecycle of one instance (CFFGLPlugin), and the identity and
// factory that a concrete plugin registers at library load (CFFGLPluginInfo).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/ffgl_abi.h"
#include "sdk/host_time.h"
#include "sdk/params.h"

class CFFGLPluginManager {
 public:
  virtual ~CFFGLPluginManager() = default;

  FFUInt32 GetNumParams() const { return static_cast<FFUInt32>(params_.size()); }
  // The parameter at a host index, or null outside the list.
  ffglqs::Param* ParamAt(FFUInt32 index) const {
    return index < params_.size() ? params_[index].get() : nullptr;
  }
  // Exact, case-sensitive lookup by internal name.
  std::shared_ptr<ffglqs::Param> GetParam(std::string_view name) const;

  FFUInt32 GetMinInputs() const { return minInputs_; }
  FFUInt32 GetMaxInputs() const { return maxInputs_; }

 protected:
  // Appends a parameter; its index is its position in the list.
  void AddParam(std::shared_ptr<ffglqs::Param> param) { params_.push_back(std::move(param)); }
  void SetParamDisplayName(FFUInt32 index, std::string displayName);
  void SetMinInputs(FFUInt32 count) { minInputs_ = count; }
  void SetMaxInputs(FFUInt32 count) { maxInputs_ = count; }
  const std::vector<std::shared_ptr<ffglqs::Param>>& Params() const { return params_; }

 private:
  std::vector<std::shared_ptr<ffglqs::Param>> params_;
  FFUInt32 minInputs_ = 0;
  FFUInt32 maxInputs_ = 0;
};

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  ~CFFGLPlugin() override = default;

  // GL lifecycle, called by plugMain with the host's context current.
  virtual FFResult InitGL(const FFGLViewportStruct& viewport) = 0;
  virtual FFResult DeInitGL() = 0;
  virtual FFResult ProcessOpenGL(const ProcessOpenGLStruct& frame) = 0;

  // Parameter values as the host sees them. A ranged parameter refuses a
  // value that is not finite (failure, the stored value kept).
  FFResult SetFloatParameter(FFUInt32 index, float value);
  float GetFloatParameter(FFUInt32 index) const;
  // The stored value printed with "%f", cut to 16 characters.
  const char* GetParameterDisplay(FFUInt32 index);

  // Host state. The host's time in seconds, from seconds or milliseconds
  // (sdk/host_time.h).
  void SetHostTime(double sent) { hostTime_ = hostTimeUnits_.ToSeconds(sent); }
  double GetHostTime() const { return hostTime_; }
  bool HostTimeInMilliseconds() const { return hostTimeUnits_.Milliseconds(); }
  void SetBeatInfo(float bpm, float barPhase) {
    bpm_ = bpm;
    barPhase_ = barPhase;
  }
  float GetBpm() const { return bpm_; }
  float GetBarPhase() const { return barPhase_; }
  void SetViewport(const FFGLViewportStruct& viewport) { viewport_ = viewport; }
  const FFGLViewportStruct& GetViewport() const { return viewport_; }
  void SetConnected(bool connected) { connected_ = connected; }
  bool IsConnected() const { return connected_; }

 private:
  FFGLViewportStruct viewport_{0, 0, 0, 0};
  double hostTime_ = 0.0;
  ffglqs::HostTimeUnits hostTimeUnits_;
  float bpm_ = 120.0f;
  float barPhase_ = 0.0f;
  bool connected_ = false;
  char displayText_[17] = {};
};

// Identity and factory of the plugin in this library, registered once by a
// static object of the concrete plugin.
class CFFGLPluginInfo {
 public:
  using Factory = FFResult (*)(CFFGLPlugin** instance);

  CFFGLPluginInfo(Factory factory, const char* uniqueId, const char* name, FFUInt32 apiMajor, FFUInt32 apiMinor,
                  FFUInt32 pluginMajor, FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                  const char* about);

  // Gone with the library's static objects (Registered() is null from then on).
  ~CFFGLPluginInfo();
  CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
  CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

  static const CFFGLPluginInfo* Registered();

  const PluginInfoStruct* GetInfo() const { return &info_; }
  const PluginExtendedInfoStruct* GetExtendedInfo() const { return &extendedInfo_; }
  // Builds a new instance through the factory; null when the factory fails.
  std::unique_ptr<CFFGLPlugin> Create() const;

 private:
  Factory factory_;
  PluginInfoStruct info_{};
  PluginExtendedInfoStruct extendedInfo_{};
  std::string description_;
  std::string about_;
};
