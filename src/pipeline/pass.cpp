/*
 * Draws passes through a chain: RunPass takes framebuffer and size from a target, RunPassInto
 * binds them, RunPassInBoundFramebuffer draws. Each link tests its own precondition, and false
 * travels back up. RunPassInto sets the viewport before the program is tested, so it changes even
 * when nothing is drawn.
 */
#include "pipeline/pass.h"

namespace fxpipe {

bool RunPassInBoundFramebuffer(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                               std::initializer_list<PassTexture> textures, const PassUniforms& uniforms) {
  if (!program.IsReady() || !quad.IsReady()) return false;
  // Bound before the uniforms are set, because glUniform calls write to the program in use.
  ffglex::ScopedShaderBinding useProgram(program.GetGLID());
  for (const PassTexture& t : textures) {
    glActiveTexture(GL_TEXTURE0 + t.unit);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    program.SetInt(t.uniform, static_cast<int>(t.unit));
  }
  if (uniforms) uniforms(program);
  quad.Draw();
  // Units go back to 0, not to their earlier textures, so a later pass can draw into a texture
  // sampled here.
  for (const PassTexture& t : textures) {
    glActiveTexture(GL_TEXTURE0 + t.unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  return true;
}

bool RunPassInto(GLuint fbo, GLsizei width, GLsizei height, ffglex::FFGLShader& program,
                 const ffglex::FFGLScreenQuad& quad, std::initializer_list<PassTexture> textures,
                 const PassUniforms& uniforms) {
  if (fbo == 0) return false;
  ffglex::ScopedFBOBinding binding(fbo);
  glViewport(0, 0, width, height);
  return RunPassInBoundFramebuffer(program, quad, textures, uniforms);
}

std::string WithConstants(std::string_view fragment, std::string_view constants) {
  const std::size_t versionEnd =
      fragment.rfind("#version", 0) == 0 ? fragment.find('\n') : std::string_view::npos;
  // GLSL wants #version ahead of all declarations: after a line of 12 characters versionEnd is 12
  // and the constants go in at 13; without a leading #version, at 0.
  const std::size_t at = versionEnd == std::string_view::npos ? 0 : versionEnd + 1;
  std::string source(fragment.substr(0, at));
  source += constants;
  source += fragment.substr(at);
  return source;
}

bool RunPass(const ffglex::RenderTarget& target, ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
             std::initializer_list<PassTexture> textures, const PassUniforms& uniforms) {
  if (!target.Exists()) return false;
  return RunPassInto(target.GetFBO(), target.GetWidth(), target.GetHeight(), program, quad, textures, uniforms);
}

void ClearTarget(const ffglex::RenderTarget& target) {
  if (!target.Exists()) return;
  ffglex::ScopedFBOBinding binding(target.GetFBO());
  // Viewport and clear colour belong to the whole context, so both are read before they are
  // changed.
  GLint viewport[4];
  GLfloat clear[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glViewport(0, 0, target.GetWidth(), target.GetHeight());
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace fxpipe
