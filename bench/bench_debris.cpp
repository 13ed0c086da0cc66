// Debris costs on this machine's GL, as multiples of one full-screen copy
// pass of the same output size, everything timed with glFinish around it
// (llvmpipe's timer queries under-report).
//
//   1. The debris draw alone (atlas, piece lists and draw; the debris system
//      driven directly) with ~90 living "Fragment" pieces over a performer.
//   2. Whole frames through plugMain: Scope "Person", Debris 1, "Fragment",
//      against Material "None", on the built-in clip.
//      Then Scope "Full Frame", where nothing can be born.
//   3. A live material switch ("Fragment" to "Water", then to "Digital"):
//      the longest frame around it against the median frame before it.
//
//   bench_debris [--size WxH] [--frames N] [--draw-only] [--plugin PATH]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "debris/debris_system.h"
#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"
#include "sdk/ffglex.h"
#include "sdk/gl_loader.h"
// after the plugin's GL declarations
#include "copy_pass.h"

namespace {

using qelbench::CopyPass;
using qelbench::Median;
using qelbench::Timed;
constexpr auto Now = qelbench::NowMs;

// 1. The debris draw with `living` Fragment pieces scattered over the middle
// of the picture (where a performer stands), some in flight, some in front.
double DebrisDrawMs(int width, int height, int living, GLuint effect, const qelhost::HostFramebuffer& out) {
  fxdebris::DebrisSystem debris;
  ffglex::FFGLScreenQuad quad;
  if (!quad.Initialise() || !debris.EnsurePrograms() || !debris.EnsureState(width, height)) {
    std::fprintf(stderr, "debris programs or state failed\n");
    return 0.0;
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int copy = 0; copy < 2; ++copy) {
    std::vector<float> rows[4];
    for (auto& row : rows) row.assign(fxdebris::kPieceCount * 4, 0.0f);
    for (int i = 0; i < living; ++i) {
      float* r0 = &rows[0][i * 4];
      float* r1 = &rows[1][i * 4];
      float* r2 = &rows[2][i * 4];
      float* r3 = &rows[3][i * 4];
      r0[0] = 0.3f + 0.4f * unit(random);
      r0[1] = 0.05f + 0.9f * unit(random);
      r0[2] = (unit(random) - 0.5f) * 0.6f;
      r0[3] = (unit(random) - 0.5f) * 0.6f;
      r1[0] = 0.2f + 0.8f * unit(random);
      r1[1] = 0.03f;
      r1[2] = 6.28f * unit(random);
      r2[0] = 0.012f + 0.022f * unit(random);
      r2[1] = 97.0f * unit(random);
      r2[3] = 1.0f;
      r3[0] = (unit(random) - 0.4f) * 0.6f;
      r3[2] = 6.28f * unit(random);
    }
    for (int stage = 0; stage < 4; ++stage) {
      glBindTexture(GL_TEXTURE_2D, debris.Row(stage, copy).GetTexture());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fxdebris::kPieceCount, 1, GL_RGBA, GL_FLOAT, rows[stage].data());
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  out.Bind();
  const GLint viewport[4] = {0, 0, width, height};
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const double ms = Timed([&] { debris.Draw(quad, {effect, 1.0f / 60.0f, 0}, viewport); });
    if (i >= 2) times.push_back(ms);
  }
  debris.Release();
  quad.Release();
  return Median(times);
}

struct Options {
  int width = 1280;
  int height = 720;
  int frames = 24;
  bool drawOnly = false;
  std::string plugin = QEL_PLUGIN_PATH;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &options.width, &options.height);
    } else if (arg == "--frames" && i + 1 < argc) {
      options.frames = std::max(8, std::atoi(argv[++i]));
    } else if (arg == "--draw-only") {
      options.drawOnly = true;
    } else if (arg == "--plugin" && i + 1 < argc) {
      options.plugin = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_debris [--size WxH] [--frames N] [--draw-only] [--plugin PATH]\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  if (!context || !ffglex::LoadGLEntryPointsOnce()) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return 1;
  }
  const int w = options.width, h = options.height;
  auto framebuffer = qelhost::HostFramebuffer::Create(w, h);
  auto input = qelhost::InputTexture::Create(w, h);
  if (!framebuffer || !input) return 1;
  const qelhost::DemoClip clip;
  input->Upload(clip.Render(30, w, h));
  framebuffer->Bind();
  CopyPass copy;
  const double copyMs = copy.Measure(input->Handle(), 20);
  std::printf("%dx%d: one copy pass %.3f ms\n", w, h, copyMs);

  const double drawMs = DebrisDrawMs(w, h, 90, input->Handle(), *framebuffer);
  std::printf("debris draw, 90 living Fragment pieces: %.2f ms = %.1f x copy\n", drawMs, drawMs / copyMs);
  const double emptyMs = DebrisDrawMs(w, h, 0, input->Handle(), *framebuffer);
  std::printf("debris draw, no living piece: %.2f ms = %.1f x copy\n", emptyMs, emptyMs / copyMs);
  if (options.drawOnly) return 0;

  auto host = qelhost::PluginHost::Load(options.plugin, &error);
  if (!host || host->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "plugin: %s\n", error.c_str());
    return 1;
  }
  host->SetContractChecking(false);
  auto index = [&](const char* name) -> FFUInt32 {
    for (const auto& p : host->DescribeParameters())
      if (p.name == name) return p.index;
    return 0;
  };
  framebuffer->Bind();
  const double initStart = Now();
  FFInstanceID instance = host->Instantiate(framebuffer->Viewport());
  glFinish();
  std::printf("instantiate (GL initialisation): %.0f ms\n", Now() - initStart);
  if (!instance) return 1;
  host->SetParameter(instance, index("Debris"), 1.0f);
  int clipFrame = 0;
  auto frame = [&] {
    input->Upload(clip.Render(clipFrame, w, h));
    host->SetTime(instance, clipFrame / qelhost::DemoClip::kFramesPerSecond);
    ++clipFrame;
    return Timed([&] { host->ProcessFrame(instance, *framebuffer, input.get()); });
  };
  // Pairs of frames, one with each setting, so that the load of a shared
  // machine drifts out of the comparison; medians of the later frames.
  auto pairs = [&](float scope, float materialA, float materialB, int count, double* msA, double* msB) {
    host->SetParameter(instance, index("Scope"), scope);
    std::vector<double> a, b;
    for (int n = 0; n < count; ++n) {
      host->SetParameter(instance, index("Material"), materialA);
      a.push_back(frame());
      host->SetParameter(instance, index("Material"), materialB);
      b.push_back(frame());
    }
    *msA = Median(std::vector<double>(a.begin() + count / 2, a.end()));
    *msB = Median(std::vector<double>(b.begin() + count / 2, b.end()));
  };
  // No outline to break off: no piece is ever born, the debris frames only composite.
  double idleMs = 0.0, fullNoneMs = 0.0;
  pairs(0.0f, 2.0f, 0.0f, options.frames / 2, &idleMs, &fullNoneMs);
  std::printf("whole frame, Scope Full Frame, Fragment (no piece alive): %.1f ms = %.1f x copy\n", idleMs,
              idleMs / copyMs);
  std::printf("whole frame, Scope Full Frame, Material None: %.1f ms = %.1f x copy\n", fullNoneMs, fullNoneMs / copyMs);
  // The performer sheds pieces (a debris frame every other frame: the pieces freeze in between).
  double debrisMs = 0.0, plainMs = 0.0;
  pairs(1.0f, 2.0f, 0.0f, options.frames, &debrisMs, &plainMs);
  std::printf("whole frame, Scope Person, Material None: %.1f ms = %.1f x copy\n", plainMs, plainMs / copyMs);
  std::printf("whole frame, Scope Person, Fragment: %.1f ms = %.1f x copy\n", debrisMs, debrisMs / copyMs);
  host->SetParameter(instance, index("Material"), 2.0f);
  for (int n = 0; n < 4; ++n) frame();
  // Live switches.
  for (const auto& [name, option] : {std::pair{"Water", 5.0f}, std::pair{"Digital", 11.0f}}) {
    std::vector<double> before;
    for (int n = 0; n < 4; ++n) before.push_back(frame());
    host->SetParameter(instance, index("Material"), option);
    double longest = 0.0;
    for (int n = 0; n < 6; ++n) longest = std::max(longest, frame());
    std::printf("switch to %s: longest frame %.1f ms = %.2f x the median frame before (%.1f ms)\n", name, longest,
                longest / Median(before), Median(before));
  }
  host->Deinstantiate(instance);
  return 0;
}
