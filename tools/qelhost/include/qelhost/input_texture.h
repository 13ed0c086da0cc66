// A host input texture: an RGBA8 2D texture (linear filtering, clamp to edge)
// holding a premultiplied picture of Width × Height at the bottom left of an
// allocation of HardwareWidth × HardwareHeight, as hosts hand them to plugins.
// With a larger allocation the plugin sees maxUV < 1; the unused area is
// filled with a padding colour (opaque magenta by default) that shows up in
// the output of a plugin that samples outside the picture.
// GL objects: as for HostFramebuffer (deleted only with the owning context current).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "qelhost/image.h"
#include "sdk/ffgl_abi.h"

namespace qelhost {

class InputTexture {
 public:
  static constexpr std::array<std::uint8_t, 4> kDefaultPadding = {255, 0, 255, 255};

  // hardwareWidth/Height 0 mean "same as the picture". Fails when the
  // allocation is smaller than the picture or a size is not positive.
  static std::unique_ptr<InputTexture> Create(int width, int height, int hardwareWidth = 0,
                                              int hardwareHeight = 0, std::string* error = nullptr,
                                              std::array<std::uint8_t, 4> padding = kDefaultPadding);
  ~InputTexture();
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  // Uploads a picture of exactly Width × Height (RGBA8, rows bottom-up).
  // Texture binding and active unit are left as found.
  bool Upload(const Image& picture);
  bool Upload(const std::uint8_t* rgba);

  unsigned Handle() const { return texture_; }
  // The record a process call carries for this texture.
  const FFGLTextureStruct& Record() const { return record_; }

 private:
  InputTexture() = default;
  void* owner_ = nullptr;
  unsigned texture_ = 0;
  FFGLTextureStruct record_{};
};

}  // namespace qelhost
