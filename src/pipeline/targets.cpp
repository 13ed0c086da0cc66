#include "pipeline/targets.h"

#include <algorithm>

#include "platform/platform.h"

namespace fxpipe {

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

namespace {

std::vector<PoolEntry*>& Pool() {
  static std::vector<PoolEntry*> pool;  // created on first use, freed when the library is unloaded
  return pool;
}

bool Matches(const PoolEntry& entry, void* context, int width, int height) {
  return entry.context == context && entry.width == width && entry.height == height && entry.format == GL_RGBA8 &&
         entry.target.Exists();
}

}  // namespace

const std::vector<PoolEntry*>& PoolEntries() { return Pool(); }

bool PoolAcquire(PoolEntry*& holder, int width, int height) {
  void* context = platform::CurrentGLContextKey();
  if (holder && Matches(*holder, context, width, height)) return true;
  PoolRelease(holder);
  for (PoolEntry* entry : Pool()) {
    if (Matches(*entry, context, width, height)) {
      ++entry->holders;
      holder = entry;
      return true;
    }
  }
  auto* entry = new PoolEntry{context, width, height, GL_RGBA8, 1, {}};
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
  if (entry->holders-- <= 1) {
    auto& pool = Pool();
    pool.erase(std::remove(pool.begin(), pool.end(), entry), pool.end());
    entry->target.Release();
    delete entry;
  }
}

}  // namespace fxpipe
