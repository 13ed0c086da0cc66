// Quick-start layer: a plugin with a main shader whose header declares the
// standard uniforms and one uniform per parameter, a per-frame clock, and the
// hooks a framework overrides; and the effect base with its one input.
#pragma once

#include <string>

#include "sdk/ffglex.h"
#include "sdk/plugin.h"

namespace ffglqs {

// The effect clock's fold: shaders feed `time` to hashes and sines in 32-bit
// floats, which below 4096 keep steps of half a millisecond and at several
// days no longer resolve a frame. The clock the shaders see therefore runs
// from 0 up to kEffectClockFold seconds, then back down to 0, and so on: the
// value never jumps (the drift of time-driven noise turns round, and hashes
// of the time stay fresh every frame), and the first 4096 s are unchanged.
inline constexpr double kEffectClockFold = 4096.0;
// Seconds since construction (>= 0) to the effect clock.
double FoldEffectClock(double seconds);

class Plugin : public CFFGLPlugin {
 public:
  Plugin();
  ~Plugin() override = default;

  FFResult InitGL(const FFGLViewportStruct& viewport) final;
  FFResult DeInitGL() final;
  FFResult ProcessOpenGL(const ProcessOpenGLStruct& frame) final;

  // Clock values of the current frame.
  float GetTime() const { return static_cast<float>(time_); }
  float GetDeltaTime() const { return static_cast<float>(deltaTime_); }
  int GetFrame() const { return frame_; }

  // Main fragment source as handed over by SetFragmentShader, without header.
  const std::string& GetFragmentShader() const { return fragmentShader_; }
  const std::string& GetVertexShader() const { return vertexShader_; }
  // The full fragment header: version, output, standard uniforms, the
  // declarations of the plugin kind and one uniform per parameter.
  std::string CreateFragmentHeader() const;
  // Sets the time, beat, resolution and parameter uniforms on a program in use.
  void SendDefaultUniforms(ffglex::FFGLShader& shader) const;
  void SendParams(ffglex::FFGLShader& shader) const;

  // The per-frame clock (runs at the start of every process call). Exposed
  // so the clock rules can be checked without GL.
  void UpdateClock();

 protected:
  // The main program is compiled at GL initialisation (a failure fails the
  // instance) unless a layer above compiles it when it sees fit.
  void DeferMainShader() { deferMainShader_ = true; }
  void SetVertexShader(std::string source) { vertexShader_ = std::move(source); }
  void SetFragmentShader(std::string source) { fragmentShader_ = std::move(source); }
  void AddFragmentDeclarations(std::string declarations) { fragmentDeclarations_ += std::move(declarations); }

  // Hooks for the layers above, all run with the host's GL context current.
  virtual FFResult Init() { return ffgl::kSuccess; }  // end of GL initialisation
  virtual void Update() {}                             // before every render
  virtual FFResult Render(const ProcessOpenGLStruct& frame) = 0;
  virtual void Clean() {}  // GL clean-up

  ffglex::FFGLShader& MainShader() { return shader_; }
  ffglex::FFGLScreenQuad& Quad() { return quad_; }

 private:
  std::string vertexShader_;
  std::string fragmentShader_;
  std::string fragmentDeclarations_;
  ffglex::FFGLShader shader_;
  ffglex::FFGLScreenQuad quad_;
  bool deferMainShader_ = false;

  double constructed_ = 0.0;
  double elapsed_ = 0.0;  // seconds since construction at the last frame (monotonic clock)
  double time_ = 0.0;
  double deltaTime_ = 0.0;
  int frame_ = 0;
};

// An effect: one input texture, sampled through `inputTexture` at `i_uv`,
// which the vertex stage scales by `maxUV` to the part that holds the picture.
class Effect : public Plugin {
 public:
  Effect();
};

}  // namespace ffglqs
