// How soon the effect draws after a host loads it, and how smooth the frames
// after that are: the built plugin loaded, initialised, its parameters
// listed, instantiated at 1280 x 720 and given frames of the keyed clip with
// the default settings, as a host does when the effect is dropped on a layer
// during a show. Every case runs in a fresh process of its own (this program
// started again), so that nothing a process keeps (the GL entry points, the
// driver's caches in memory, the plugin's linked programs and binaries) is
// carried over:
//
//   cold                the driver's shader cache off (MESA_SHADER_CACHE_DISABLE)
//                       and an empty documents folder: a machine that never
//                       ran the effect;
//   program cache warm  the plugin's program cache filled by an earlier run,
//                       the driver's own disk cache on but empty;
//   both caches warm    the driver's cache filled as well (for comparison).
//
// Printed per case: milliseconds from loading the library to the first
// frame finished (glFinish), then over the frames of the next --seconds
// seconds (5) the median frame and the longest as a multiple of it. Then,
// in the cold case once --settle frames (60) have passed, live switches: the
// longest of the 4 frames after each switch as a multiple of the median of
// the 4 before it.
//
//   bench_first_frame [--size WxH] [--seconds S] [--settle N] [--plugin PATH]
//   bench_first_frame --child CASE ...   (one case; used by the above)
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_pass.h"
#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/plugin_host.h"

namespace {

struct Options {
  int width = 1280, height = 720;
  double seconds = 5.0;
  int settle = 60;
  std::string plugin = QEL_PLUGIN_PATH;
};

struct Switch {
  const char* label;
  std::vector<std::pair<const char*, float>> settings;
};
const std::vector<Switch>& Switches() {
  static const std::vector<Switch> switches = {{"Studio_3D 0.6", {{"Studio_3D", 0.6f}}},
                                               {"Scope Person", {{"Scope", 1.0f}}},
                                               {"Render_Scale 50%", {{"Render_Scale", 3.0f}}},
                                               {"Blob_Source Foreground", {{"Blob_Source", 3.0f}}},
                                               {"Material Fragment", {{"Material", 2.0f}, {"Debris", 0.6f}}},
                                               {"Material Water", {{"Material", 5.0f}}}};
  return switches;
}

// One case in this process, its figures printed as lines of "name value".
bool Measure(const Options& o, bool switches) {
  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "bench_first_frame: no GL context: %s\n", error.c_str());
    return false;
  }
  auto target = qelhost::HostFramebuffer::Create(o.width, o.height);
  auto input = qelhost::InputTexture::Create(o.width, o.height);
  if (!target || !input) return false;
  const qelhost::DemoClip clip(qelhost::ClipVariant::kKeyed);
  input->Upload(clip.Render(0, o.width, o.height));
  target->Bind();
  glFinish();

  const double loading = qelbench::NowMs();
  auto host = qelhost::PluginHost::Load(o.plugin, &error);
  if (!host || host->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "bench_first_frame: %s\n", error.c_str());
    return false;
  }
  host->SetContractChecking(false);                    // the check reads GL state: not the host's cost
  const auto parameters = host->DescribeParameters();  // a host lists them when it loads a plugin
  FFInstanceID instance = host->Instantiate(target->Viewport());
  if (!instance) return false;
  const double instantiated = qelbench::NowMs() - loading;
  host->SetTime(instance, 0.0);
  if (host->ProcessFrame(instance, *target, input.get()) != ffgl::kSuccess) return false;
  glFinish();
  const double first = qelbench::NowMs();

  long n = 1;
  auto frame = [&] {
    input->Upload(clip.Render(n, o.width, o.height));
    host->SetTime(instance, static_cast<double>(n++) / qelhost::DemoClip::kFramesPerSecond);
    return qelbench::Timed([&] { host->ProcessFrame(instance, *target, input.get()); });
  };
  std::vector<double> early;
  while (qelbench::NowMs() - first < o.seconds * 1000.0) early.push_back(frame());
  const auto longest = std::max_element(early.begin(), early.end());
  std::printf("instantiated %.3f\nfirst %.3f\nmedian %.3f\nlongest %.3f\nlongest_at %d\nframes %zu\n",
              instantiated, first - loading, qelbench::Median(early), longest == early.end() ? 0.0 : *longest,
              static_cast<int>(longest - early.begin()) + 1, early.size());

  if (switches) {
    while (n <= o.settle) frame();
    const auto set = [&](const char* name, float value) {
      for (const qelhost::ParameterInfo& p : parameters)
        if (p.name == name) host->SetParameter(instance, p.index, value);
    };
    for (std::size_t s = 0; s < Switches().size(); ++s) {
      std::vector<double> before, after;
      for (int k = 0; k < 4; ++k) before.push_back(frame());
      for (const auto& [name, value] : Switches()[s].settings) set(name, value);
      for (int k = 0; k < 4; ++k) after.push_back(frame());
      std::printf("switch%zu %.3f\nbefore%zu %.3f\n", s, *std::max_element(after.begin(), after.end()), s,
                  qelbench::Median(before));
    }
  }
  host->Deinstantiate(instance);
  return true;
}

