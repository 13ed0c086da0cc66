// The yardstick of the GL benchmarks: one full-screen textured copy into the
// bound framebuffer, timed on the wall clock between glFinish calls (software
// GL under-reports timer queries), and the small timing helpers around it.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

// GL itself is declared by the includer: the plugin's loader where a bench
// drives plugin objects directly, the system's prototypes where it only hosts.

namespace qelbench {

// The wall clock, or with QEL_BENCH_CPU_CLOCK=1 the process's CPU time. On a
// loaded machine the CPU time of llvmpipe run in the calling thread
// (LP_NUM_THREADS=0) counts the work done and not the waiting for a core.
inline double NowMs() {
  static const bool cpuClock = [] {
    const char* value = std::getenv("QEL_BENCH_CPU_CLOCK");
    return value && value[0] == '1';
  }();
  if (cpuClock) {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds of `draw`, the GPU finished before and after.
template <typename Draw>
double Timed(Draw&& draw) {
  glFinish();
  const double start = NowMs();
  draw();
  glFinish();
  return NowMs() - start;
}

class CopyPass {
 public:
  CopyPass() {
    const char* vs =
        "#version 410 core\n"
        "out vec2 uv;\n"
        "void main() { vec2 p = vec2( ( gl_VertexID << 1 ) & 2, gl_VertexID & 2 );\n"
        "  uv = p; gl_Position = vec4( p * 2.0 - 1.0, 0.0, 1.0 ); }\n";
    const char* fs =
        "#version 410 core\n"
        "in vec2 uv; out vec4 fragColor; uniform sampler2D src;\n"
        "void main() { fragColor = texture( src, uv ); }\n";
    program_ = glCreateProgram();
    for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
      GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &text, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    glGenVertexArrays(1, &vao_);
  }
  ~CopyPass() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
  }
  CopyPass(const CopyPass&) = delete;
  CopyPass& operator=(const CopyPass&) = delete;

  // Median milliseconds of one copy of `texture` over the bound framebuffer.
  double Measure(GLuint texture, int runs) {
    std::vector<double> ms;
    Measure(texture, runs, ms);
    return Median(ms);
  }
  // Appends the milliseconds of `runs` single copies to `ms`, so that runs at
  // different times can share one median; the first two runs warm up.
  void Measure(GLuint texture, int runs, std::vector<double>& ms) {
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int i = 0; i < runs + 2; ++i) {
      const double copyMs = Timed([] { glDrawArrays(GL_TRIANGLES, 0, 3); });
      if (i >= 2) ms.push_back(copyMs);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glUseProgram(0);
  }

 private:
  GLuint program_ = 0, vao_ = 0;
};

}  // namespace qelbench
