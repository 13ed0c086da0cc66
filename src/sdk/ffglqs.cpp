/*
 * Builds the fragment header, keeps the clock and runs the GL life cycle shared by plugins with
 * one main shader. InitGL compiles the header plus the fragment source, prepares the quad and
 * calls Init; each ProcessOpenGL then advances the clock, binds the program, sends the uniforms,
 * and calls Update and Render in that order. The declarations in CreateFragmentHeader and the
 * values in the two Send methods must match by name and type.
 */
#include "sdk/ffglqs.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"

namespace ffglqs {
namespace {

// FX_DEMO_CLOCK makes the clock follow the host's time (looked up once).
bool DemoClock() {
  static const bool enabled = platform::GetEnv("FX_DEMO_CLOCK").has_value();
  return enabled;
}

constexpr const char* kPluginHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";

constexpr const char* kEffectVertexShader =
    "#version 410 core\n"
    "layout( location = 0 ) in vec2 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "uniform vec2 maxUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vec4( vPosition, 0.0, 1.0 );\n"
    "    i_uv = vUV * maxUV;\n"
    "}\n";

constexpr const char* kEffectDeclarations =
    "in vec2 i_uv;\n"
    "uniform sampler2D inputTexture;\n";

}  // namespace

// Triangle wave with a period of 8192 s: 5000 s folds to 8192 - 5000 = 3192 s. The negated test
// also turns NaN into 0.
double FoldEffectClock(double seconds) {
  if (!(seconds > 0.0)) return 0.0;
  const double t = std::fmod(seconds, 2.0 * kEffectClockFold);
  return t <= kEffectClockFold ? t : 2.0 * kEffectClockFold - t;
}

Plugin::Plugin() : constructed_(platform::MonotonicSeconds()) {}

std::string Plugin::CreateFragmentHeader() const {
  std::string header = kPluginHeader;
  header += fragmentDeclarations_;
  for (const auto& param : Params()) {
    // The parameter name goes into the GLSL unchanged, so it must be a valid, unused identifier
    // there.
    header += param->GetType() == ffgl::kTypeBoolean ? "uniform bool " : "uniform float ";
    header += param->GetName();
    header += ";\n";
  }
  return header;
}

void Plugin::SendDefaultUniforms(ffglex::FFGLShader& shader) const {
  const FFGLViewportStruct& viewport = GetViewport();
  shader.Set("resolution", static_cast<float>(viewport.width), static_cast<float>(viewport.height));
  shader.Set("time", GetTime());
  shader.Set("deltaTime", GetDeltaTime());
  shader.SetInt("frame", frame_);
  shader.Set("bpm", GetBpm());
  shader.Set("phase", GetBarPhase());
}

void Plugin::SendParams(ffglex::FFGLShader& shader) const {
  for (const auto& param : Params()) {
    if (param->GetType() == ffgl::kTypeBoolean)
      shader.SetBool(param->GetName().c_str(), param->GetValue() >= 0.5f);
    else
      shader.Set(param->GetName().c_str(), param->GetValue());
  }
}

void Plugin::UpdateClock() {
  ++frame_;
  const double previous = time_;
  if (DemoClock()) {
    double host = GetHostTime();
    if (!std::isfinite(host)) host = 0.0;
    // fmod keeps the sign of its input, so -1 becomes -1 and then 4095.
    double t = std::fmod(host, 4096.0);
    if (t < 0.0) t += 4096.0;
    time_ = t;
    // When the host time wraps or jumps back the difference is negative and the step becomes 0; a
    // long jump forward counts as 0.25.
    deltaTime_ = std::clamp(time_ - previous, 0.0, 0.25);
  } else {
    // The step comes from the monotonic clock itself, not from the folded time.
    const double elapsed = platform::MonotonicSeconds() - constructed_;
    time_ = FoldEffectClock(elapsed);
    deltaTime_ = elapsed - elapsed_;
    elapsed_ = elapsed;
  }
}

FFResult Plugin::InitGL(const FFGLViewportStruct& viewport) {
  SetViewport(viewport);
  // The && chain stops at the first failure, so Init runs only with the quad ready, and with the
  // main program linked unless it is deferred.
  const bool ok =
      (deferMainShader_ || shader_.Compile(vertexShader_, CreateFragmentHeader() + fragmentShader_)) &&
      quad_.Initialise() && Init() == ffgl::kSuccess;
  if (!ok) {
    // This reaches Clean even when Init never ran, so overrides must cope with that.
    DeInitGL();
    return ffgl::kFail;
  }
  return ffgl::kSuccess;
}

FFResult Plugin::DeInitGL() {
  shader_.FreeGLResources();
  quad_.Release();
  Clean();
  return ffgl::kSuccess;
}

FFResult Plugin::ProcessOpenGL(const ProcessOpenGLStruct& frame) {
  UpdateClock();
  FFResult result;
  {
    // A deferred program that is not ready has id 0; the Set calls then find no location and send
    // nothing.
    ffglex::ScopedShaderBinding program(shader_.GetGLID());
    SendDefaultUniforms(shader_);
    SendParams(shader_);
    Update();
    result = Render(frame);
  }
  return result;
}

Effect::Effect() {
  SetMinInputs(1);
  SetMaxInputs(1);
  SetVertexShader(kEffectVertexShader);
  AddFragmentDeclarations(kEffectDeclarations);
}

}  // namespace ffglqs
