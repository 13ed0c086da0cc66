// Cost of the Foreground source's background model, as a multiple of one
// full-screen copy pass of the output size measured in the same run: whole
// frames of the walking clip with "Blob_Source" Bright and Foreground, each
// between glFinish calls on the wall clock (software GL under-reports timer
// queries), and the difference is the background model and its close; then
// the longest frame after switching an instance to Foreground live, as a
// multiple of a normal frame.
//
//   bench_foreground [--frames N] [--size WxH] [--plugin PATH]
// (--plugin: another build of the plugin, e.g. to compare before and after)
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "copy_pass.h"
#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

// Wall-clock milliseconds of one full-screen copy of `texture` into the bound
// framebuffer, averaged over `runs`, each between glFinish calls as the frames are timed.
double CopyMs(GLuint texture, int runs) {
  qelbench::CopyPass copy;
  std::vector<double> ms;
  copy.Measure(texture, runs, ms);
  return std::accumulate(ms.begin(), ms.end(), 0.0) /
         static_cast<double>(std::max<std::size_t>(ms.size(), 1));
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30, w = 640, h = 360;
  const char* plugin = QEL_PLUGIN_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--size")) std::sscanf(argv[i + 1], "%dx%d", &w, &h);
    if (!std::strcmp(argv[i], "--plugin")) plugin = argv[i + 1];
  }
  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  auto host = context ? qelhost::PluginHost::Load(plugin, &error) : nullptr;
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
      const double ms = qelbench::Timed([&] { host->ProcessFrame(instances[k], *target, input.get()); });
      if (n >= 5) frameMs[k] += ms / frames;  // the first frames compile and allocate
    }
  }
  // Switching live: frames of one instance with Bright, then with Foreground
  // from one frame to the next; the longest frame after the switch against
  // the median one before it.
  std::vector<double> before, after;
  for (int n = 0; n < 20; ++n) {
    if (n == 10)
      for (FFUInt32 p = 0; p < host->NumParameters(); ++p)
        if (host->ParameterName(p) == std::string("Blob_Source")) host->SetParameter(instances[0], p, 3.0f);
    input->Upload(clip.Render(n, w, h));
    host->SetTime(instances[0], n / 30.0);
    const double ms = qelbench::Timed([&] { host->ProcessFrame(instances[0], *target, input.get()); });
    (n < 10 ? before : after).push_back(ms);
  }
  std::sort(before.begin(), before.end());
  const double normal = before[before.size() / 2];
  const double switched = *std::max_element(after.begin(), after.end());

  for (FFInstanceID instance : instances) host->Deinstantiate(instance);
  target->Bind();
  const double copy = CopyMs(input->Handle(), 20);
  std::printf("%dx%d, %d frames of the walking clip: copy pass %.3f ms\n", w, h, frames, copy);
  std::printf("frame with Bright      %8.3f ms  %6.2f x copy pass\n", frameMs[0], frameMs[0] / copy);
  std::printf("frame with Foreground  %8.3f ms  %6.2f x copy pass\n", frameMs[1], frameMs[1] / copy);
  std::printf("background model       %8.3f ms  %6.2f x copy pass\n", frameMs[1] - frameMs[0],
              (frameMs[1] - frameMs[0]) / copy);
  std::printf("switching to Foreground: longest frame %.3f ms, %.2f x a normal frame (%.3f ms)\n", switched,
              switched / normal, normal);
  return 0;
}
