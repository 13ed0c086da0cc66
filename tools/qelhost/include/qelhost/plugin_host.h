// PluginHost: loads an FFGL 2.x plugin library and drives it only through its
// exported plugMain, like a host does, checking the context state contract
// (contract_check.h) after every call made while a GL context is current.
//
// Every call goes through Call(); the typed helpers build the input records
// of the host-interface sheet and decode the results. Helpers that return a
// value give std::nullopt when the plugin answered with its failure value
// (FF_FAIL bits, a null or fail pointer); helpers that return FFUInt32 give
// the plugin's raw answer (ffgl::kSuccess, ffgl::kFail, counts, types...).
//
// Violations are collected (never thrown) with the name of the call that
// caused them; after a violation the state is put back to the defaults so the
// next call is judged on its own. Typical use in a test:
//   EXPECT_TRUE(host->ContractViolations().empty()) << host->ViolationReport();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sdk/ffgl_abi.h"

namespace qelhost {

class HostFramebuffer;
class InputTexture;

// One option of an option parameter (codes 35 and 36).
struct OptionInfo {
  std::string name;
  float value = 0.f;
};

// Everything the plugin publishes about one parameter.
struct ParameterInfo {
  FFUInt32 index = 0;
  std::string name;          // code 5
  std::string displayName;   // code 51 from the prototype; empty when not answered
  FFUInt32 type = 0;         // code 15
  float defaultValue = 0.f;  // code 6
  bool hasRange = false;     // code 41 answered success
  float min = 0.f, max = 1.f;
  std::vector<OptionInfo> options;  // codes 31, 35, 36
};

// The plugin information record with its fixed-size fields as strings.
struct PluginDescription {
  FFUInt32 apiMajor = 0, apiMinor = 0;
  std::string uniqueId;  // up to 4 characters
  std::string name;      // up to 16 characters
  FFUInt32 type = 0;
};

FFMixed MixedUInt(FFUInt32 value);  // upper bytes zero
FFMixed MixedPointer(const void* value);
// True for the null pointer and the fail pointer 0xFFFFFFFF.
bool IsFailPointer(const void* pointer);

class PluginHost {
 public:
  // Loads the library at `path` (UTF-8; dlopen on Linux, LoadLibraryW on
  // Windows) and looks up plugMain (required) and SetLogCallback.
  static std::unique_ptr<PluginHost> Load(const std::string& path, std::string* error = nullptr);
  // A host over entry points already in the process (in-process fake plugins in tests).
  static std::unique_ptr<PluginHost> FromEntryPoints(PFNPlugMain plugMain,
                                                     PFNSetLogCallback setLogCallback = nullptr);

  // If a GL context is current, de-instantiates the instances that
  // Instantiate() created and that are still alive; de-initialises the
  // plugin if Initialise() succeeded and Deinitialise() was not called;
  // then unloads the library.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  bool HasSetLogCallback() const { return setLogCallback_ != nullptr; }

  // ---- raw call: every helper below goes through it ----
  FFMixed Call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr);

  // ---- contract ----
  const std::vector<std::string>& ContractViolations() const { return violations_; }
  void ClearContractViolations() { violations_.clear(); }
  // All violations, one per line (empty when there are none).
  std::string ViolationReport() const;
  // On by default; off skips the check (e.g. to time calls).
  void SetContractChecking(bool on) { checking_ = on; }

  // ---- library-wide calls ----
  FFUInt32 Initialise();                           // code 34
  FFUInt32 Deinitialise();                         // code 2
  std::optional<PluginDescription> Info();         // code 0
  const PluginExtendedInfoStruct* ExtendedInfo();  // code 13, null on failure
  std::optional<std::string> ShortName();          // code 33
  FFUInt32 Capability(FFUInt32 capability);        // code 10
  bool SetLogCallback(PFNLog callback);            // the SetLogCallback export
  // Sets a log callback that records every line; CapturedLog() reads them.
  bool InstallLogCapture();
  static std::vector<std::string> CapturedLog();
  static void ClearCapturedLog();
  FFUInt32 Thumbnail(GetThumbnailStruct* record);  // code 42 (record may be null)

