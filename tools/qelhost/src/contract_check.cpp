/*
 * Checks that a call made by a host leaves the OpenGL context as agreed, and reports deviations as
 * lines of text. CaptureHostBindings runs before the call and records the context, framebuffers
 * and viewport; CheckContract runs after it and compares the live state with that record and with
 * the default tables; RestoreContractDefaults then resets the state so that later checks start
 * from a known point. The tables of capabilities, buffer targets and texture targets drive both
 * checking and restoring, and all the work depends on a GL context being current.
 */
#include "qelhost/contract_check.h"

#include <cstdio>
#include <string>

#include "gl.h"

namespace qelhost {
namespace detail {

// Returns nullptr for a value it does not list, which callers use to fall back to a number. Names
// are found by value alone: 0 gives GL_ZERO and 1 gives GL_ONE even when the state is a count or a
// boolean, so such state must be printed as a number instead.
const char* GlEnumName(GLenum value) {
  switch (value) {
    case GL_ZERO:
      return "GL_ZERO";  // also GL_NO_ERROR, which is never printed
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_ONE:
      return "GL_ONE";
    case GL_SRC_COLOR:
      return "GL_SRC_COLOR";
    case GL_ONE_MINUS_SRC_COLOR:
      return "GL_ONE_MINUS_SRC_COLOR";
    case GL_SRC_ALPHA:
      return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA:
      return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA:
      return "GL_DST_ALPHA";
    case GL_ONE_MINUS_DST_ALPHA:
      return "GL_ONE_MINUS_DST_ALPHA";
    case GL_DST_COLOR:
      return "GL_DST_COLOR";
    case GL_ONE_MINUS_DST_COLOR:
      return "GL_ONE_MINUS_DST_COLOR";
    case GL_FUNC_ADD:
      return "GL_FUNC_ADD";
    case GL_FUNC_SUBTRACT:
      return "GL_FUNC_SUBTRACT";
    case GL_FUNC_REVERSE_SUBTRACT:
      return "GL_FUNC_REVERSE_SUBTRACT";
    case GL_MIN:
      return "GL_MIN";
    case GL_MAX:
      return "GL_MAX";
    case GL_NEVER:
      return "GL_NEVER";
    case GL_LESS:
      return "GL_LESS";
    case GL_EQUAL:
      return "GL_EQUAL";
    case GL_LEQUAL:
      return "GL_LEQUAL";
    case GL_GREATER:
      return "GL_GREATER";
    case GL_NOTEQUAL:
      return "GL_NOTEQUAL";
    case GL_GEQUAL:
      return "GL_GEQUAL";
    case GL_ALWAYS:
      return "GL_ALWAYS";
    case GL_KEEP:
      return "GL_KEEP";
    case GL_REPLACE:
      return "GL_REPLACE";
    case GL_INCR:
      return "GL_INCR";
    case GL_DECR:
      return "GL_DECR";
    case GL_INVERT:
      return "GL_INVERT";
    case GL_INCR_WRAP:
      return "GL_INCR_WRAP";
    case GL_DECR_WRAP:
      return "GL_DECR_WRAP";
    case GL_FRONT:
      return "GL_FRONT";
    case GL_BACK:
      return "GL_BACK";
    case GL_FRONT_AND_BACK:
      return "GL_FRONT_AND_BACK";
    case GL_POINT:
      return "GL_POINT";
    case GL_LINE:
      return "GL_LINE";
    case GL_FILL:
      return "GL_FILL";
    case GL_CW:
      return "GL_CW";
    case GL_CCW:
      return "GL_CCW";
    default:
      return nullptr;
  }
}

}  // namespace detail

namespace {

// One row serves two calls: target goes to glBindTexture when restoring, binding to glGetIntegerv
// when checking. The name is that of the binding, as it appears in the report.
struct TextureTarget {
  GLenum target;
  GLenum binding;
  const char* name;
};

// Every texture target of a 4.1 core context.
constexpr TextureTarget kTextureTargets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, "GL_TEXTURE_BINDING_1D"},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, "GL_TEXTURE_BINDING_2D"},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, "GL_TEXTURE_BINDING_3D"},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, "GL_TEXTURE_BINDING_1D_ARRAY"},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, "GL_TEXTURE_BINDING_2D_ARRAY"},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, "GL_TEXTURE_BINDING_RECTANGLE"},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, "GL_TEXTURE_BINDING_CUBE_MAP"},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, "GL_TEXTURE_BINDING_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, "GL_TEXTURE_BINDING_BUFFER"},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, "GL_TEXTURE_BINDING_2D_MULTISAMPLE"},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY,
     "GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY"},
};

