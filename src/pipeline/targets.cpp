/*
 * Allocates and frees the pipeline's render targets and shares equal 8-bit images between holders.
 * Pairs and dual framebuffers belong to the object that made them, while pool images are counted
 * and go with their last holder. The pool looks an image up by GL context and size, so acquiring
 * and releasing depend on the context that is current at the call.
 */
#include "pipeline/targets.h"

#include <algorithm>

#include "platform/platform.h"
#include "sdk/process_wide.h"

namespace fxpipe {

// Both members are tried even when the first fails, so after false one may still exist; callers
// test BothExist. The index and the warm-up counter stay as they were, so the caller restarts the
// warm-up for the new, empty images.
bool TargetPair::Allocate(GLsizei width, GLsizei height, GLenum format) {
  Release();
  const bool first = members_[0].Initialise(width, height, format);
  const bool second = members_[1].Initialise(width, height, format);
  return first && second;
}

void TargetPair::Release() {
  members_[0].Release();
  members_[1].Release();
}

bool DualTarget::Attach(const ffglex::RenderTarget& first, const ffglex::RenderTarget& second) {
  Release();
  if (!first.Exists() || !second.Exists()) return false;
  glGenFramebuffers(1, &fbo_);
  bool complete = false;
  {
    ffglex::ScopedFBOBinding binding(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first.GetTexture(), 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.GetTexture(), 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);  // part of this framebuffer's state
    // Read while the framebuffer is still bound; the inner block then ends the binding before
    // Release may delete it.
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) Release();
  return complete;
}

void DualTarget::Release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  fbo_ = 0;
}

namespace {

// Created on first use; it outlives the library's statics while an entry is
// held, so that a host cleaning up at exit can still release its instances'.
using PoolList = std::vector<PoolEntry*>;
bool NoEntries(const PoolList& pool) { return pool.empty(); }
constinit ffglex::ProcessWide<PoolList> gPool(NoEntries);
const ffglex::ProcessWide<PoolList>::EndOfStatics gPoolEnd(gPool);

PoolList& Pool() { return gPool.Get(); }

bool Matches(const PoolEntry& entry, void* context, int width, int height) {
  return entry.context == context && entry.width == width && entry.height == height && entry.format == GL_RGBA8 &&
         entry.target.Exists();
}

}  // namespace

const std::vector<PoolEntry*>& PoolEntries() { return Pool(); }

bool PoolAcquire(PoolEntry*& holder, int width, int height) {
  void* context = platform::CurrentGLContextKey();
  // A holder that already fits keeps its entry and its count, so calling this every frame is cheap
  // and does not add holders.
  if (holder && Matches(*holder, context, width, height)) return true;
  // Let go before the search, so that a resize can free the old image before the new one is
  // allocated, and a failure below leaves the holder empty.
  PoolRelease(holder);
  for (PoolEntry* entry : Pool()) {
    if (Matches(*entry, context, width, height)) {
      ++entry->holders;
      holder = entry;
      return true;
    }
  }
  auto* entry = new PoolEntry{context, width, height, GL_RGBA8, 1, {}};
  // The entry joins the pool only once its image exists, so a failed allocation leaves nothing
  // behind for others to find.
  if (!entry->target.Initialise(width, height, GL_RGBA8)) {
    delete entry;
    return false;
  }
  Pool().push_back(entry);
  holder = entry;
  return true;
}

void PoolRelease(PoolEntry*& holder) {
  if (!holder) return;
  PoolEntry* entry = holder;
  holder = nullptr;
  // Compares the count before the decrement: 2 drops to 1 and the entry stays, 1 means this was
  // the last holder.
  if (entry->holders-- <= 1) {
    auto& pool = Pool();
    // Taken off the list before it is deleted, or the next PoolAcquire would walk over a dangling
    // pointer.
    pool.erase(std::remove(pool.begin(), pool.end(), entry), pool.end());
    entry->target.Release();
    delete entry;
    gPool.FreeIfUnused();
  }
}

}  // namespace fxpipe
