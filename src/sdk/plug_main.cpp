// plugMain: the single entry point through which an FFGL 2.x host reaches the
// plugin. Every code is answered here; nothing thrown inside ever leaves, and
// a null record, an unknown code, an unknown instance or an index outside the
// parameter list answers the failure value without touching state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdk/ffglex.h"
#include "sdk/gl_loader.h"
#include "sdk/plugin.h"
#include "sdk/process_wide.h"

#if defined(_WIN32)
#define QEL_EXPORT extern "C" __declspec(dllexport)
#else
#define QEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct EntryState {
  // Parameter queries are answered from this instance; it is never GL-initialised.
  std::unique_ptr<CFFGLPlugin> prototype;
  // Working instances handed to the host; an instance id must be one of them.
  std::vector<CFFGLPlugin*> instances;
};

// Process-wide: a host may de-instantiate after the library's static objects
// are gone (at exit, from an object of its own), so the list outlives them
// until its last instance is gone (see sdk/process_wide.h).
bool NoInstances(const EntryState& state) { return !state.prototype && state.instances.empty(); }
constinit ffglex::ProcessWide<EntryState> gState(NoInstances);

// Unloading deletes the prototype with the library's statics; working
// instances keep the state until the host lets them go.
struct EndOfStatics {
  ~EndOfStatics() {
    if (EntryState* state = gState.Find()) state->prototype.reset();
  }
  ffglex::ProcessWide<EntryState>::EndOfStatics state{gState};
} gEndOfStatics;

PFNLog gLogCallback = nullptr;

FFMixed UInt(FFUInt32 value) {
  FFMixed result;
  result.PointerValue = nullptr;
  result.UIntValue = value;
  return result;
}
FFMixed Float(float value) { return UInt(FloatToBits(value)); }
FFMixed Pointer(const void* pointer) {
  FFMixed result;
  result.PointerValue = const_cast<void*>(pointer);
  return result;
}
FFMixed Fail() { return UInt(ffgl::kFail); }

// Built on the first query; none once the library's statics are gone.
CFFGLPlugin* Prototype() {
  if (gState.StaticsGone()) return nullptr;
  EntryState& state = gState.Get();
  if (!state.prototype) {
    if (const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered()) state.prototype = info->Create();
  }
  return state.prototype.get();
}

CFFGLPlugin* FindInstance(FFInstanceID id) {
  const EntryState* state = gState.Find();
  if (!id || !state) return nullptr;
  auto found = std::find(state->instances.begin(), state->instances.end(), static_cast<CFFGLPlugin*>(id));
  return found == state->instances.end() ? nullptr : *found;
}

// Writes the text and its terminating nul within the maxToWrite bytes the
// host gives, cutting the text when it does not fit: hosts hand over buffers
// they have not cleared and read them as C strings.
FFMixed CopyString(const std::string& text, GetStringStruct& buffer) {
  if (!buffer.address || buffer.maxToWrite == 0) return Fail();
  const std::size_t count = std::min<std::size_t>(text.size(), buffer.maxToWrite - 1);
  std::memcpy(buffer.address, text.data(), count);
  buffer.address[count] = '\0';
  return UInt(ffgl::kSuccess);
}

FFMixed InstantiateGL(const FFGLViewportStruct* viewport) {
  if (!viewport || gState.StaticsGone()) return Pointer(ffgl::FailPointer());
  const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
  if (!info) return Pointer(ffgl::FailPointer());
  std::unique_ptr<CFFGLPlugin> instance = info->Create();
  if (!instance) return Pointer(ffgl::FailPointer());
  for (FFUInt32 i = 0; i < instance->GetNumParams(); ++i) {
    if (instance->SetFloatParameter(i, instance->ParamAt(i)->GetDefault()) != ffgl::kSuccess)
      return Pointer(ffgl::FailPointer());
  }
  if (!ffglex::LoadGLEntryPointsOnce()) return Pointer(ffgl::FailPointer());
  // Hosts instantiate with their own framebuffer and textures still bound:
  // whatever the GL initialisation binds, the host finds its state as it was.
  const ffglex::ScopedHostBindings hostBindings;
  if (instance->InitGL(*viewport) != ffgl::kSuccess) return Pointer(ffgl::FailPointer());
  instance->SetViewport(*viewport);
  gState.Get().instances.push_back(instance.get());
  return Pointer(instance.release());
}

