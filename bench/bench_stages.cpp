// Stage costs of the frame pipeline on this machine's GL, as multiples of one
// full-screen copy pass of the same output size measured in the same run.
//
// The plugin is driven through plugMain as a host does. Its own pass timing
// (FX_PASS_TIMES=finish, read once when the library loads) times each stage
// on the CPU between two glFinish calls and prints 30-frame averages on
// stderr; this tool captures those lines. It times the whole frame and the
// copy pass the same way: glFinish before and after. (Timer queries are not
// used: on a software renderer a query around sixteen copies reads about the
// same as around one.) Each variation runs 30 frames first, unmeasured, so
// that program compiles and warm-ups stay out of the figures. Ratios are
// what to compare across machines; milliseconds are not.
//
// --features adds variations of the defaults that each leave one feature of
// the effect pass out (or switch one on), for a per-feature breakdown.
// --cpu-clock times the process's CPU time instead of the wall clock, with
// llvmpipe run in the calling thread: on a loaded machine that counts the
// work done rather than the waits for a core (the ratios then describe one
// core's work; compare them only with other --cpu-clock figures).
//
//   bench_stages [--frames N] [--plugin PATH] [--only NAME-PART] [--size WxH] [--features] [--cpu-clock]
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "copy_pass.h"
#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

using qelbench::CopyPass;

const char* const kStages[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};

// Redirects stderr into a temporary file while alive; Text() returns what was written.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

// The last "passes ms:" report in the text, stage name to milliseconds.
std::map<std::string, double> LastReport(const std::string& text) {
  std::map<std::string, double> stages;
  const std::size_t at = text.rfind("passes ms:");
  if (at == std::string::npos) return stages;
  std::istringstream line(text.substr(at + 10, text.find('\n', at) - at - 10));
  std::string name;
  double ms;
  while (line >> name >> ms) stages[name] = ms;
  return stages;
}

struct Variant {
  const char* name;
  std::vector<std::pair<FFUInt32, float>> settings;  // parameter index, value
};

}  // namespace

int main(int argc, char** argv) {
  int frames = 30;
  std::string plugin = QEL_PLUGIN_PATH;
  std::string only;
  bool features = false;
  std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(30, std::atoi(argv[++i]) / 30 * 30);
    else if (!std::strcmp(argv[i], "--plugin") && i + 1 < argc) plugin = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--features")) features = true;
    else if (!std::strcmp(argv[i], "--cpu-clock")) {
      setenv("QEL_BENCH_CPU_CLOCK", "1", 1);
      setenv("LP_NUM_THREADS", "0", 1);
    }
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes = {{w, h}};
    }
  }
  constexpr int kWarmupFrames = 30;  // a whole report, so the measured frames make the next ones
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  const char* clock = std::getenv("QEL_BENCH_CPU_CLOCK");
  setenv("FX_PASS_TIMES", clock && clock[0] == '1' ? "cpu" : "finish", 1);
  setenv("FX_DEMO_CLOCK", "1", 1);

  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "bench_stages: %s\n", error.c_str());
    return 1;
  }
  auto host = qelhost::PluginHost::Load(plugin, &error);
  if (!host || host->Initialise() != 0) {
    std::fprintf(stderr, "bench_stages: cannot load %s: %s\n", plugin.c_str(), error.c_str());
    return 1;
  }
  host->SetContractChecking(false);  // checking reads GL state back; keep it out of the figures
  std::printf("%s, %s\n", context->Renderer().c_str(), context->Version().c_str());

  std::vector<Variant> variants = {
      {"defaults (full frame)", {}},
      {"person scope, stabiliser", {{21, 1.0f}}},
      {"render scale 50%", {{24, 3.0f}}},
      {"person + debris Fragment", {{21, 1.0f}, {18, 2.0f}, {15, 1.0f}}},
      {"person + debris Water", {{21, 1.0f}, {18, 5.0f}, {15, 1.0f}}},
  };
  // Parameter indices: Style 4, Fill 5, Labels 8, Volume_3D 12, Studio_3D 14, Inertia 20.
  if (features)
    variants.insert(variants.begin() + 1, {{"defaults, labels off", {{8, 0.0f}}},
                                           {"defaults, fill None", {{5, 0.0f}}},
                                           {"defaults, Inertia 0", {{20, 0.0f}}},
                                           {"defaults, Volume_3D 0.6", {{12, 0.6f}}},
                                           {"defaults, Studio_3D 0.7", {{14, 0.7f}}}});
  qelhost::DemoClip clip(qelhost::ClipVariant::kKeyed);
  for (auto [w, h] : sizes) {
    auto target = qelhost::HostFramebuffer::Create(w, h);
    auto input = qelhost::InputTexture::Create(w, h);
    if (!target || !input) return 1;
    target->Bind();
    CopyPass copy;
    input->Upload(clip.Render(0, w, h));
    target->Bind();
    const double firstCopyMs = copy.Measure(input->Handle(), 20);
    std::printf("\n%dx%d: one copy pass %.3f ms (before the variations; each variation's ratios use the median\n"
                "  of copies timed just before and just after it, as the machine's load changes)\n",
                w, h, firstCopyMs);
    std::printf("  %-28s", "variant");
    for (const char* stage : kStages) std::printf(" %7s", stage);
    std::printf(" %7s %7s\n", "stages", "frame");
    for (const Variant& variant : variants) {
      if (!only.empty() && std::string(variant.name).find(only) == std::string::npos) continue;
      FFInstanceID instance = host->Instantiate(target->Viewport());
      if (!instance) return 1;
      for (auto [index, value] : variant.settings) host->SetParameter(instance, index, value);
      std::vector<double> copies;
      target->Bind();
      copy.Measure(input->Handle(), 10, copies);
      StderrCapture capture;
      double frameMs = 0.0;
      for (int n = 0; n < kWarmupFrames + frames; ++n) {
        if (n % 30 == 0) input->Upload(clip.Render(n, w, h));
        host->SetTime(instance, n / 30.0);
        const double ms = qelbench::Timed([&] { host->ProcessFrame(instance, *target, input.get()); });
        if (n >= kWarmupFrames) frameMs += ms;
      }
      frameMs /= frames;
      target->Bind();
      copy.Measure(input->Handle(), 10, copies);
      const double copyMs = qelbench::Median(copies);
      const auto report = LastReport(capture.Finish());
      host->Deinstantiate(instance);
      std::printf("  %-28s", variant.name);
      if (report.empty()) {
        std::printf(" (no pass timing report: is pass timing built in?)\n");
        continue;
      }
      double total = 0.0;
      for (const char* stage : kStages) {
        const auto found = report.find(stage);
        const double ms = found == report.end() ? 0.0 : found->second;
        total += ms;
        std::printf(" %7.2f", ms / copyMs);
      }
      std::printf(" %7.2f %7.2f  (x copy pass of %.1f ms)\n", total / copyMs, frameMs / copyMs, copyMs);
    }
  }
  return 0;
}
