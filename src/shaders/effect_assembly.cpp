/*
 * Builds a fragment source by plain text search and replace, without parsing GLSL, so comments in
 * the body are rewritten like code. AssembleEffectSource drives the other functions: it picks the
 * inertia switch from the raw body, rewrites that body, joins it with the library and wrapper, and
 * guards the joined text's math calls. No state is kept between calls.
 */
#include "shaders/effect_assembly.h"

#include <array>
#include <string_view>
#include <utility>

#include "glsl/kCommonLib.h"
#include "glsl/kSafeMath.h"
#include "glsl/kWrapperMain.h"
#include "shaders/ride_constants.h"

namespace {

struct SafeMathName {
  std::string_view name;
  std::string_view replacement;
};

// Order matters: log2 must be rewritten before log so that the log pass finds
// only plain log calls.
constexpr std::array<SafeMathName, 7> kSafeMathNames{{
    {"smoothstep", "fxSmoothstep"},
    {"normalize", "fxNormalize"},
    {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},
    {"atan", "fxAtan"},
    {"log2", "fxLog2"},
    {"log", "fxLog"},
}};

// Deliberately ASCII-only (no <cctype>): the result must not depend on locale
// or on the signedness of char.
bool BlocksCall(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

void ReplaceCalls(std::string& text, std::string_view name, std::string_view replacement) {
  std::size_t pos = text.find(name);
  while (pos != std::string::npos) {
    // The character before decides first: in "inversesqrt(x)" the 'e' blocks the hit on "sqrt".
    bool isCall = pos == 0 || !BlocksCall(text[pos - 1]);
    if (isCall) {
      std::size_t next = pos + name.size();
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
      isCall = next < text.size() && text[next] == '(';
    }
    if (!isCall) {
      pos = text.find(name, pos + 1);
      continue;
    }
    text.replace(pos, name.size(), replacement);
    // Resumes after the inserted text, so a replacement is not scanned again in the same pass.
    pos = text.find(name, pos + replacement.size());
  }
}

// `from` must not be empty: an empty one matches at every position and the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = text.find(from);
  while (pos != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos = text.find(from, pos + to.size());
  }
}

}  // namespace

std::string SafeMathSubstitute(std::string text) {
  for (const SafeMathName& entry : kSafeMathNames) ReplaceCalls(text, entry.name, entry.replacement);
  return text;
}

bool DetectGenericInertia(const std::string& body) {
  // Plain, case-sensitive substrings: "inertiaField" counts as a mention, "Inertia" does not.
  return body.find("bodyVel") == std::string::npos && body.find("inertia") == std::string::npos;
}

std::string BuildMainPrelude(bool genericInertia, bool make3D) {
  std::string prelude;
  prelude += genericInertia ? "#define FX_GENERIC_INERTIA 1\n" : "#define FX_GENERIC_INERTIA 0\n";
  prelude += make3D ? "#define FX_MAKE_3D 1\n" : "#define FX_MAKE_3D 0\n";
  prelude +=
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n"
      "uniform sampler2D fxRideCells;\n"
      "uniform float fxRideCellsOn;\n";
  prelude += fxshaders::RideConstantsGlsl();
  return prelude;
}

std::string RewriteEffectBody(std::string body) {
  constexpr std::string_view kEntry = "void main()";
  // A body spelling it "void main(void)" does not match and keeps its own main.
  if (std::size_t pos = body.find(kEntry); pos != std::string::npos)
    body.replace(pos, kEntry.size(), "void fxMainQel()");
  // Hits inside longer names change too: "hi_uv2" becomes "hfxUV2".
  ReplaceAll(body, "i_uv", "fxUV");
  return body;
}

AssembledEffect AssembleEffectSource(const std::string& body, bool make3D) {
  AssembledEffect out{};
  // Must test the body alone, since the prelude's own "inertiaField" would match.
  out.genericInertia = DetectGenericInertia(body);
  out.make3D = make3D;

  // GLSL needs declarations before use, hence library, body, then wrapper.
  std::string joined = kCommonLib;
  joined += RewriteEffectBody(body);
  joined += kWrapperMain;

  out.mainSource = BuildMainPrelude(out.genericInertia, make3D);
  out.mainSource += kSafeMath;
  out.mainSource += SafeMathSubstitute(std::move(joined));
  return out;
}
