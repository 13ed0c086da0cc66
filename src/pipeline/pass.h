// The one shape of every GPU pass of the framework: bind the target's
// framebuffer (scoped), viewport = target size, program, textures on fixed
// units, uniforms by name, one screen quad, every binding released. A pass
// then reads as the few lines that make it different:
//
//   RunPass(target, maskProgram, quad, {{"inputTexture", 0, input}},
//           [&](ffglex::FFGLShader& s) { s.Set("maskMode", mode); });
//
// The viewport is left at the target size; the caller restores the host's
// viewport after each group of passes.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sdk/ffglex.h"

namespace fxpipe {

struct PassTexture {
  const char* uniform;  // sampler uniform name
  GLuint unit;          // texture unit
  GLuint texture;       // 2D texture name
};

using PassUniforms = std::function<void(ffglex::FFGLShader&)>;

// Draws one pass into `target` (its framebuffer must exist and the program be
// compiled; otherwise nothing happens and false is returned).
bool RunPass(const ffglex::RenderTarget& target, ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
             std::initializer_list<PassTexture> textures, const PassUniforms& uniforms = {});

// The same pass into framebuffer `fbo` of width x height (one that is not a
// single target, e.g. a DualTarget's).
bool RunPassInto(GLuint fbo, GLsizei width, GLsizei height, ffglex::FFGLShader& program,
                 const ffglex::FFGLScreenQuad& quad, std::initializer_list<PassTexture> textures,
                 const PassUniforms& uniforms = {});

// The same pass into whatever framebuffer is bound, at the current viewport.
bool RunPassInBoundFramebuffer(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                               std::initializer_list<PassTexture> textures, const PassUniforms& uniforms = {});

// A fragment source with `constants` (GLSL declarations, a line each) put
// right after its #version line, so that C++ and GLSL read the same codes.
std::string WithConstants(std::string_view fragment, std::string_view constants);

// Clears a target to transparent black; viewport and framebuffer are left as found.
void ClearTarget(const ffglex::RenderTarget& target);

}  // namespace fxpipe
