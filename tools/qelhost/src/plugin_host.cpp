/*
 * Hosts an FFGL plugin through its single entry point, plugMain. Load opens the library and looks
 * up the entry points; after that the typed methods pack their arguments into an FFMixed, go
 * through Call, and unpack the answer. Call also records breaches of the host contract in
 * violations_, comparing the GL state before and after when checking is on. The host remembers
 * whether the library is initialised and which instances are live, because the destructor must
 * release instances first, then de-initialise, and unload the library last.
 */
#include "qelhost/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "library.h"
#include "qelhost/contract_check.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"

namespace qelhost {
namespace {

std::optional<float> FloatResult(FFMixed result) {
  if (result.UIntValue == ffgl::kFail) return std::nullopt;  // the fail bits are a NaN, never a value
  // A float result travels as its raw bits in the 32-bit member: 1.0 arrives as 0x3F800000, so it
  // must be reinterpreted and not converted.
  return BitsToFloat(result.UIntValue);
}

// Codes whose result is a pointer rather than a number.
bool ReturnsPointer(FFUInt32 code) {
  switch (code) {
    case ffgl::kGetInfo:
    case ffgl::kGetParameterName:
    case ffgl::kGetParameterDisplay:
    case ffgl::kGetExtendedInfo:
    case ffgl::kInstantiateGL:
    case ffgl::kGetPluginShortName:
    case ffgl::kGetParameterElementName:
      return true;
    default:
      return false;
  }
}

// A plugin that sets only the low 32 bits of a pointer result to FF_FAIL has
// been reported by Call(); it is still read as the failure it meant.
bool IsFailResult(FFMixed result) {
  // Null counts as a failure as well, so a result that passes this test can be dereferenced by the
  // callers here.
  return IsFailPointer(result.PointerValue) || result.UIntValue == ffgl::kFail;
}

std::optional<std::string> TextResult(FFMixed result) {
  if (IsFailResult(result)) return std::nullopt;
  // Copied at once, because the memory belongs to the plugin, which may reuse it on a later call.
  return std::string(static_cast<const char*>(result.PointerValue));
}

std::string FixedField(const char* field, std::size_t size) {
  // A name that fills its whole field has no terminator. strnlen stops at the field's size, so
  // four characters in a 4-byte field are read as exactly four.
  return std::string(field, strnlen(field, size));
}

// The log callback receives only the line and nothing that identifies a host, so captured lines go
// to one list for the whole process. The mutex is needed because a plugin may log from its own
// threads.
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
void FF_CALL CaptureLogLine(char* line) {
  std::lock_guard<std::mutex> lock(LogMutex());
  // Building a std::string from a null pointer is undefined, so a null line is recorded as text.
  LogLines().emplace_back(line ? line : "(null)");
}

}  // namespace

FFMixed MixedUInt(FFUInt32 value) {
  FFMixed mixed;
  // Clears the full pointer width first. On a 64-bit build the integer covers only half of the
  // union, and the other half would otherwise hold indeterminate bits.
  mixed.PointerValue = nullptr;
  mixed.UIntValue = value;
  return mixed;
}

FFMixed MixedPointer(const void* value) {
  FFMixed mixed;
  // The union's pointer is not const, so constness is dropped here to fit the interface. Callers
  // that pass const data rely on the plugin not writing to it.
  mixed.PointerValue = const_cast<void*>(value);
  return mixed;
}

bool IsFailPointer(const void* pointer) { return pointer == nullptr || pointer == ffgl::FailPointer(); }

// Names a function code for the violation messages. The number is always appended, so a code
// without a name here can still be identified.
std::string CodeName(FFUInt32 code) {
  const char* name = nullptr;
  switch (code) {
    case ffgl::kGetInfo:
      name = "get info";
      break;
    case ffgl::kDeinitialise:
      name = "de-initialise";
      break;
    case ffgl::kGetNumParameters:
      name = "number of parameters";
      break;
    case ffgl::kGetParameterName:
      name = "parameter name";
      break;
    case ffgl::kGetParameterDefault:
      name = "parameter default";
      break;
    case ffgl::kGetParameterDisplay:
      name = "parameter display text";
      break;
    case ffgl::kSetParameter:
      name = "set parameter";
      break;
    case ffgl::kGetParameter:
      name = "get parameter";
      break;
    case ffgl::kGetPluginCaps:
      name = "plugin capability";
      break;
    case ffgl::kGetExtendedInfo:
      name = "extended info";
      break;
    case ffgl::kGetParameterType:
      name = "parameter type";
      break;
    case ffgl::kGetInputStatus:
      name = "input status";
      break;
    case ffgl::kProcessOpenGL:
      name = "process OpenGL";
      break;
    case ffgl::kInstantiateGL:
      name = "instantiate GL";
      break;
    case ffgl::kDeinstantiateGL:
      name = "de-instantiate GL";
      break;
    case ffgl::kSetTime:
      name = "set time";
      break;
    case ffgl::kConnect:
      name = "connect";
      break;
    case ffgl::kDisconnect:
      name = "disconnect";
      break;
    case ffgl::kResize:
      name = "resize";
      break;
    case ffgl::kGetNumParameterElements:
      name = "number of parameter elements";
      break;
    case ffgl::kGetParameterUsage:
      name = "parameter usage";
      break;
    case ffgl::kGetPluginShortName:
      name = "plugin short name";
      break;
    case ffgl::kInitialiseV2:
      name = "initialise v2";
      break;
    case ffgl::kGetParameterElementName:
      name = "parameter element name";
      break;
    case ffgl::kGetParameterElementValue:
      name = "parameter element value";
      break;
    case ffgl::kSetBeatInfo:
      name = "beat info";
      break;
    case ffgl::kSetHostInfo:
      name = "host info";
      break;
    case ffgl::kSetSampleRate:
      name = "sample rate";
      break;
    case ffgl::kGetRange:
      name = "parameter range";
      break;
    case ffgl::kGetThumbnail:
      name = "thumbnail";
      break;
    case ffgl::kGetNumFileParameterExtensions:
      name = "number of file-parameter extensions";
      break;
    case ffgl::kGetFileParameterExtension:
      name = "file-parameter extension";
      break;
    case ffgl::kGetParameterVisibility:
      name = "parameter visibility";
      break;
    case ffgl::kGetParameterEvents:
      name = "parameter events";
      break;
    case ffgl::kGetNumElementSeparators:
      name = "number of element separators";
      break;
    case ffgl::kGetElementSeparator:
      name = "element separator";
      break;
    case ffgl::kEnablePluginCap:
      name = "enable plugin capability";
      break;
    case ffgl::kGetParameterGroup:
      name = "parameter group";
      break;
    case ffgl::kGetParameterDisplayName:
      name = "parameter display name";
      break;
    default:
      name = "code";
      break;
  }
  return std::string(name) + " (" + std::to_string(code) + ")";
}

// Until a host exists, this function owns the library and must close it on the way out. Once
// library_ is set, the host's destructor does that. SetLogCallback is an optional export: when it
// is absent a null pointer is passed on, and only the log methods are affected.
std::unique_ptr<PluginHost> PluginHost::Load(const std::string& path, std::string* error) {
  void* library = detail::OpenLibrary(path, error);
  if (!library) return nullptr;
  auto plugMain = reinterpret_cast<PFNPlugMain>(detail::LibrarySymbol(library, "plugMain"));
  if (!plugMain) {
    if (error) *error = path + " does not export plugMain";
    detail::CloseLibrary(library);
    return nullptr;
  }
  auto host = FromEntryPoints(
      plugMain, reinterpret_cast<PFNSetLogCallback>(detail::LibrarySymbol(library, "SetLogCallback")));
  // FromEntryPoints returns null only for a null plugMain, which was ruled out above, so the
  // result needs no check.
  host->library_ = library;
  return host;
}

// Builds a host from bare function pointers, with no library of its own to unload. The caller must
// then keep the code behind them loaded for as long as the host lives.
std::unique_ptr<PluginHost> PluginHost::FromEntryPoints(PFNPlugMain plugMain,
                                                        PFNSetLogCallback setLogCallback) {
  if (!plugMain) return nullptr;
  std::unique_ptr<PluginHost> host(new PluginHost());
  host->plugMain_ = plugMain;
  host->setLogCallback_ = setLogCallback;
  return host;
}

PluginHost::~PluginHost() {
  // Releasing an instance normally frees GL objects, which needs a current context. Without one,
  // the instances are left alone and only the library is shut down.
  if (!liveInstances_.empty() && CaptureHostBindings().context) {
    // Iterates over a copy, because Deinstantiate erases from liveInstances_ and would invalidate
    // the iterators.
    const std::vector<FFInstanceID> instances = liveInstances_;
    for (FFInstanceID instance : instances) Deinstantiate(instance);
  }
  if (initialised_) Deinitialise();
  // Must stay last: the calls above still run code inside the library.
  detail::CloseLibrary(library_);
}

// The path by which the methods of this class reach plugMain. The result comes back unchanged even
// when a violation was found; violations are only collected for ViolationReport.
FFMixed PluginHost::Call(FFUInt32 code, FFMixed input, FFInstanceID instance) {
  const bool check = checking_;
  const HostBindings before = check ? CaptureHostBindings() : HostBindings{};
  const FFMixed result = plugMain_(code, input, instance);
  // On a 64-bit build the fail pointer has zeros in its upper half. A plugin that writes only the
  // 32-bit member can leave other bits there: 0x00007F12FFFFFFFF reads as kFail through UIntValue
  // but differs from the fail pointer. This test runs even when checking is off.
  if (ReturnsPointer(code) && result.UIntValue == ffgl::kFail && result.PointerValue != ffgl::FailPointer()) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "after %s: pointer result %p has FF_FAIL in its low 32 bits only (the fail pointer is 0xffffffff)",
        CodeName(code).c_str(), result.PointerValue);
    violations_.push_back(text);
  }
  // Without a current context there is no GL state to compare, so library-wide calls also work
  // before one exists.
  if (check && before.context) {
    std::vector<std::string> found = CheckContract(before, "after " + CodeName(code));
    if (!found.empty()) {
      violations_.insert(violations_.end(), found.begin(), found.end());
      // Done only after a violation, so that the state left by one call is not blamed on the next.
      RestoreContractDefaults(before);
    }
  }
  return result;
}