  // ---- parameter queries (prototype; instance only where the code takes one) ----
  FFUInt32 NumParameters();                                                           // code 4
  std::optional<std::string> ParameterName(FFUInt32 index);                           // code 5
  std::optional<float> ParameterDefault(FFUInt32 index);                              // code 6
  FFUInt32 ParameterType(FFUInt32 index);                                             // code 15
  std::optional<std::pair<float, float>> ParameterRange(FFUInt32 index);              // code 41: min, max
  FFUInt32 NumParameterElements(FFUInt32 index);                                      // code 31
  std::optional<std::string> ParameterElementName(FFUInt32 index, FFUInt32 element);  // code 35
  std::optional<float> ParameterElementValue(FFUInt32 index, FFUInt32 element);       // code 36
  FFUInt32 ParameterUsage(FFUInt32 index);                                            // code 32
  FFUInt32 ParameterVisibility(FFUInt32 index);                                       // code 45
  // Codes 50 and 51: the plugin writes at most maxToWrite bytes, its
  // terminating nul among them; the helper's buffer is zeroed past them so
  // that a plugin that leaves the nul out still reads as a text.
  std::optional<std::string> ParameterGroup(FFUInt32 index, FFUInt32 maxToWrite = 255);
  std::optional<std::string> ParameterDisplayName(FFUInt32 index, FFInstanceID instance = nullptr,
                                                  FFUInt32 maxToWrite = 255);
  // All of the above for every parameter, in index order.
  std::vector<ParameterInfo> DescribeParameters();

  // ---- instances ----
  // Code 18. Null when the plugin answered the fail pointer (or null).
  FFInstanceID Instantiate(const FFGLViewportStruct& viewport);
  FFUInt32 Deinstantiate(FFInstanceID instance);                                       // code 19
  FFUInt32 Resize(FFInstanceID instance, const FFGLViewportStruct& viewport);          // code 23
  FFUInt32 Connect(FFInstanceID instance);                                             // code 21
  FFUInt32 Disconnect(FFInstanceID instance);                                          // code 22
  FFUInt32 SetTime(FFInstanceID instance, double seconds);                             // code 20
  FFUInt32 SetBeatInfo(FFInstanceID instance, float bpm, float barPhase);              // code 38
  FFUInt32 SetHostInfo(FFInstanceID instance, const char* name, const char* version);  // code 39
  FFUInt32 SetSampleRate(FFInstanceID instance, FFUInt32 rate);                        // code 40
  FFUInt32 EnableCapability(FFInstanceID instance, FFUInt32 capability);               // code 49
  FFUInt32 InputStatus(FFInstanceID instance, FFUInt32 input);                         // code 16
  FFUInt32 SetParameter(FFInstanceID instance, FFUInt32 index, float value);           // code 8
  std::optional<float> GetParameter(FFInstanceID instance, FFUInt32 index);            // code 9
  std::optional<std::string> ParameterDisplay(FFInstanceID instance, FFUInt32 index);  // code 7
  std::optional<FFUInt32> ParameterEventCount(FFInstanceID instance);                  // code 46

  // ---- frames (code 17) ----
  // Raw record (may be null).
  FFUInt32 Process(FFInstanceID instance, const ProcessOpenGLStruct* record);
  // Builds the record: one entry per input, a null entry is a null input
  // pointer; no inputs gives numInputTextures 0 and a null array.
  FFUInt32 Process(FFInstanceID instance, std::span<const FFGLTextureStruct* const> inputs,
                   unsigned hostFramebuffer);
  // The usual frame: binds the host framebuffer with its viewport, clears it
  // to its clear colour and processes `input` (null: one null input pointer).
  FFUInt32 ProcessFrame(FFInstanceID instance, const HostFramebuffer& target, const InputTexture* input);

 private:
  PluginHost() = default;

  void* library_ = nullptr;
  PFNPlugMain plugMain_ = nullptr;
  PFNSetLogCallback setLogCallback_ = nullptr;
  bool checking_ = true;
  bool initialised_ = false;
  std::vector<FFInstanceID> liveInstances_;
  std::vector<std::string> violations_;
};

// Readable name of a function code, e.g. "process OpenGL (17)".
std::string CodeName(FFUInt32 code);

}  // namespace qelhost
