// The context state contract between an FFGL host and a plugin, checked on
// the current GL context. A host hands the plugin its context in the default
// state and expects it back the same after every call, with the framebuffers
// (draw and read) and the viewport that the host had set still in force.
//
// Checked items: current program and program pipeline; active texture unit;
// the texture bound to every target (1D, 2D, 3D, 1D/2D array, rectangle,
// cube map, cube map array, buffer, 2D multisample and its array) and the
// sampler bound on every unit up to GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS; the
// array, element-array, pixel-pack, pixel-unpack, uniform, draw-indirect and
// transform-feedback buffer bindings; vertex array object; blend (every draw
// buffer), cull, depth, stencil and scissor tests off; blend functions and
// equations, depth function and mask, stencil functions, operations and masks,
// cull face mode, polygon mode, front face and the colour mask of every draw
// buffer at their defaults;
// pixel pack/unpack alignment 4 and row length 0; no GL error pending; the
// current context, framebuffers and viewport as before the call.
#pragma once

#include <string>
#include <vector>

namespace qelhost {

// What the host had in force when it made a call.
struct HostBindings {
  void* context = nullptr;  // current GL context (EGL or WGL); null = none, nothing is checked
  unsigned drawFramebuffer = 0;
  unsigned readFramebuffer = 0;
  int viewport[4] = {0, 0, 0, 0};
};

// Reads the bindings above from the current context (all zero without one).
HostBindings CaptureHostBindings();

// Compares the current context with the default state and with `before`.
// Each violation is one readable line beginning with `label`, for example
// "after process OpenGL (17): GL_CURRENT_PROGRAM is 3, expected 0".
// Leaves the state as it found it (apart from consuming pending GL errors).
std::vector<std::string> CheckContract(const HostBindings& before, const std::string& label);

// Puts every checked item back to its default, rebinds the framebuffers and
// viewport of `before` and drains pending GL errors, so that a violation is
// reported once, by the call that caused it.
void RestoreContractDefaults(const HostBindings& before);

}  // namespace qelhost