// Reading the report does not clear the list, so a second call repeats the same lines.
std::string PluginHost::ViolationReport() const {
  std::string report;
  for (const std::string& line : violations_) report += line + "\n";
  return report;
}

// ---- library-wide calls ----

FFUInt32 PluginHost::Initialise() {
  const FFUInt32 result = Call(ffgl::kInitialiseV2, MixedUInt(0)).UIntValue;
  // Set only on success, so the destructor does not de-initialise a library that refused to start.
  if (result == ffgl::kSuccess) initialised_ = true;
  return result;
}

FFUInt32 PluginHost::Deinitialise() {
  // Cleared before the call and whatever its answer, so the destructor does not de-initialise a
  // second time.
  initialised_ = false;
  return Call(ffgl::kDeinitialise, MixedUInt(0)).UIntValue;
}

// Copies the fields into strings and numbers of the host's own, so the description does not depend
// on the plugin's memory. Nullopt means the plugin gave no info record.
std::optional<PluginDescription> PluginHost::Info() {
  const FFMixed result = Call(ffgl::kGetInfo, MixedUInt(0));
  if (IsFailResult(result)) return std::nullopt;
  const auto* info = static_cast<const PluginInfoStruct*>(result.PointerValue);
  PluginDescription description;
  description.apiMajor = info->APIMajorVersion;
  description.apiMinor = info->APIMinorVersion;
  description.uniqueId = FixedField(info->PluginUniqueID, sizeof info->PluginUniqueID);
  description.name = FixedField(info->PluginName, sizeof info->PluginName);
  description.type = info->PluginType;
  return description;
}

