// GL timer and timestamp queries behind the diagnostics' query interface.
#include <type_traits>

#include "diag/query_api.h"
#include "platform/platform.h"
#include "sdk/gl.h"

namespace fxdiag {
namespace {

static_assert(std::is_same_v<GLuint, std::uint32_t>);

class GlQueryApi final : public QueryApi {
 public:
  void* Context() override { return platform::CurrentGLContextKey(); }
  void Generate(int count, std::uint32_t* names) override { glGenQueries(count, names); }
  void Delete(int count, const std::uint32_t* names) override { glDeleteQueries(count, names); }
  void BeginElapsed(std::uint32_t name) override { glBeginQuery(GL_TIME_ELAPSED, name); }
  void EndElapsed() override { glEndQuery(GL_TIME_ELAPSED); }
  void Timestamp(std::uint32_t name) override { glQueryCounter(name, GL_TIMESTAMP); }
  bool ResultAvailable(std::uint32_t name) override {
    GLint available = 0;
    glGetQueryObjectiv(name, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
  }
  std::uint64_t Result(std::uint32_t name) override {
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(name, GL_QUERY_RESULT, &nanoseconds);
    return nanoseconds;
  }
  void WaitForGpu() override { glFinish(); }
  // FX_PASS_TIMES=cpu: the process's CPU time, which on a software renderer
  // run in the calling thread counts the work and not the waits for a core.
  double Seconds() override {
    static const bool cpu = platform::GetEnv("FX_PASS_TIMES").value_or("") == "cpu";
    return cpu ? platform::ProcessCpuSeconds() : platform::MonotonicSeconds();
  }
};

static_assert(std::is_trivially_destructible_v<GlQueryApi>, "usable during a late clean-up at exit");
constinit GlQueryApi gGlQueries;

}  // namespace

QueryApi& GlQueries() { return gGlQueries; }

}  // namespace fxdiag
