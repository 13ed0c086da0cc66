// The GPU query operations the diagnostics use, behind a small interface:
// GL timer and timestamp queries in the plugin (GlQueries), a scripted GPU in
// the unit tests. Names are GL query names.
#pragma once

#include <cstdint>

namespace fxdiag {

class QueryApi {
 public:

  // Key of the GL context current on this thread; query names are only
  // valid in the context that made them.
  virtual void* Context() = 0;
  virtual void Generate(int count, std::uint32_t* names) = 0;
  virtual void Delete(int count, const std::uint32_t* names) = 0;
  // GL_TIME_ELAPSED: one query of the kind runs at a time.
  virtual void BeginElapsed(std::uint32_t name) = 0;
  virtual void EndElapsed() = 0;
  // Records the GPU time once the commands issued before it have finished.
  virtual void Timestamp(std::uint32_t name) = 0;
  // Asks without waiting.
  virtual bool ResultAvailable(std::uint32_t name) = 0;
  // Nanoseconds; waits until the GPU has the result.
  virtual std::uint64_t Result(std::uint32_t name) = 0;
  // For timing on the CPU: waits until every command issued so far has
  // finished (glFinish), and reads a monotonic clock in seconds.
  virtual void WaitForGpu() {}
  virtual double Seconds() { return 0.0; }

 protected:
  // Not deleted through this interface. Without a virtual destructor the
  // plugin's GL implementation is never destroyed, so a host that cleans its
  // instances up after the library's static objects can still use it.
  ~QueryApi() = default;
};

// The queries of the GL context current on the calling thread.
QueryApi& GlQueries();

}  // namespace fxdiag
