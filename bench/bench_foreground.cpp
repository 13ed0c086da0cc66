// Cost of the Foreground source's background model, as a multiple of one
// full-screen copy pass of the output size measured in the same run: whole
// frames of the walking clip with "Blob_Source" Bright and Foreground, each
// between glFinish calls on the wall clock (software GL under-reports timer
// queries), and the difference is the background model and its close.
//
//   bench_foreground [--frames N] [--size WxH]
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Wall-clock milliseconds of one full-screen copy of `texture` into the bound framebuffer.
double CopyMs(GLuint texture, int runs) {
  const char* vs =
      "#version 410 core\nout vec2 uv;\n"
      "void main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
      "  uv = p; gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }\n";
  const char* fs =
      "#version 410 core\nin vec2 uv; out vec4 fragColor; uniform sampler2D src;\n"
      "void main() { fragColor = texture(src, uv); }\n";
  GLuint program = glCreateProgram();
  for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glUseProgram(program);
  glBindVertexArray(vao);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glFinish();
  // Each copy between glFinish calls, as the frames are timed.
  double ms = 0.0;
  for (int i = 0; i < runs; ++i) {
    const double start = Now();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    ms += (Now() - start) * 1000.0 / runs;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30, w = 640, h = 360;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[i + 1], "%dx%d", &w, &h);
  }
  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  auto host = context ? qelhost::PluginHost::Load(QEL_PLUGIN_PATH, &error) : nullptr;
  if (!host || host->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "bench_foreground: %s\n", error.c_str());
    return 1;
  }
  auto target = qelhost::HostFramebuffer::Create(w, h);
  auto input = qelhost::InputTexture::Create(w, h);
  if (!target || !input) return 1;
  const qelhost::DemoClip clip(qelhost::ClipVariant::kWalkers);

  // Both instances take the same frames in turn, so a busy machine slows both alike.
  FFInstanceID instances[2];
  for (int k = 0; k < 2; ++k) {
    target->Bind();
    instances[k] = host->Instantiate(target->Viewport());
    for (FFUInt32 p = 0; p < host->NumParameters(); ++p)
      if (host->ParameterName(p) == std::string("Blob_Source"))
        host->SetParameter(instances[k], p, k == 0 ? 1.0f : 3.0f);  // Bright, Foreground
  }
  double frameMs[2] = {0, 0};
  for (int n = 0; n < frames + 5; ++n) {
    input->Upload(clip.Render(n, w, h));
    for (int k = 0; k < 2; ++k) {
      host->SetTime(instances[k], n / 30.0);
      glFinish();
      const double start = Now();
      host->ProcessFrame(instances[k], *target, input.get());
      glFinish();
      if (n >= 5) frameMs[k] += (Now() - start) * 1000.0 / frames;  // the first frames compile and allocate
    }
  }
  for (FFInstanceID instance : instances) host->Deinstantiate(instance);
  target->Bind();
  const double copy = CopyMs(input->Handle(), 20);
  std::printf("%dx%d, %d frames of the walking clip: copy pass %.3f ms\n", w, h, frames, copy);
  std::printf("frame with Bright      %8.3f ms  %6.2f x copy pass\n", frameMs[0], frameMs[0] / copy);
  std::printf("frame with Foreground  %8.3f ms  %6.2f x copy pass\n", frameMs[1], frameMs[1] / copy);
  std::printf("background model       %8.3f ms  %6.2f x copy pass\n", frameMs[1] - frameMs[0],
              (frameMs[1] - frameMs[0]) / copy);
  return 0;
}
