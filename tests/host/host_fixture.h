// Shared fixture of the host tier: a headless GL context, the built plugin
// loaded through its exported entry points, and a host framebuffer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/image.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = qelhost::GlContext::Create(&error);
    ASSERT_TRUE(context_) << error;
    host_ = qelhost::PluginHost::Load(QEL_PLUGIN_PATH, &error);
    ASSERT_TRUE(host_) << error;
    ASSERT_EQ(host_->Initialise(), ffgl::kSuccess);
  }

  void TearDown() override {
    if (host_) {
      EXPECT_TRUE(host_->ContractViolations().empty()) << host_->ViolationReport();
    }
    host_.reset();
    context_.reset();
  }

  // A framebuffer of the given size, bound by the host, and an instance on its viewport.
  FFInstanceID MakeInstance(int width, int height) {
    framebuffer_ = qelhost::HostFramebuffer::Create(width, height);
    if (!framebuffer_) return nullptr;
    framebuffer_->Bind();
    return host_->Instantiate(framebuffer_->Viewport());
  }

  // The index of the parameter with this internal name (a failure and 0 if none).
  FFUInt32 ParameterIndex(const std::string& name) {
    if (parameters_.empty()) parameters_ = host_->DescribeParameters();
    for (const qelhost::ParameterInfo& p : parameters_)
      if (p.name == name) return p.index;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
  }

  std::unique_ptr<qelhost::GlContext> context_;
  std::unique_ptr<qelhost::PluginHost> host_;
  std::unique_ptr<qelhost::HostFramebuffer> framebuffer_;
  std::vector<qelhost::ParameterInfo> parameters_;
};

// Tests of the host itself: a fake plugin given by its entry point instead of
// the built one, and one instance of it on a host framebuffer.
class FakePluginTest : public ::testing::Test {
 protected:
  // A context, `plugMain` as the plugin and an instance on a width x height framebuffer.
  void Start(PFNPlugMain plugMain, int width, int height) {
    std::string error;
    context_ = qelhost::GlContext::Create(&error);
    ASSERT_TRUE(context_) << error;
    host_ = qelhost::PluginHost::FromEntryPoints(plugMain);
    target_ = qelhost::HostFramebuffer::Create(width, height, &error);
    ASSERT_TRUE(target_) << error;
    target_->Bind();
    instance_ = host_->Instantiate(target_->Viewport());
    ASSERT_NE(instance_, nullptr);
  }

  std::unique_ptr<qelhost::GlContext> context_;
  std::unique_ptr<qelhost::PluginHost> host_;
  std::unique_ptr<qelhost::HostFramebuffer> target_;
  FFInstanceID instance_ = nullptr;
};

// Whether the reference-picture tests write what they render instead of
// comparing it: QEL_GOLDEN_UPDATE set to anything but empty or "0".
inline bool Updating() {
  const char* value = std::getenv("QEL_GOLDEN_UPDATE");
  return value && *value && std::string(value) != "0";
}

// Largest difference of any channel of any pixel the two pictures share.
inline int MaxDifference(const qelhost::Image& a, const qelhost::Image& b) {
  int worst = 0;
  for (int y = 0; y < a.height && y < b.height; ++y)
    for (int x = 0; x < a.width && x < b.width; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst,
                         std::abs(static_cast<int>(a.Pixel(x, y)[c]) - static_cast<int>(b.Pixel(x, y)[c])));
  return worst;
}

// Whiteness of a pixel: the overlay's outlines and labels are white, the
// halftone and solid fills are tinted, so the smallest channel tells them apart.
inline float White(const qelhost::Image& image, int x, int y) {
  const std::uint8_t* p = image.Pixel(x, y);
  return static_cast<float>(std::min({p[0], p[1], p[2]})) / 255.0f;
}

// A black picture with a white disk of `radius` pixels, opaque or, with
// `keyed`, transparent around the disk (a keyed layer).
inline qelhost::Image Disk(int w, int h, float cx, float cy, float radius, bool keyed = false) {
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const bool in = std::hypot(x + 0.5f - cx, y + 0.5f - cy) < radius;
      p[0] = p[1] = p[2] = in ? 255 : 0;
      p[3] = in || !keyed ? 255 : 0;
    }
  return picture;
}