struct BufferTarget {
  GLenum target;
  GLenum binding;
  const char* name;
};

constexpr BufferTarget kBufferTargets[] = {
    {GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, "GL_ARRAY_BUFFER_BINDING"},
    {GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, "GL_ELEMENT_ARRAY_BUFFER_BINDING"},
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, "GL_PIXEL_PACK_BUFFER_BINDING"},
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, "GL_PIXEL_UNPACK_BUFFER_BINDING"},
    {GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, "GL_UNIFORM_BUFFER_BINDING"},
    {GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING, "GL_DRAW_INDIRECT_BUFFER_BINDING"},
    {GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING,
     "GL_TRANSFORM_FEEDBACK_BUFFER_BINDING"},
};

struct Capability {
  GLenum cap;
  const char* name;
};

constexpr Capability kCapabilitiesOff[] = {
    {GL_BLEND, "GL_BLEND"},
    {GL_CULL_FACE, "GL_CULL_FACE"},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
    {GL_STENCIL_TEST, "GL_STENCIL_TEST"},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
};

// CheckContract compares expected with the whole queried value for kEnumDefaults, but only with
// its low eight bits for kStencilMasks. RestoreContractDefaults does not read these rows and sets
// the values by hand, so a new row needs a matching call there.
struct EnumDefault {
  GLenum pname;
  const char* name;
  GLint expected;
};

// Single-valued state whose default is an enum (or plain number).
constexpr EnumDefault kEnumDefaults[] = {
    {GL_BLEND_SRC_RGB, "GL_BLEND_SRC_RGB", GL_ONE},
    {GL_BLEND_SRC_ALPHA, "GL_BLEND_SRC_ALPHA", GL_ONE},
    {GL_BLEND_DST_RGB, "GL_BLEND_DST_RGB", GL_ZERO},
    {GL_BLEND_DST_ALPHA, "GL_BLEND_DST_ALPHA", GL_ZERO},
    {GL_BLEND_EQUATION_RGB, "GL_BLEND_EQUATION_RGB", GL_FUNC_ADD},
    {GL_BLEND_EQUATION_ALPHA, "GL_BLEND_EQUATION_ALPHA", GL_FUNC_ADD},
    {GL_CULL_FACE_MODE, "GL_CULL_FACE_MODE", GL_BACK},
    {GL_FRONT_FACE, "GL_FRONT_FACE", GL_CCW},
    {GL_DEPTH_FUNC, "GL_DEPTH_FUNC", GL_LESS},
    {GL_DEPTH_WRITEMASK, "GL_DEPTH_WRITEMASK", GL_TRUE},
    {GL_STENCIL_FUNC, "GL_STENCIL_FUNC", GL_ALWAYS},
    {GL_STENCIL_REF, "GL_STENCIL_REF", 0},
    {GL_STENCIL_FAIL, "GL_STENCIL_FAIL", GL_KEEP},
    {GL_STENCIL_PASS_DEPTH_FAIL, "GL_STENCIL_PASS_DEPTH_FAIL", GL_KEEP},
    {GL_STENCIL_PASS_DEPTH_PASS, "GL_STENCIL_PASS_DEPTH_PASS", GL_KEEP},
    {GL_STENCIL_BACK_FUNC, "GL_STENCIL_BACK_FUNC", GL_ALWAYS},
    {GL_STENCIL_BACK_REF, "GL_STENCIL_BACK_REF", 0},
    {GL_STENCIL_BACK_FAIL, "GL_STENCIL_BACK_FAIL", GL_KEEP},
    {GL_STENCIL_BACK_PASS_DEPTH_FAIL, "GL_STENCIL_BACK_PASS_DEPTH_FAIL", GL_KEEP},
    {GL_STENCIL_BACK_PASS_DEPTH_PASS, "GL_STENCIL_BACK_PASS_DEPTH_PASS", GL_KEEP},
    {GL_CURRENT_PROGRAM, "GL_CURRENT_PROGRAM", 0},
    {GL_PROGRAM_PIPELINE_BINDING, "GL_PROGRAM_PIPELINE_BINDING", 0},
    {GL_VERTEX_ARRAY_BINDING, "GL_VERTEX_ARRAY_BINDING", 0},
    {GL_PACK_ALIGNMENT, "GL_PACK_ALIGNMENT", 4},
    {GL_UNPACK_ALIGNMENT, "GL_UNPACK_ALIGNMENT", 4},
    {GL_PACK_ROW_LENGTH, "GL_PACK_ROW_LENGTH", 0},
    {GL_UNPACK_ROW_LENGTH, "GL_UNPACK_ROW_LENGTH", 0},
};