// Unlike Info, this returns the plugin's own record without copying it. The pointer must not be
// used after the host is destroyed, since that unloads the library.
const PluginExtendedInfoStruct* PluginHost::ExtendedInfo() {
  const FFMixed result = Call(ffgl::kGetExtendedInfo, MixedUInt(0));
  if (IsFailResult(result)) return nullptr;
  return static_cast<const PluginExtendedInfoStruct*>(result.PointerValue);
}

std::optional<std::string> PluginHost::ShortName() {
  return TextResult(Call(ffgl::kGetPluginShortName, MixedUInt(0)));
}

FFUInt32 PluginHost::Capability(FFUInt32 capability) {
  return Call(ffgl::kGetPluginCaps, MixedUInt(capability)).UIntValue;
}

// False means that the plugin exports no SetLogCallback, in which case nothing was installed.
bool PluginHost::SetLogCallback(PFNLog callback) {
  if (!setLogCallback_) return false;
  setLogCallback_(callback);
  return true;
}

bool PluginHost::InstallLogCapture() { return SetLogCallback(&CaptureLogLine); }

std::vector<std::string> PluginHost::CapturedLog() {
  // Returns a copy made under the lock, so the caller can go through it while the plugin keeps
  // logging.
  std::lock_guard<std::mutex> lock(LogMutex());
  return LogLines();
}