// The value of "name value" among a child's lines, or -1.
double Figure(const std::string& out, const std::string& name) {
  const std::size_t at = out.find("\n" + name + " ");
  return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + name.size() + 2);
}

// Runs this program again for one case with the environment it needs and
// returns what it printed.
bool RunCase(const char* self, const char* name, const Options& o, const std::vector<std::string>& env,
             std::string* out) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    for (const std::string& assignment : env) putenv(const_cast<char*>(assignment.c_str()));
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    const std::string seconds = std::to_string(o.seconds), settle = std::to_string(o.settle);
    execl(self, self, "--child", name, "--size", size.c_str(), "--seconds", seconds.c_str(), "--settle",
          settle.c_str(), "--plugin", o.plugin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  *out = "\n";
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    out->append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && Figure(*out, "first") >= 0;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* child) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* value = argv[i + 1];
    if (!std::strcmp(argv[i], "--size")) {
      if (std::sscanf(value, "%dx%d", &o->width, &o->height) != 2 || o->width < 16 || o->height < 16)
        return false;
    } else if (!std::strcmp(argv[i], "--seconds")) {
      o->seconds = std::atof(value);
    } else if (!std::strcmp(argv[i], "--settle")) {
      o->settle = std::atoi(value);
    } else if (!std::strcmp(argv[i], "--plugin")) {
      o->plugin = value;
    } else if (!std::strcmp(argv[i], "--child")) {
      *child = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string child;
  if (!ParseOptions(argc, argv, &o, &child)) {
    std::fprintf(stderr,
                 "usage: bench_first_frame [--size WxH] [--seconds S] [--settle N] [--plugin PATH]\n");
    return 2;
  }
  if (!child.empty()) return Measure(o, child == "cold") ? 0 : 1;

  // Documents folders (the plugin keeps its program cache under them) and
  // driver caches of this run, all fresh.
  namespace fs = std::filesystem;
  std::error_code ignored;
  char pattern[] = "/tmp/qel-first-frame-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  for (const char* folder : {"documents-cold", "documents", "driver-priming", "driver"})
    fs::create_directories(root / folder, ignored);
  const auto in = [&](const char* folder) { return (root / folder).string(); };
  const std::string off = "MESA_SHADER_CACHE_DISABLE=true", on = "MESA_SHADER_CACHE_DISABLE=false";
  struct Case {
    const char* name;
    const char* label;  // null: not printed
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"cold", "cold (no caches)", {off, "XDG_DOCUMENTS_DIR=" + in("documents-cold")}},
      // Fills the program cache; its driver cache is thrown away.
      {"priming",
       nullptr,
       {on, "MESA_SHADER_CACHE_DIR=" + in("driver-priming"), "XDG_DOCUMENTS_DIR=" + in("documents")}},
      {"warm",
       "program cache warm",
       {on, "MESA_SHADER_CACHE_DIR=" + in("driver"), "XDG_DOCUMENTS_DIR=" + in("documents")}},
      // The driver cache the case before filled.
      {"both",
       "both caches warm",
       {on, "MESA_SHADER_CACHE_DIR=" + in("driver"), "XDG_DOCUMENTS_DIR=" + in("documents")}},
  };
  std::printf("%dx%d, keyed clip, default settings; early frames: the %.1f s after the first\n", o.width,
              o.height, o.seconds);
  std::printf("%-20s %14s %12s %14s %9s %7s\n", "case", "to 1st frame", "median", "longest early", "x median",
              "frames");
  int status = 0;
  std::string cold;
  for (const Case& c : cases) {
    std::string out;
    if (!RunCase(argv[0], c.name, o, c.env, &out)) {
      std::printf("%-20s failed\n", c.name);
      status = 1;
      continue;
    }
    if (std::string(c.name) == "cold") cold = out;
    if (!c.label) continue;
    const double median = Figure(out, "median"), longest = Figure(out, "longest");
    std::printf(
        "%-20s %11.0f ms %9.1f ms %11.1f ms %9.2f %7.0f   (instance made %.0f ms after loading; "
        "longest: frame %.0f)\n",
        c.label, Figure(out, "first"), median, longest, median > 0 ? longest / median : 0.0,
        Figure(out, "frames"), Figure(out, "instantiated"), Figure(out, "longest_at"));
    std::fflush(stdout);
  }
  if (!cold.empty()) {
    std::printf(
        "\nlive switches (cold case, after %d frames): longest of 4 frames after, x the median of 4 before\n",
        o.settle);
    for (std::size_t s = 0; s < Switches().size(); ++s) {
      const double after = Figure(cold, "switch" + std::to_string(s)),
                   before = Figure(cold, "before" + std::to_string(s));
      std::printf("  %-24s %8.1f ms %6.2f x  (%.1f ms before)\n", Switches()[s].label, after,
                  before > 0 ? after / before : 0.0, before);
    }
  }
  fs::remove_all(root, ignored);
  return status;
}