// Stencil masks default to all ones; implementations report ~0 as -1 or
// clamp it, so only the bits of an 8-bit stencil buffer are compared.
constexpr EnumDefault kStencilMasks[] = {
    {GL_STENCIL_VALUE_MASK, "GL_STENCIL_VALUE_MASK", 0xFF},
    {GL_STENCIL_WRITEMASK, "GL_STENCIL_WRITEMASK", 0xFF},
    {GL_STENCIL_BACK_VALUE_MASK, "GL_STENCIL_BACK_VALUE_MASK", 0xFF},
    {GL_STENCIL_BACK_WRITEMASK, "GL_STENCIL_BACK_WRITEMASK", 0xFF},
};

// A value without a known name is printed in decimal even when asEnum is set. With asEnum a blend
// factor of 0 reads "GL_ZERO"; without it an alignment of 1 reads "1" and not "GL_ONE".
std::string ValueText(GLint value, bool asEnum) {
  if (asEnum) {
    if (const char* name = detail::GlEnumName(static_cast<GLenum>(value))) return name;
  }
  return std::to_string(value);
}

// Gives name and hex, such as "GL_INVALID_ENUM (0x0500)", or the hex alone for a code without a
// name.
std::string EnumText(GLenum value) {
  if (const char* name = detail::GlEnumName(value)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s (0x%04X)", name, value);
    return buffer;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", value);
  return buffer;
}

// Lists the kEnumDefaults rows that hold numbers, object names or booleans. Everything else counts
// as an enum, so a new numeric row needs a case here, or its 0 would be printed as GL_ZERO and its
// 1 as GL_ONE.
bool IsEnumValued(GLenum pname) {
  switch (pname) {
    case GL_STENCIL_REF:
    case GL_STENCIL_BACK_REF:
    case GL_CURRENT_PROGRAM:
    case GL_PROGRAM_PIPELINE_BINDING:
    case GL_VERTEX_ARRAY_BINDING:
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ROW_LENGTH:
    case GL_UNPACK_ROW_LENGTH:
    case GL_DEPTH_WRITEMASK:
      return false;
    default:
      return true;
  }
}

std::string ViewportText(const GLint v[4]) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%d %d %d %d", v[0], v[1], v[2], v[3]);
  return buffer;
}

// Only for state with a single value, since glGetIntegerv writes as many ints as the state has and
// there is room for one here. A query that fails with a GL error writes nothing, so the result is
// then 0.
GLint GetInt(GLenum pname) {
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return value;
}

GLint CombinedTextureUnits() { return GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS); }

}  // namespace

HostBindings CaptureHostBindings() {
  HostBindings bindings;
  bindings.context = detail::CurrentContext();
  // GL calls need a current context. Without one the framebuffer and viewport fields keep their
  // initial values.
  if (!bindings.context) return bindings;
  bindings.drawFramebuffer = static_cast<unsigned>(GetInt(GL_DRAW_FRAMEBUFFER_BINDING));
  bindings.readFramebuffer = static_cast<unsigned>(GetInt(GL_READ_FRAMEBUFFER_BINDING));
  glGetIntegerv(GL_VIEWPORT, bindings.viewport);
  return bindings;
}

