/*
 * Provides an off-screen RGBA8 colour target: a texture attached to a framebuffer object, which
 * can be bound, cleared and read back into an Image. Create records the context that was current,
 * and the GL objects belong to it, so it should be current again for every later call that touches
 * GL. Create, Clear and ReadPixels put back the bindings they change, while Bind deliberately
 * leaves its own in place.
 */
#include "qelhost/host_framebuffer.h"

#include "gl.h"

namespace qelhost {

std::unique_ptr<HostFramebuffer> HostFramebuffer::Create(int width, int height, std::string* error) {
  auto fail = [&](const char* text) -> std::unique_ptr<HostFramebuffer> {
    if (error) *error = text;
    return nullptr;
  };
  if (!detail::CurrentContext()) return fail("no GL context is current");
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width <= 0 || height <= 0 || width > maxSize || height > maxSize)
    return fail("framebuffer size out of range");

  std::unique_ptr<HostFramebuffer> fb(new HostFramebuffer());
  // Set before any GL object exists, so that the destructor can free them when a later step fails.
  fb->owner_ = detail::CurrentContext();
  fb->width_ = width;
  fb->height_ = height;

  // Draw and read framebuffers are saved separately because the bind to GL_FRAMEBUFFER below
  // replaces both, and the caller may have had two different ones.
  GLint previousTexture = 0, previousDraw = 0, previousRead = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);

  glGenTextures(1, &fb->texture_);
  glBindTexture(GL_TEXTURE_2D, fb->texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minification filter expects mipmaps. With only level 0 present, the texture would
  // be incomplete for sampling.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

  glGenFramebuffers(1, &fb->fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fb->fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb->texture_, 0);
  // Checked while the new framebuffer is still bound, since the query looks at the current
  // binding; the result is judged only after the caller's bindings are back.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  if (status != GL_FRAMEBUFFER_COMPLETE) return fail("host framebuffer is incomplete");  // destructor frees
  if (glGetError() != GL_NO_ERROR) return fail("GL error while creating the host framebuffer");
  return fb;
}

// Deletes only while the owning context is current. Under another context the same numbers could
// name unrelated objects, so then nothing is deleted.
HostFramebuffer::~HostFramebuffer() {
  if (!owner_ || detail::CurrentContext() != owner_) return;
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (texture_) glDeleteTextures(1, &texture_);
}

FFGLViewportStruct HostFramebuffer::Viewport() const {
  return FFGLViewportStruct{0, 0, static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)};
}

// Sets the viewport as well, because it is context state and does not follow the framebuffer.
// Neither setting is restored.
void HostFramebuffer::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
}

// Touches only the draw binding and the clear colour, and restores both; glClear does not depend
// on the viewport.
void HostFramebuffer::Clear(float r, float g, float b, float a) const {
  GLint previousDraw = 0;
  GLfloat previousClear[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}

Image HostFramebuffer::ReadPixels() const {
  Image image(width_, height_);
  GLint previousRead = 0, previousPack = 0, packAlignment = 4;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  // With a pack buffer bound, glReadPixels would take the pointer as an offset into that buffer
  // instead of writing to the image.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // RGBA rows are always a multiple of 4 bytes, so this alignment adds no padding. At width 3 a
  // row is 12 bytes; an alignment of 8 would stretch it to 16 and no longer match a tightly packed
  // image.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // The read buffer is stored in the framebuffer object itself, so the caller's framebuffer is
  // unaffected. Rows arrive bottom row first, as GL orders them.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPack));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  return image;
}

}  // namespace qelhost