FFMixed DeinstantiateGL(CFFGLPlugin* instance) {
  if (instance->IsConnected()) instance->SetConnected(false);
  {
    const ffglex::ScopedHostBindings hostBindings;  // as for instantiation
    instance->DeInitGL();
  }
  std::vector<CFFGLPlugin*>& instances = gState.Get().instances;
  instances.erase(std::find(instances.begin(), instances.end(), instance));
  delete instance;
  gState.FreeIfUnused();
  return UInt(ffgl::kSuccess);
}

FFMixed ProcessOpenGL(CFFGLPlugin* instance, const ProcessOpenGLStruct* frame) {
  if (!frame) return Fail();
  if (!instance->IsConnected()) instance->SetConnected(true);
  return UInt(instance->ProcessOpenGL(*frame));
}

FFMixed Capability(FFUInt32 code, const CFFGLPlugin* plugin) {
  switch (code) {
    case ffgl::kCapSetTime:
      return UInt(ffgl::kSupported);
    case ffgl::kCapMinInputFrames:
      return plugin ? UInt(plugin->GetMinInputs()) : Fail();
    case ffgl::kCapMaxInputFrames:
      return plugin ? UInt(plugin->GetMaxInputs()) : Fail();
    default:
      return UInt(ffgl::kUnsupported);
  }
}