// Returns one line per deviation, each starting with the label. The result is also empty when no
// context is current, as nothing can be queried then. Apart from the error flags, which reading
// clears, the state is left as it was found.
std::vector<std::string> CheckContract(const HostBindings& before, const std::string& label) {
  std::vector<std::string> violations;
  void* context = detail::CurrentContext();
  if (!context) return violations;
  auto report = [&](const std::string& text) { violations.push_back(label + ": " + text); };
  // The state of another context says nothing about the captured one, so the check stops after
  // this line. If the capture itself had no context, this test is skipped and the comparison goes
  // on.
  if (before.context && context != before.context) {
    report("a different GL context is current than when the call was made");
    return violations;
  }

  // Errors first, before any query of ours could add one.
  for (int i = 0; i < 8; ++i) {
    // Each call returns one pending error and clears it, so several errors give several lines. The
    // bound of eight ends the loop should glGetError keep returning an error.
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    report("GL error " + EnumText(error) + " left pending");
  }

  for (const Capability& c : kCapabilitiesOff) {
    if (glIsEnabled(c.cap)) report(std::string(c.name) + " is enabled, expected disabled");
  }
  const GLint drawBuffers = GetInt(GL_MAX_DRAW_BUFFERS);
  for (GLint i = 1; i < drawBuffers; ++i) {  // buffer 0 is GL_BLEND above
    if (glIsEnabledi(GL_BLEND, static_cast<GLuint>(i))) {
      report("GL_BLEND is enabled for draw buffer " + std::to_string(i) + ", expected disabled");
    }
  }
  for (const EnumDefault& d : kEnumDefaults) {
    // glGetIntegerv turns booleans into 0 or 1, so GL_DEPTH_WRITEMASK can be compared with GL_TRUE
    // like the other rows.
    GLint value = GetInt(d.pname);
    if (value != d.expected) {
      const bool asEnum = IsEnumValued(d.pname);
      report(std::string(d.name) + " is " + ValueText(value, asEnum) + ", expected " +
             ValueText(d.expected, asEnum));
    }
  }
  for (const EnumDefault& d : kStencilMasks) {
    GLint value = GetInt(d.pname);
    // Both -1 and 0x7FFFFFFF give 0xFF here and pass, while a mask of 0x7F fails. The report shows
    // the unmasked value.
    if ((value & 0xFF) != d.expected) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
      report(std::string(d.name) + " is " + buffer + ", expected all ones");
    }
  }
  // The query can write two values, for front and back. Starting from GL_FILL, an element that is
  // not written counts as the default.
  GLint polygonMode[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  if (polygonMode[0] != GL_FILL || polygonMode[1] != GL_FILL) {
    report("GL_POLYGON_MODE is " + ValueText(polygonMode[0], true) + "/" + ValueText(polygonMode[1], true) +
           ", expected GL_FILL");
  }
  // Each draw buffer has a colour mask of its own (glColorMaski).
  for (GLint i = 0; i < drawBuffers; ++i) {
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleani_v(GL_COLOR_WRITEMASK, static_cast<GLuint>(i), colourMask);
    if (!colourMask[0] || !colourMask[1] || !colourMask[2] || !colourMask[3]) {
      report(std::string("GL_COLOR_WRITEMASK") + (i > 0 ? " of draw buffer " + std::to_string(i) : "") +
             " is " + (colourMask[0] ? "1" : "0") + (colourMask[1] ? "1" : "0") +
             (colourMask[2] ? "1" : "0") + (colourMask[3] ? "1" : "0") + ", expected 1111");
    }
  }

  for (const BufferTarget& b : kBufferTargets) {
    GLint value = GetInt(b.binding);
    if (value != 0) report(std::string(b.name) + " is " + std::to_string(value) + ", expected 0");
  }

  // Must be read before the loop below, which moves the active unit. The texture unit enums are
  // consecutive, so the difference from GL_TEXTURE0 is the unit number.
  const GLint activeTexture = GetInt(GL_ACTIVE_TEXTURE);
  if (activeTexture != GL_TEXTURE0) {
    report("GL_ACTIVE_TEXTURE is GL_TEXTURE0 + " + std::to_string(activeTexture - GL_TEXTURE0) +
           ", expected GL_TEXTURE0");
  }
  const GLint units = CombinedTextureUnits();
  for (GLint unit = 0; unit < units; ++unit) {
    // Texture and sampler bindings are queried for the active unit only, so each unit has to be
    // made active in turn.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    for (const TextureTarget& t : kTextureTargets) {
      GLint value = GetInt(t.binding);
      if (value != 0) {
        report(std::string(t.name) + " on unit " + std::to_string(unit) + " is " + std::to_string(value) +
               ", expected 0");
      }
    }
    GLint sampler = GetInt(GL_SAMPLER_BINDING);
    if (sampler != 0) {
      report("GL_SAMPLER_BINDING on unit " + std::to_string(unit) + " is " + std::to_string(sampler) +
             ", expected 0");
    }
  }
  // Puts back the unit that was active, even a wrong one just reported; resetting is left to
  // RestoreContractDefaults.
  glActiveTexture(static_cast<GLenum>(activeTexture));

  // The expected values come from the capture and not from the default 0, as the host may draw
  // into a framebuffer of its own.
  const GLint drawFramebuffer = GetInt(GL_DRAW_FRAMEBUFFER_BINDING);
  const GLint readFramebuffer = GetInt(GL_READ_FRAMEBUFFER_BINDING);
  if (static_cast<unsigned>(drawFramebuffer) != before.drawFramebuffer) {
    report("GL_DRAW_FRAMEBUFFER_BINDING is " + std::to_string(drawFramebuffer) + ", expected " +
           std::to_string(before.drawFramebuffer) + " (the host's)");
  }
  if (static_cast<unsigned>(readFramebuffer) != before.readFramebuffer) {
    report("GL_READ_FRAMEBUFFER_BINDING is " + std::to_string(readFramebuffer) + ", expected " +
           std::to_string(before.readFramebuffer) + " (the host's)");
  }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (viewport[0] != before.viewport[0] || viewport[1] != before.viewport[1] ||
      viewport[2] != before.viewport[2] || viewport[3] != before.viewport[3]) {
    report("GL_VIEWPORT is " + ViewportText(viewport) + ", expected " + ViewportText(before.viewport) +
           " (the host's)");
  }

  // A failing query of our own would otherwise be blamed on the next call.
  if (GLenum error = glGetError(); error != GL_NO_ERROR) {
    // The "(qelhost)" mark tells the reader that the error came from the checks above and not from
    // the labelled call, whose own errors were read at the start.
    report("(qelhost) the state queries themselves raised " + EnumText(error));
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  return violations;
}