// Empties the list for the whole process, including lines from plugins of other hosts.
void PluginHost::ClearCapturedLog() {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogLines().clear();
}

FFUInt32 PluginHost::Thumbnail(GetThumbnailStruct* record) {
  // The caller's record is passed by address, so what the plugin writes lands directly in it.
  return Call(ffgl::kGetThumbnail, MixedPointer(record)).UIntValue;
}

// ---- parameter queries ----

FFUInt32 PluginHost::NumParameters() { return Call(ffgl::kGetNumParameters, MixedUInt(0)).UIntValue; }

std::optional<std::string> PluginHost::ParameterName(FFUInt32 index) {
  return TextResult(Call(ffgl::kGetParameterName, MixedUInt(index)));
}

std::optional<float> PluginHost::ParameterDefault(FFUInt32 index) {
  return FloatResult(Call(ffgl::kGetParameterDefault, MixedUInt(index)));
}

FFUInt32 PluginHost::ParameterType(FFUInt32 index) {
  return Call(ffgl::kGetParameterType, MixedUInt(index)).UIntValue;
}

std::optional<std::pair<float, float>> PluginHost::ParameterRange(FFUInt32 index) {
  // The record carries the question in and the answer out: the index is filled in here and the
  // plugin writes the range. Its contents count only if the call reports success.
  GetRangeStruct record{};
  record.parameterNumber = index;
  if (Call(ffgl::kGetRange, MixedPointer(&record)).UIntValue != ffgl::kSuccess) return std::nullopt;
  return std::make_pair(record.range.min, record.range.max);
}

FFUInt32 PluginHost::NumParameterElements(FFUInt32 index) {
  return Call(ffgl::kGetNumParameterElements, MixedUInt(index)).UIntValue;
}

std::optional<std::string> PluginHost::ParameterElementName(FFUInt32 index, FFUInt32 element) {
  // Index and element travel together in a record, because the call has room for one argument
  // only. It lives on the stack, so the plugin may use it only during the call.
  GetParameterElementStruct record{index, element};
  return TextResult(Call(ffgl::kGetParameterElementName, MixedPointer(&record)));
}

std::optional<float> PluginHost::ParameterElementValue(FFUInt32 index, FFUInt32 element) {
  GetParameterElementStruct record{index, element};
  return FloatResult(Call(ffgl::kGetParameterElementValue, MixedPointer(&record)));
}

FFUInt32 PluginHost::ParameterUsage(FFUInt32 index) {
  return Call(ffgl::kGetParameterUsage, MixedUInt(index)).UIntValue;
}

FFUInt32 PluginHost::ParameterVisibility(FFUInt32 index) {
  return Call(ffgl::kGetParameterVisibility, MixedUInt(index)).UIntValue;
}

namespace {

// For queries where the plugin writes into a buffer of the host instead of returning a pointer.
// With a maxToWrite of 16 the buffer has 17 bytes, and the last stays zero as long as the plugin
// keeps to the limit. A plugin that reports success but writes nothing yields an empty string, not
// nullopt.
std::optional<std::string> StringQuery(PluginHost& host, FFUInt32 code, FFUInt32 index, FFInstanceID instance,
                                       FFUInt32 maxToWrite) {
  // One spare zero byte past maxToWrite ends the text whatever the plugin copies.
  std::vector<char> buffer(static_cast<std::size_t>(maxToWrite) + 1, '\0');
  GetParameterStringStruct record{};
  record.parameterNumber = index;
  record.buffer.address = buffer.data();
  record.buffer.maxToWrite = maxToWrite;
  if (host.Call(code, MixedPointer(&record), instance).UIntValue != ffgl::kSuccess) return std::nullopt;
  return std::string(buffer.data());
}

}  // namespace