FFMixed Dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
  using namespace ffgl;
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case kGetInfo: {
      const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
      return info ? Pointer(info->GetInfo()) : Pointer(FailPointer());
    }
    case kGetExtendedInfo: {
      const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
      return info ? Pointer(info->GetExtendedInfo()) : Pointer(FailPointer());
    }
    case kInitialiseV2:
      return Prototype() ? UInt(kSuccess) : Fail();
    case kDeinitialise:
      if (EntryState* state = gState.Find()) state->prototype.reset();
      gState.FreeIfUnused();
      return UInt(kSuccess);
    case kGetPluginCaps:
      return Capability(index, Prototype());
    case kGetPluginShortName:
      return Pointer(nullptr);
    case kGetThumbnail: {
      if (auto* thumbnail = static_cast<GetThumbnailStruct*>(input.PointerValue)) {
        thumbnail->width = 0;
        thumbnail->height = 0;
      }
      return Fail();
    }
    case kInstantiateGL:
      return InstantiateGL(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    default:
      break;
  }

  // Parameter descriptions: from the instance when the code allows one, else the prototype.
  const CFFGLPlugin* prototype = nullptr;
  auto describe = [&](FFUInt32 i) -> const ffglqs::Param* {
    if (!prototype) prototype = Prototype();
    return prototype ? prototype->ParamAt(i) : nullptr;
  };
  switch (code) {
    case kGetNumParameters: {
      const CFFGLPlugin* plugin = Prototype();
      return plugin ? UInt(plugin->GetNumParams()) : Fail();
    }
    case kGetParameterName: {
      const ffglqs::Param* param = describe(index);
      return Pointer(param ? param->GetName().c_str() : nullptr);
    }
    case kGetParameterDefault: {
      const ffglqs::Param* param = describe(index);
      return param ? Float(param->GetDefault()) : Fail();
    }
    case kGetParameterType: {
      const ffglqs::Param* param = describe(index);
      return param ? UInt(param->GetType()) : Fail();
    }
    case kGetNumParameterElements: {
      const ffglqs::Param* param = describe(index);
      return param ? UInt(static_cast<FFUInt32>(param->GetNumElements())) : Fail();
    }
    case kGetParameterUsage: {
      return describe(index) ? UInt(0) : Fail();
    }
    case kGetParameterVisibility: {
      return describe(index) ? UInt(kTrue) : Fail();
    }
    // No parameter is a file parameter and no option list has separators.
    // Hosts loop over these counts, so they are 0, never the failure value.
    case kGetNumFileParameterExtensions:
    case kGetNumElementSeparators:
      return describe(index) ? UInt(0) : Fail();
    case kGetFileParameterExtension:
      return Pointer(nullptr);
    case kGetElementSeparator:
      return Fail();
    case kGetParameterElementName: {
      const auto* element = static_cast<const GetParameterElementStruct*>(input.PointerValue);
      if (!element) return Pointer(nullptr);
      const ffglqs::Param* param = describe(element->ParameterNumber);
      const std::string* name = param ? param->GetElementName(element->ElementNumber) : nullptr;
      return Pointer(name ? name->c_str() : nullptr);
    }
    case kGetParameterElementValue: {
      const auto* element = static_cast<const GetParameterElementStruct*>(input.PointerValue);
      if (!element) return Fail();
      const ffglqs::Param* param = describe(element->ParameterNumber);
      if (!param || element->ElementNumber >= param->GetNumElements()) return Fail();
      return Float(static_cast<float>(element->ElementNumber));
    }
    case kGetRange: {
      auto* range = static_cast<GetRangeStruct*>(input.PointerValue);
      if (!range) return Fail();
      const ffglqs::Param* param = describe(range->parameterNumber);
      if (!param) return Fail();
      range->range.min = param->GetMin();
      range->range.max = param->GetMax();
      return UInt(kSuccess);
    }
    case kGetParameterGroup: {
      auto* request = static_cast<GetParameterStringStruct*>(input.PointerValue);
      if (!request || !describe(request->parameterNumber)) return Fail();
      return CopyString(std::string(), request->buffer);  // no groups: an empty text
    }
    case kGetParameterDisplayName: {
      auto* request = static_cast<GetParameterStringStruct*>(input.PointerValue);
      if (!request) return Fail();
      const CFFGLPlugin* owner = instanceId ? FindInstance(instanceId) : Prototype();
      const ffglqs::Param* param = owner ? owner->ParamAt(request->parameterNumber) : nullptr;
      if (!param) return Fail();
      return CopyString(param->GetDisplayName(), request->buffer);
    }
    default:
      break;
  }

  // Everything below acts on a working instance.
  CFFGLPlugin* instance = FindInstance(instanceId);
  if (!instance) return code == kGetParameterDisplay ? Pointer(nullptr) : Fail();
  switch (code) {
    case kGetParameterDisplay:
      return Pointer(instance->GetParameterDisplay(index));
    case kSetParameter: {
      const auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
      if (!set) return Fail();
      return UInt(instance->SetFloatParameter(set->ParameterNumber, BitsToFloat(set->NewParameterValue.UIntValue)));
    }
    case kGetParameter:
      return instance->ParamAt(index) ? Float(instance->GetFloatParameter(index)) : Fail();
    case kGetInputStatus:
      return index < instance->GetMaxInputs() ? UInt(1) : Fail();
    case kProcessOpenGL:
      return ProcessOpenGL(instance, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
    case kDeinstantiateGL:
      return DeinstantiateGL(instance);
    case kSetTime: {
      const auto* seconds = static_cast<const double*>(input.PointerValue);
      if (!seconds || !std::isfinite(*seconds)) return Fail();
      instance->SetHostTime(*seconds);
      return UInt(kSuccess);
    }
    case kConnect:
      instance->SetConnected(true);
      return UInt(kSuccess);
    case kDisconnect:
      instance->SetConnected(false);
      return UInt(kSuccess);
    case kResize: {
      const auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      if (!viewport) return Fail();
      instance->SetViewport(*viewport);
      return UInt(kSuccess);
    }
    case kSetBeatInfo: {
      const auto* beat = static_cast<const SetBeatInfoStruct*>(input.PointerValue);
      if (!beat) return Fail();
      instance->SetBeatInfo(beat->bpm, beat->barPhase);
      return UInt(kSuccess);
    }
    case kSetHostInfo:
      return input.PointerValue ? UInt(kSuccess) : Fail();
    case kSetSampleRate:
      return UInt(kSuccess);
    case kGetParameterEvents: {
      auto* events = static_cast<GetParamEventsStruct*>(input.PointerValue);
      if (!events) return Fail();
      events->numEvents = 0;
      return UInt(kSuccess);
    }
    case kEnablePluginCap:
      return Fail();  // nothing can be switched on
    default:
      return Fail();
  }
}

}  // namespace

QEL_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
  try {
    return Dispatch(functionCode, inputValue, instanceID);
  } catch (...) {
    return Fail();
  }
}

QEL_EXPORT void FF_CALL SetLogCallback(PFNLog callback) { gLogCallback = callback; }