// Makes the next check independent of this one: without it, one leaked binding would be reported
// again after later calls. The capture must come from the context that is current now, because
// framebuffer names are not shared between contexts.
void RestoreContractDefaults(const HostBindings& before) {
  if (!detail::CurrentContext()) return;
  glUseProgram(0);
  glBindProgramPipeline(0);
  // Comes before the buffer loop because the index buffer binding is stored in the vertex array.
  // Were one still bound, unbinding GL_ELEMENT_ARRAY_BUFFER would take the index buffer away from
  // that object.
  glBindVertexArray(0);
  for (const BufferTarget& b : kBufferTargets) glBindBuffer(b.target, 0);
  const GLint units = CombinedTextureUnits();
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    for (const TextureTarget& t : kTextureTargets) glBindTexture(t.target, 0);
    glBindSampler(static_cast<GLuint>(unit), 0);
  }
  glActiveTexture(GL_TEXTURE0);
  for (const Capability& c : kCapabilitiesOff) glDisable(c.cap);
  const GLint drawBuffers = GetInt(GL_MAX_DRAW_BUFFERS);
  for (GLint i = 0; i < drawBuffers; ++i) glDisablei(GL_BLEND, static_cast<GLuint>(i));
  glBlendFunc(GL_ONE, GL_ZERO);
  glBlendEquation(GL_FUNC_ADD);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  // The stencil calls without a face argument set front and back together, so the GL_STENCIL_BACK
  // rows are covered too.
  glStencilFunc(GL_ALWAYS, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(~0u);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Two calls because the host's draw and read framebuffers may differ; binding to GL_FRAMEBUFFER
  // would set both to one.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, before.drawFramebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, before.readFramebuffer);
  glViewport(before.viewport[0], before.viewport[1], before.viewport[2], before.viewport[3]);
  // Clears errors raised here or still pending, which the next CheckContract would otherwise
  // report under its own label.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace qelhost