std::optional<std::string> PluginHost::ParameterGroup(FFUInt32 index, FFUInt32 maxToWrite) {
  // The group is asked for without an instance, unlike the display name, which may be asked of a
  // particular one.
  return StringQuery(*this, ffgl::kGetParameterGroup, index, nullptr, maxToWrite);
}

std::optional<std::string> PluginHost::ParameterDisplayName(FFUInt32 index, FFInstanceID instance,
                                                            FFUInt32 maxToWrite) {
  return StringQuery(*this, ffgl::kGetParameterDisplayName, index, instance, maxToWrite);
}

// Collects what the plugin says about its parameters, without needing an instance. A failed query
// gets a fallback, such as an empty name or a default of 0, and the entry is kept, so position i
// in the result is always parameter i.
std::vector<ParameterInfo> PluginHost::DescribeParameters() {
  std::vector<ParameterInfo> parameters;
  const FFUInt32 count = NumParameters();
  // Tested before the loop, because kFail is 0xFFFFFFFF and would otherwise be taken as a count of
  // over four billion.
  if (count == ffgl::kFail) return parameters;
  for (FFUInt32 i = 0; i < count; ++i) {
    ParameterInfo info;
    info.index = i;
    info.name = ParameterName(i).value_or("");
    info.displayName = ParameterDisplayName(i).value_or("");
    info.type = ParameterType(i);
    info.defaultValue = ParameterDefault(i).value_or(0.f);
    if (auto range = ParameterRange(i)) {
      info.hasRange = true;
      info.min = range->first;
      info.max = range->second;
    }
    // Asked for every parameter but used only for options. As with the parameter count, kFail must
    // not become a loop limit.
    const FFUInt32 elements = NumParameterElements(i);
    if (info.type == ffgl::kTypeOption && elements != ffgl::kFail) {
      for (FFUInt32 e = 0; e < elements; ++e) {
        OptionInfo option;
        option.name = ParameterElementName(i, e).value_or("");
        // An element without a value of its own gets its position, so the third option falls back
        // to 2.
        option.value = ParameterElementValue(i, e).value_or(static_cast<float>(e));
        info.options.push_back(std::move(option));
      }
    }
    parameters.push_back(std::move(info));
  }
  return parameters;
}

// ---- instances ----

FFInstanceID PluginHost::Instantiate(const FFGLViewportStruct& viewport) {
  const FFMixed result = Call(ffgl::kInstantiateGL, MixedPointer(&viewport));
  // Only a successful instance joins liveInstances_; the destructor never sees a failed one.
  if (IsFailResult(result)) return nullptr;
  liveInstances_.push_back(result.PointerValue);
  return result.PointerValue;
}

FFUInt32 PluginHost::Deinstantiate(FFInstanceID instance) {
  // The instance leaves liveInstances_ only after the call, and an id that is not in the list is
  // simply not found there.
  const FFUInt32 result = Call(ffgl::kDeinstantiateGL, MixedUInt(0), instance).UIntValue;
  // Whatever the answer, the host no longer uses the instance.
  liveInstances_.erase(std::remove(liveInstances_.begin(), liveInstances_.end(), instance),
                       liveInstances_.end());
  return result;
}

FFUInt32 PluginHost::Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) {
  return Call(ffgl::kResize, MixedPointer(&viewport), instance).UIntValue;
}

FFUInt32 PluginHost::Connect(FFInstanceID instance) {
  return Call(ffgl::kConnect, MixedUInt(0), instance).UIntValue;
}

FFUInt32 PluginHost::Disconnect(FFInstanceID instance) {
  return Call(ffgl::kDisconnect, MixedUInt(0), instance).UIntValue;
}

FFUInt32 PluginHost::SetTime(FFInstanceID instance, double seconds) {
  // A double does not fit the 32-bit member, so its address is passed. It points at this
  // function's own parameter and is valid only during the call.
  return Call(ffgl::kSetTime, MixedPointer(&seconds), instance).UIntValue;
}

FFUInt32 PluginHost::SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) {
  SetBeatInfoStruct record{bpm, barPhase};
  return Call(ffgl::kSetBeatInfo, MixedPointer(&record), instance).UIntValue;
}

