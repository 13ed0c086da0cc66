// The host's own framebuffer: an FBO with one RGBA8 colour texture, which the
// host binds (draw and read) with a full viewport before each process call,
// clears to a known colour and reads back after the frame.
// GL objects belong to the context current at creation; they are deleted by
// the destructor only when that context is current (else they die with it).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "qelhost/image.h"
#include "sdk/ffgl_abi.h"

namespace qelhost {

class HostFramebuffer {
 public:
  static std::unique_ptr<HostFramebuffer> Create(int width, int height, std::string* error = nullptr);
  ~HostFramebuffer();
  HostFramebuffer(const HostFramebuffer&) = delete;
  HostFramebuffer& operator=(const HostFramebuffer&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  unsigned Framebuffer() const { return fbo_; }
  unsigned ColourTexture() const { return texture_; }
  // {0, 0, width, height}: the record for instantiate and resize.
  FFGLViewportStruct Viewport() const;

  // Binds the FBO to the draw and read targets and sets the viewport to the
  // whole target; this stays in force (it is the host's state for the call).
  void Bind() const;
  // Clears the colour texture; bindings and clear colour are left as found.
  void Clear(float r, float g, float b, float a) const;
  void Clear() const { Clear(clear_[0], clear_[1], clear_[2], clear_[3]); }
  // Colour used by Clear() and by PluginHost::ProcessFrame (default 0,0,0,0).
  void SetClearColour(float r, float g, float b, float a) { clear_ = {r, g, b, a}; }
  // Reads the colour texture as RGBA8, rows bottom-up; bindings left as found.
  Image ReadPixels() const;

 private:
  HostFramebuffer() = default;
  void* owner_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  unsigned fbo_ = 0;
  unsigned texture_ = 0;
  std::array<float, 4> clear_ = {0.f, 0.f, 0.f, 0.f};
};

}  // namespace qelhost
