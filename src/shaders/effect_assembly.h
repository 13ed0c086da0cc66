#pragma once
// Turns an effect's short GLSL body into the complete fragment source of the
// effect pass. Pure text work, done once when the effect is constructed; the
// SDK compiles the result later, behind its own header (version line,
// fragColor, standard uniforms, i_uv, inputTexture, one uniform per parameter).
//
// Layout of the result:
//   main prelude (switches and the globals the wrapper main fills)
//   safe-math block (guarded fx versions of fragile built-ins)
//   SafeMathSubstitute( common library + rewritten body + wrapper main )
// The prelude and the safe-math block stay unsubstituted so the guarded
// functions call the real built-ins.

#include <string>

struct AssembledEffect {
  std::string mainSource;  // the complete main fragment source
  bool genericInertia;     // the wrapper main rides the body with inertia
  bool make3D;             // the wrapper main applies the Studio 3D look
};

// Rewrites calls of smoothstep, normalize, sqrt, pow, atan, log2 and log (in
// that order, one pass each) into their guarded fx versions. A hit counts as
// a call when it is not preceded by an ASCII letter, digit, '.' or '_' and is
// followed, after optional spaces and tabs on the same line, by '('.
std::string SafeMathSubstitute(std::string text);

// True when the body mentions neither "bodyVel" nor "inertia" anywhere
// (comments included): such a body does its own body-following.
bool DetectGenericInertia(const std::string& body);

// The two #define switches, the globals fxUV, fxUV0, inertiaField,
// fxInertiaPre, fxRideCells, fxRideCellsOn and the ride's constants, one
// per line.
std::string BuildMainPrelude(bool genericInertia, bool make3D);

// The body with its first exact "void main()" renamed "void fxMainQel()" and
// every "i_uv" (no identifier boundaries) replaced by "fxUV".
std::string RewriteEffectBody(std::string body);

AssembledEffect AssembleEffectSource(const std::string& body, bool make3D);
