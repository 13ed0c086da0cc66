// Fixture of the GL tests that drive an effect instance directly, as a host
// does through the SDK's calls: instances with every parameter at its
// default, GL initialisation at the host's viewport, input pictures, frames
// into a float "host" framebuffer and pixels read back from it.
//
// Each test gets a context of its own, so every instance test starts from
// fresh GL state and an empty texture pool.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gl_fixture.h"
#include "host/fx_base.h"

namespace gltest {

using Pixel = Vec4;

// An effect with parameters set by name: Set as the host sets them, Store
// as it is, past the host's checks (which refuse non-finite values).
template <class Effect>
class Probe : public Effect {
 public:
  using Effect::Effect;
  void Set(const char* name, float value) {
    for (FFUInt32 i = 0; i < this->GetNumParams(); ++i)
      if (this->ParamAt(i)->GetName() == name) this->SetFloatParameter(i, value);
  }
  void Store(const char* name, float value) {
    for (FFUInt32 i = 0; i < this->GetNumParams(); ++i)
      if (this->ParamAt(i)->GetName() == name) this->ParamAt(i)->SetValue(value);
  }
  // Every program compiled and warmed up now, as the frames would have them
  // after a while (pipeline/program_schedule.h).
  void SettlePrograms() { this->FinishPrograms(); }
};

template <class Effect>
class InstanceTest : public GLTest {
 protected:
  // No context per suite: SetUp opens one per test.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

  void SetUp() override { OpenContext(context_); }

  void TearDown() override {
    ReleaseResources();
    host_.Release();
  }

  // The host's framebuffer: float, so values drawn by a probe read back exactly.
  void MakeHostTarget(int width, int height) {
    host_.Release();
    ASSERT_TRUE(host_.Initialise(width, height, GL_RGBA32F));
  }

  FFGLViewportStruct HostViewport() const {
    return {0, 0, static_cast<std::uint32_t>(host_.GetWidth()),
            static_cast<std::uint32_t>(host_.GetHeight())};
  }

  // An RGBA8 input picture (linear, GL's default wrap) from float texels; deleted after the test.
  GLuint MakeInput(int width, int height, const std::vector<Pixel>& texels) {
    return Texture(width, height, GL_RGBA8, GL_FLOAT, texels.data(), GL_LINEAR, false);
  }

  // A new instance with every parameter at its default; not yet initialised.
  template <class... Args>
  static std::unique_ptr<Effect> Create(Args&&... args) {
    auto effect = std::make_unique<Effect>(std::forward<Args>(args)...);
    for (FFUInt32 i = 0; i < effect->GetNumParams(); ++i)
      effect->SetFloatParameter(i, effect->ParamAt(i)->GetDefault());
    return effect;
  }

  // A new instance at its defaults, initialised at the host's viewport,
  // with every program compiled: these tests switch settings from frame to
  // frame, and the schedule's first frames are tested on their own.
  template <class... Args>
  std::unique_ptr<Effect> Instantiate(Args&&... args) {
    auto effect = Create(std::forward<Args>(args)...);
    EXPECT_EQ(effect->InitGL(HostViewport()), ffgl::kSuccess);
    effect->SettlePrograms();
    return effect;
  }

  // The host's framebuffer bound and its viewport set, as before a host's process call.
  void BindHost() {
    glBindFramebuffer(GL_FRAMEBUFFER, host_.GetFBO());
    glViewport(0, 0, host_.GetWidth(), host_.GetHeight());
  }

  // The SDK's process call with one width x height input at the host's time.
  FFResult Process(Effect& effect, GLuint input, int width, int height, double time) {
    FFGLTextureStruct texture{static_cast<FFUInt32>(width), static_cast<FFUInt32>(height),
                              static_cast<FFUInt32>(width), static_cast<FFUInt32>(height), input};
    FFGLTextureStruct* inputs[] = {&texture};
    ProcessOpenGLStruct record{1, inputs, host_.GetFBO()};
    effect.SetHostTime(time);
    return effect.ProcessOpenGL(record);
  }

  // The host time of the next frame at 60 frames a second.
  double NextTime() { return time_ += 1.0 / 60.0; }

  Pixel ReadHost(int x, int y) { return ReadPixels(host_.GetFBO(), x, y, 1, 1)[0]; }

  std::unique_ptr<qelhost::GlContext> context_;
  ffglex::RenderTarget host_;
  double time_ = 1.0;
};

}  // namespace gltest
