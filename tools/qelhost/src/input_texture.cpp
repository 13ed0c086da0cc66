/*
 * Makes textures that hold a picture in one corner of a possibly larger allocation, and describes
 * both sizes and the texture name in a record. Create fills the whole allocation with the padding
 * colour; Upload then replaces only the picture area, as often as needed. Both do their texture
 * work through a scoped guard that returns the caller's texture unit, binding and unpack settings.
 * Upload and deletion take effect only under the context that was current in Create.
 */
#include "qelhost/input_texture.h"

#include <vector>

#include "gl.h"

namespace qelhost {
namespace {

// Binds a texture on unit 0 for an upload and puts unit and binding back.
class ScopedTexture2D {
 public:
  // The order matters: the active unit is read before switching to unit 0, and the texture binding
  // after it, because each unit has its own binding.
  explicit ScopedTexture2D(GLuint texture) {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit_);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment_);
    // With an unpack buffer bound, the pixel pointers passed to GL would be read as offsets into
    // it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, texture);
  }
  // The binding is restored while unit 0 is still active; switching units first would put it on
  // the wrong unit.
  ~ScopedTexture2D() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpack_));
    glActiveTexture(static_cast<GLenum>(activeUnit_));
  }
  // A copy would restore the saved state a second time, possibly over newer settings.
  ScopedTexture2D(const ScopedTexture2D&) = delete;
  ScopedTexture2D& operator=(const ScopedTexture2D&) = delete;

 private:
  GLint activeUnit_ = GL_TEXTURE0;
  GLint previous_ = 0;
  GLint previousUnpack_ = 0;
  GLint previousAlignment_ = 4;
};

}  // namespace

std::unique_ptr<InputTexture> InputTexture::Create(int width, int height, int hardwareWidth,
                                                   int hardwareHeight, std::string* error,
                                                   std::array<std::uint8_t, 4> padding) {
  auto fail = [&](const char* text) -> std::unique_ptr<InputTexture> {
    if (error) *error = text;
    return nullptr;
  };
  if (!detail::CurrentContext()) return fail("no GL context is current");
  // A hardware size of 0 means no padding in that direction: the allocation equals the picture.
  if (hardwareWidth == 0) hardwareWidth = width;
  if (hardwareHeight == 0) hardwareHeight = height;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width <= 0 || height <= 0) return fail("input picture size must be positive");
  if (hardwareWidth < width || hardwareHeight < height)
    return fail("allocated size is smaller than the picture");
  if (hardwareWidth > maxSize || hardwareHeight > maxSize)
    return fail("allocated size exceeds GL_MAX_TEXTURE_SIZE");

  std::unique_ptr<InputTexture> input(new InputTexture());
  input->owner_ = detail::CurrentContext();
  input->record_.Width = static_cast<FFUInt32>(width);
  input->record_.Height = static_cast<FFUInt32>(height);
  input->record_.HardwareWidth = static_cast<FFUInt32>(hardwareWidth);
  input->record_.HardwareHeight = static_cast<FFUInt32>(hardwareHeight);

  // Widened before multiplying, since 32768 x 32768 x 4 bytes is 4294967296, too much for a 32-bit
  // int.
  std::vector<std::uint8_t> fill(static_cast<std::size_t>(hardwareWidth) *
                                 static_cast<std::size_t>(hardwareHeight) * 4);
  // Covers the picture area too, so the texture shows the padding colour until the first Upload.
  for (std::size_t i = 0; i < fill.size(); i += 4) {
    for (int c = 0; c < 4; ++c) fill[i + c] = padding[c];
  }
  glGenTextures(1, &input->texture_);
  input->record_.Handle = input->texture_;
  {
    // The inner block ends the guard before glGetError, so errors raised while restoring are
    // noticed as well.
    ScopedTexture2D bound(input->texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth, hardwareHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 fill.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  if (glGetError() != GL_NO_ERROR) return fail("GL error while creating the input texture");
  return input;
}

InputTexture::~InputTexture() {
  if (owner_ && texture_ && detail::CurrentContext() == owner_) glDeleteTextures(1, &texture_);
}

// The size must match exactly, but a longer buffer is accepted. A 4 x 2 picture needs at least 32
// bytes.
bool InputTexture::Upload(const Image& picture) {
  if (picture.width != static_cast<int>(record_.Width) ||
      picture.height != static_cast<int>(record_.Height) ||
      picture.rgba.size() <
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return false;
  }
  return Upload(picture.rgba.data());
}

// The length cannot be checked here: the caller must supply Width x Height x 4 bytes, tightly
// packed.
bool InputTexture::Upload(const std::uint8_t* rgba) {
  if (!rgba || detail::CurrentContext() != owner_) return false;
  ScopedTexture2D bound(texture_);
  // Writes from texel (0, 0) at picture size. For a 4 x 2 picture in an 8 x 4 allocation, columns
  // 4 to 7 and rows 2 and 3 keep the padding.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(record_.Width),
                  static_cast<GLsizei>(record_.Height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return true;
}

}  // namespace qelhost
