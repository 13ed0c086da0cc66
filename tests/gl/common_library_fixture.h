// The GL tests of the effect shaders on the shared GL fixture: assembles a
// test body with the framework (prelude, safe-math block, common library,
// wrapper main) behind a header like the SDK's, renders a few texels into an
// RGBA32F target and reads them back.
//
// Texture units are fixed: inputTexture 0, maskField 1, motionField 2,
// physField 3, inertiaField 4, testIn 5, testIn2 6. Every sampler the test
// does not provide reads a zero texture, so nothing reads the input by
// accident. Everything bound is unbound again before Render returns.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "params/param_table.h"
#include "shaders/effect_assembly.h"

namespace shadertest {

using gltest::Vec4;

// The parts of the SDK's fragment header the framework relies on, plus the
// sampler through which a test hands per-texel inputs to its body.
inline std::string TestHeader(bool make3D) {
  std::string header =
      "#version 410 core\n"
      "out vec4 fragColor;\n"
      "uniform vec2 resolution;\n"
      "uniform float time;\n"
      "uniform float deltaTime;\n"
      "uniform int frame;\n"
      "uniform float bpm;\n"
      "uniform float phase;\n"
      "in vec2 i_uv;\n"
      "uniform sampler2D inputTexture;\n"
      "uniform float Inertia;\n"
      "uniform float Scope;\n"
      "uniform float Mask_Source;\n"
      "uniform float Luma_Key;\n"
      "uniform sampler2D testIn;\n"
      "uniform sampler2D testIn2;\n";
  header += fxparams::OptionConstantsGlsl();
  if (make3D) header += "uniform float Studio_3D;\n";
  return header;
}

// Same interface as the SDK's effect vertex stage: i_uv = quad uv * maxUV.
inline constexpr char kTestVertexShader[] =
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

// An RGBA32F texture with the given texels (row 0 at the bottom).
class FloatTexture {
 public:
  FloatTexture(int width, int height, const std::vector<Vec4>& texels, bool linear = false)
      : id_(gltest::CreateTexture(width, height, GL_RGBA32F, GL_FLOAT, texels.data(),
                                  linear ? GL_LINEAR : GL_NEAREST, true)),
        width_(width),
        height_(height) {}
  // A field whose texel (x, y) is f(u, v) at the texel centre.
  static std::unique_ptr<FloatTexture> FromFunction(int width, int height,
                                                    const std::function<Vec4(float, float)>& f,
                                                    bool linear = true) {
    return std::make_unique<FloatTexture>(width, height, gltest::Image::FromUV(width, height, f).texels,
                                          linear);
  }
  ~FloatTexture() { glDeleteTextures(1, &id_); }
  FloatTexture(const FloatTexture&) = delete;
  FloatTexture& operator=(const FloatTexture&) = delete;

