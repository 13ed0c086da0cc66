// A host with two GL contexts of its own (two output windows, say) and an
// instance of the plugin in each, rendering in turn. The plugin shares linked
// programs and pooled textures between its instances, keyed by the context
// current at the call (wglGetCurrentContext in a Windows host, the EGL
// context here); GL object names of one context mean nothing in the other,
// so a wrong key shows as GL errors left pending or a wrong picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

constexpr int kWidth = 64, kHeight = 36;

// What the host keeps per context; GL objects are released with their context current.
struct Output {
  std::unique_ptr<qelhost::GlContext> context;
  std::unique_ptr<qelhost::HostFramebuffer> framebuffer;
  std::unique_ptr<qelhost::InputTexture> input;
  FFInstanceID instance = nullptr;

  void Release() {
    if (!context || !context->MakeCurrent()) return;
    input.reset();
    framebuffer.reset();
  }
};

FFUInt32 ParameterIndex(qelhost::PluginHost& host, const std::string& name) {
  for (const qelhost::ParameterInfo& p : host.DescribeParameters())
    if (p.name == name) return p.index;
  ADD_FAILURE() << "no parameter " << name;
  return ffgl::kFail;
}

// Smooth ramps survive the 75 % round trip within a few levels.
qelhost::Image Ramps() {
  qelhost::Image picture(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 7);
      p[2] = 90;
      p[3] = 255;
    }
  return picture;
}

int WorstInteriorDifference(const qelhost::Image& a, const qelhost::Image& b) {
  int worst = 0;
  for (int y = 1; y < kHeight - 1; ++y)
    for (int x = 1; x < kWidth - 1; ++x)
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a.Pixel(x, y)[k] - b.Pixel(x, y)[k]));
  return worst;
}

TEST(HostContexts, InstancesInTwoContextsRenderInTurn) {
  std::string error;
  Output outputs[2];
  for (Output& output : outputs) {
    output.context = qelhost::GlContext::Create(&error);
    ASSERT_TRUE(output.context) << error;
  }
  ASSERT_NE(outputs[0].context->NativeHandle(), outputs[1].context->NativeHandle());
  auto host = qelhost::PluginHost::Load(QEL_PLUGIN_PATH, &error);
  ASSERT_TRUE(host) << error;
  ASSERT_EQ(host->Initialise(), ffgl::kSuccess);

  // Render scale 75 % takes the route through a pooled texture; Mix 0 gives
  // the input back from the whole pipeline, whatever it detects and draws.
  const FFUInt32 renderScale = ParameterIndex(*host, "Render_Scale");
  const FFUInt32 mix = ParameterIndex(*host, "Mix");
  const qelhost::Image picture = Ramps();
  for (Output& output : outputs) {
    ASSERT_TRUE(output.context->MakeCurrent());
    output.framebuffer = qelhost::HostFramebuffer::Create(kWidth, kHeight, &error);
    ASSERT_TRUE(output.framebuffer) << error;
    output.input = qelhost::InputTexture::Create(kWidth, kHeight, 0, 0, &error);
    ASSERT_TRUE(output.input) << error;
    ASSERT_TRUE(output.input->Upload(picture));
    output.framebuffer->Bind();
    output.instance = host->Instantiate(output.framebuffer->Viewport());
    ASSERT_NE(output.instance, nullptr);
    ASSERT_EQ(host->SetParameter(output.instance, renderScale, 2.0f), ffgl::kSuccess);
    ASSERT_EQ(host->SetParameter(output.instance, mix, 0.0f), ffgl::kSuccess);
  }

  for (int frame = 0; frame < 3; ++frame) {
    qelhost::Image pictures[2];
    for (int i = 0; i < 2; ++i) {
      Output& output = outputs[i];
      ASSERT_TRUE(output.context->MakeCurrent());
      ASSERT_EQ(host->SetTime(output.instance, frame / 30.0), ffgl::kSuccess);
      ASSERT_EQ(host->ProcessFrame(output.instance, *output.framebuffer, output.input.get()), ffgl::kSuccess)
          << "frame " << frame << ", context " << i;
      pictures[i] = output.framebuffer->ReadPixels();
      EXPECT_LE(WorstInteriorDifference(pictures[i], picture), 8) << "frame " << frame << ", context " << i;
    }
    EXPECT_EQ(WorstInteriorDifference(pictures[0], pictures[1]), 0) << "frame " << frame;
  }

  for (Output& output : outputs) {
    ASSERT_TRUE(output.context->MakeCurrent());
    EXPECT_EQ(host->Deinstantiate(output.instance), ffgl::kSuccess);
  }
  EXPECT_TRUE(host->ContractViolations().empty()) << host->ViolationReport();
  host.reset();
  for (Output& output : outputs) output.Release();
}

}  // namespace
