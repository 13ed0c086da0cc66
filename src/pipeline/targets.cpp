#include "pipeline/targets.h"

#include <algorithm>

#include "platform/platform.h"
#include "sdk/process_wide.h"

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
    gPool.FreeIfUnused();
  }
}

}  // namespace fxpipe
