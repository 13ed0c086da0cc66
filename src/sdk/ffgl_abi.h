// Binary interface between an FFGL 2.x host and the plugin: scalar types,
// result values, function codes and the records that travel through plugMain.
// Shared by the plugin and by our headless host so both sides agree on layout.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// The calling convention is part of each function pointer type below; on 32-bit Windows a mismatch
// between host and plugin would corrupt the stack.
#define FF_CALL __stdcall
#else
#define FF_CALL
#endif

using FFUInt32 = std::uint32_t;
using FFInstanceID = void*;

// Carries either a number or a pointer, depending on the function code. On 64-bit systems writing
// UIntValue sets just 4 of the 8 bytes, so read back the member that was written.
union FFMixed {
  FFUInt32 UIntValue;
  void* PointerValue;
};
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer-sized");

using FFResult = FFUInt32;
using PFNLog = void(FF_CALL*)(char*);
using PFNPlugMain = FFMixed(FF_CALL*)(FFUInt32, FFMixed, FFInstanceID);
using PFNSetLogCallback = void(FF_CALL*)(PFNLog);

namespace ffgl {

inline constexpr FFUInt32 kSuccess = 0;
// FailPointer widens this with zeros, so on a 64-bit system the pointer is 0x00000000FFFFFFFF, not
// all ones.
inline constexpr FFUInt32 kFail = 0xFFFFFFFFu;
inline constexpr FFUInt32 kTrue = 1;
inline constexpr FFUInt32 kFalse = 0;
inline constexpr FFUInt32 kSupported = 1;
// Zero is also kSuccess and kFalse, so a result can be interpreted only together with the code
// that was called.
inline constexpr FFUInt32 kUnsupported = 0;

// Pointer results signal failure with this value (null where the call says so).
inline void* FailPointer() { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xFFFFFFFFu)); }

// These numbers cross the binary boundary. Keep existing values and their gaps; renumbering would
// make one side run a different function.
enum Code : FFUInt32 {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumParameterElements = 31,
  kGetParameterUsage = 32,
  kGetPluginShortName = 33,
  kInitialiseV2 = 34,
  kGetParameterElementName = 35,
  kGetParameterElementValue = 36,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetNumFileParameterExtensions = 43,
  kGetFileParameterExtension = 44,
  kGetParameterVisibility = 45,
  kGetParameterEvents = 46,
  kGetNumElementSeparators = 47,
  kGetElementSeparator = 48,
  kEnablePluginCap = 49,
  kGetParameterGroup = 50,
  kGetParameterDisplayName = 51,
};

enum ParamType : FFUInt32 {
  kTypeBoolean = 0,
  kTypeEvent = 1,
  kTypeStandard = 10,
  kTypeOption = 11,
  kTypeInteger = 13,
  kTypeText = 100,
};

enum Capability : FFUInt32 {
  kCapSetTime = 5,
  kCapMinInputFrames = 10,
  kCapMaxInputFrames = 11,
  kCapTopLeftTextureOrientation = 16,
};

inline constexpr FFUInt32 kEffect = 0;
inline constexpr FFUInt32 kSource = 1;
inline constexpr FFUInt32 kMixer = 2;

}  // namespace ffgl

// The character arrays have fixed widths and may be full without a terminator, so read them with a
// length limit. The layout is 4 + 4 + 4 + 16 + 4 = 32 bytes.
struct PluginInfoStruct {
  FFUInt32 APIMajorVersion;
  FFUInt32 APIMinorVersion;
  char PluginUniqueID[4];
  char PluginName[16];
  FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
  FFUInt32 PluginMajorVersion;
  FFUInt32 PluginMinorVersion;
  const char* Description;
  const char* About;
  FFUInt32 FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct FFGLViewportStruct {
  std::uint32_t x, y, width, height;  // GLuint
};

// Width and Height give the used image, the Hardware pair the allocated texture. The largest
// texture coordinate is their ratio: 1920 used of 2048 gives 0.9375.
struct FFGLTextureStruct {
  FFUInt32 Width, Height;
  FFUInt32 HardwareWidth, HardwareHeight;
  std::uint32_t Handle;  // GLuint
};

// inputTextures points to an array of numInputTextures pointers, not to the records themselves.
struct ProcessOpenGLStruct {
  FFUInt32 numInputTextures;
  FFGLTextureStruct** inputTextures;
  std::uint32_t HostFBO;  // GLuint
};

// A float value goes into UIntValue through FloatToBits. On 64-bit systems 4 padding bytes precede
// the union, which starts at offset 8.
struct SetParameterStruct {
  FFUInt32 ParameterNumber;
  FFMixed NewParameterValue;
};

struct GetParameterElementStruct {  // codes 35, 36, 44 and 48
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};

struct SetBeatInfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostInfoStruct {
  const char* name;
  const char* version;
};

struct RangeStruct {
  float min;
  float max;
};
struct GetRangeStruct {
  FFUInt32 parameterNumber;
  RangeStruct range;
};

struct GetThumbnailStruct {
  FFUInt32 width, height;
  void* rgbaPixels;
};

struct GetParamEventsStruct {
  FFUInt32 numEvents;
  void* events;
};

// The caller supplies the buffer, and maxToWrite limits how much may be written at address.
struct GetStringStruct {
  char* address;
  FFUInt32 maxToWrite;
};
struct GetParameterStringStruct {  // codes 50 and 51
  FFUInt32 parameterNumber;
  GetStringStruct buffer;
};

// Float values travel as their IEEE-754 bit pattern.
inline FFUInt32 FloatToBits(float f) {
  // Copying the bytes keeps the pattern, where a numeric cast would convert the value: 1.0f
  // becomes 0x3F800000, not 1.
  FFUInt32 u;
  static_assert(sizeof u == sizeof f);
  __builtin_memcpy(&u, &f, sizeof u);
  return u;
}
// Inverse of FloatToBits: 0x3F000000 gives 0.5f.
inline float BitsToFloat(FFUInt32 u) {
  float f;
  __builtin_memcpy(&f, &u, sizeof f);
  return f;
}
