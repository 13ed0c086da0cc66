// Render targets of the frame pipeline: ping-pong pairs with warm-up
// counters, and the process-wide pool of shared 8-bit images keyed by GL
// context and size.
#pragma once

#include <vector>

#include "sdk/ffglex.h"

namespace fxpipe {

// Two equal targets used as ping-pong. A pass reads Current() (the previous
// result), renders into Next(), then Advance() flips the index and counts the
// warm-up down. While the counter is above 0 the pass ignores its history.
class TargetPair {
 public:
  ffglex::RenderTarget& Current() { return members_[current_]; }
  ffglex::RenderTarget& Next() { return members_[current_ ^ 1]; }
  ffglex::RenderTarget& Member(int i) { return members_[i & 1]; }
  // `warm` uniform of the passes: 1 once the warm-up is over, read before Advance.
  float Warm() const { return warmup_ < 1 ? 1.0f : 0.0f; }
  void Advance() {
    current_ ^= 1;
    if (warmup_ > 0) --warmup_;
  }
  void RestartWarmup() { warmup_ = 2; }
  int Index() const { return current_; }
  void SetIndex(int index) { current_ = index & 1; }
  int Warmup() const { return warmup_; }
  bool BothExist() const { return members_[0].Exists() && members_[1].Exists(); }
  // Releases and allocates both members; false when either fails.
  bool Allocate(GLsizei width, GLsizei height, GLenum format);
  void Release();

 private:
  ffglex::RenderTarget members_[2];
  int current_ = 0;
  int warmup_ = 2;
};

// One framebuffer drawing into the textures of two targets at once (colour
// attachments 0 and 1, both drawn), for a pass that writes two fields.
// The targets keep their textures; this owns only the framebuffer.
class DualTarget {
 public:
  // Releases any previous framebuffer; false (and none) when the two do not
  // make a complete framebuffer.
  bool Attach(const ffglex::RenderTarget& first, const ffglex::RenderTarget& second);
  void Release();
  bool Exists() const { return fbo_ != 0; }
  GLuint GetFBO() const { return fbo_; }

 private:
  GLuint fbo_ = 0;
};

// One shared GL_RGBA8 image of the pool.
struct PoolEntry {
  void* context = nullptr;
  int width = 0;
  int height = 0;
  GLenum format = GL_RGBA8;
  int holders = 0;
  ffglex::RenderTarget target;
};

// Points a holder at an image of w x h in the current GL context, shared
// with the other holders of that context and size when one exists. False
// leaves the holder empty.
bool PoolAcquire(PoolEntry*& holder, int width, int height);
// Empties the holder; the entry is deleted with its last holder.
void PoolRelease(PoolEntry*& holder);
// The pool itself (process-wide, one rendering thread, no lock; it stays
// valid after the library's static objects while an entry is held).
const std::vector<PoolEntry*>& PoolEntries();

}  // namespace fxpipe