  GLuint Id() const { return id_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  GLuint id_ = 0;
  int width_ = 0;
  int height_ = 0;
};

struct Inputs {
  const FloatTexture* inputTexture = nullptr;
  const FloatTexture* maskField = nullptr;
  const FloatTexture* motionField = nullptr;
  const FloatTexture* physField = nullptr;
  const FloatTexture* inertiaField = nullptr;
  const FloatTexture* testIn = nullptr;
  const FloatTexture* testIn2 = nullptr;
  // Called with the program in use after the defaults are set.
  std::function<void(ffglex::FFGLShader&)> uniforms;
};

class ShaderLibraryTest : public gltest::GLTest {
 protected:
  static void SetUpTestSuite() {
    GLTest::SetUpTestSuite();
    if (HasFatalFailure()) return;
    zero_ = new FloatTexture(1, 1, {Vec4{0, 0, 0, 0}});
  }
  static void TearDownTestSuite() {
    delete zero_;
    zero_ = nullptr;
    GLTest::TearDownTestSuite();
  }
  void TearDown() override {
    program_.FreeGLResources();
    GLTest::TearDown();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Assembles and compiles body; false when the driver rejects it.
  bool Build(const std::string& body, bool make3D = true) {
    program_.FreeGLResources();
    return program_.Compile(kTestVertexShader,
                            TestHeader(make3D) + AssembleEffectSource(body, make3D).mainSource);
  }

  // Draws the built program over a width x height RGBA32F target and returns
  // its texels, row 0 first. Defaults: resolution = target size, maxUV 1,
  // fieldTexel = one texel of the mask field (else of the target), every
  // framework parameter off (Inertia 0, Studio_3D 0, full-frame scope).
  std::vector<Vec4> Render(int width, int height, const Inputs& in = {}) {
    std::vector<Vec4> texels(static_cast<std::size_t>(width * height), Vec4{-1, -1, -1, -1});
    ffglex::RenderTarget target;
    if (!target.Initialise(width, height, GL_RGBA32F)) {
      ADD_FAILURE() << "no float target";
      return texels;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    {
      ffglex::ScopedFBOBinding fbo(target.GetFBO());
      glViewport(0, 0, width, height);
      ffglex::ScopedShaderBinding use(program_.GetGLID());
      const FloatTexture* units[] = {in.inputTexture, in.maskField, in.motionField, in.physField,
                                     in.inertiaField, in.testIn,    in.testIn2};
      const char* names[] = {"inputTexture", "maskField", "motionField", "physField",
                             "inertiaField", "testIn",    "testIn2"};
      for (int unit = 0; unit < 7; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, units[unit] ? units[unit]->Id() : zero_->Id());
        program_.SetInt(names[unit], unit);
      }
      glActiveTexture(GL_TEXTURE0);
      const float w = static_cast<float>(width), h = static_cast<float>(height);
      program_.Set("resolution", w, h);
      program_.Set("maxUV", 1.0f, 1.0f);
      if (in.maskField)
        program_.Set("fieldTexel", 1.0f / static_cast<float>(in.maskField->Width()),
                     1.0f / static_cast<float>(in.maskField->Height()));
      else
        program_.Set("fieldTexel", 1.0f / w, 1.0f / h);
      program_.Set("time", 0.0f);
      program_.Set("Inertia", 0.0f);
      program_.Set("fxInertiaPre", 0.0f);
      program_.Set("Studio_3D", 0.0f);
      program_.Set("Scope", 0.0f);
      program_.Set("Mask_Source", 0.0f);
      program_.Set("Luma_Key", 0.12f);
      if (in.uniforms) in.uniforms(program_);
      quad_->Draw();
      for (int unit = 6; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    texels = gltest::Read(target).texels;
    target.Release();
    return texels;
  }

  ffglex::FFGLShader program_;

 private:
  static inline FloatTexture* zero_ = nullptr;
};

// The guarded smoothstep of the shaders: a step at a when a == b.
inline float Smooth(float a, float b, float x) {
  const float d = b - a;
  const float t = std::fabs(d) < 1e-20f ? (x < a ? 0.0f : 1.0f) : std::clamp((x - a) / d, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// |a - b| within abs + rel * |b|, NaN never near anything.
inline bool Near(float a, float b, float abs = 1e-5f, float rel = 1e-5f) {
  return std::fabs(a - b) <= abs + rel * std::fabs(b);
}

inline ::testing::AssertionResult Near4(const Vec4& got, const Vec4& want, float abs = 1e-5f,
                                        float rel = 1e-5f) {
  for (int i = 0; i < 4; ++i) {
    if (!Near(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], abs, rel))
      return ::testing::AssertionFailure()
             << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << ") want ("
             << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
  }
  return ::testing::AssertionSuccess();
}

// A body whose entry point returns testCase(a, b) for the inputs of its texel.
inline std::string CaseBody(const std::string& testCase) {
  return testCase +
         "\nvoid main()\n{\n"
         "    ivec2 t = ivec2(gl_FragCoord.xy);\n"
         "    fragColor = testCase(texelFetch(testIn, t, 0), texelFetch(testIn2, t, 0));\n"
         "}\n";
}

}  // namespace shadertest