FFUInt32 PluginHost::SetHostInfo(FFInstanceID instance, const char* name, const char* version) {
  // The record holds the caller's pointers without copying the texts, so both must stay valid at
  // least until the call returns.
  SetHostInfoStruct record{name, version};
  return Call(ffgl::kSetHostInfo, MixedPointer(&record), instance).UIntValue;
}

FFUInt32 PluginHost::SetSampleRate(FFInstanceID instance, FFUInt32 rate) {
  return Call(ffgl::kSetSampleRate, MixedUInt(rate), instance).UIntValue;
}

FFUInt32 PluginHost::EnableCapability(FFInstanceID instance, FFUInt32 capability) {
  return Call(ffgl::kEnablePluginCap, MixedUInt(capability), instance).UIntValue;
}

FFUInt32 PluginHost::InputStatus(FFInstanceID instance, FFUInt32 input) {
  return Call(ffgl::kGetInputStatus, MixedUInt(input), instance).UIntValue;
}

FFUInt32 PluginHost::SetParameter(FFInstanceID instance, FFUInt32 index, float value) {
  SetParameterStruct record{};
  record.ParameterNumber = index;
  // The new value is sent as the bits of the float: 0.5 becomes 0x3F000000. An ordinary conversion
  // to an integer would send 0.
  record.NewParameterValue = MixedUInt(FloatToBits(value));
  return Call(ffgl::kSetParameter, MixedPointer(&record), instance).UIntValue;
}

std::optional<float> PluginHost::GetParameter(FFInstanceID instance, FFUInt32 index) {
  // Nullopt when the plugin answers with kFail, which no ordinary float shares its bits with.
  return FloatResult(Call(ffgl::kGetParameter, MixedUInt(index), instance));
}

std::optional<std::string> PluginHost::ParameterDisplay(FFInstanceID instance, FFUInt32 index) {
  return TextResult(Call(ffgl::kGetParameterDisplay, MixedUInt(index), instance));
}

std::optional<FFUInt32> PluginHost::ParameterEventCount(FFInstanceID instance) {
  // The record goes in zeroed and only its count is read back, so the events themselves are not
  // returned.
  GetParamEventsStruct record{};
  if (Call(ffgl::kGetParameterEvents, MixedPointer(&record), instance).UIntValue != ffgl::kSuccess) {
    return std::nullopt;
  }
  return record.numEvents;
}

// ---- frames ----

FFUInt32 PluginHost::Process(FFInstanceID instance, const ProcessOpenGLStruct* record) {
  // Passes the record on exactly as given, null included; the overload below builds a well-formed
  // one.
  return Call(ffgl::kProcessOpenGL, MixedPointer(record), instance).UIntValue;
}

FFUInt32 PluginHost::Process(FFInstanceID instance, std::span<const FFGLTextureStruct* const> inputs,
                             unsigned hostFramebuffer) {
  // The plugin gets its own copies: it must not be able to alter the host's records.
  std::vector<FFGLTextureStruct> copies(inputs.size());
  // Both vectors get their full size up front and never grow, so the addresses taken in the loop
  // stay valid. A null input keeps its place: {A, null} is sent as two inputs, the second one
  // null.
  std::vector<FFGLTextureStruct*> pointers(inputs.size(), nullptr);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i]) {
      copies[i] = *inputs[i];
      pointers[i] = &copies[i];
    }
  }
  ProcessOpenGLStruct record{};
  record.numInputTextures = static_cast<FFUInt32>(inputs.size());
  // data() of an empty vector need not be null, so the case without inputs is spelled out.
  record.inputTextures = pointers.empty() ? nullptr : pointers.data();
  record.HostFBO = hostFramebuffer;
  return Process(instance, &record);
}

FFUInt32 PluginHost::ProcessFrame(FFInstanceID instance, const HostFramebuffer& target,
                                  const InputTexture* input) {
  // Bound before it is cleared, and still bound when the plugin draws. The same framebuffer is
  // also named in the record, so that the plugin can return to it after using its own.
  target.Bind();
  target.Clear();
  // A missing input is still sent as one input with a null record, so the plugin sees a count of 1
  // and not 0.
  const FFGLTextureStruct* inputs[1] = {input ? &input->Record() : nullptr};
  return Process(instance, inputs, target.Framebuffer());
}

}  // namespace qelhost
