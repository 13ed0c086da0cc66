// qel-shader-dump: makes the plugin write every GLSL source it hands to the
// driver, by rendering through all the routes its parameters open.
//
//   qel-shader-dump [--plugin PATH] FOLDER
//
// The plugin writes the sources itself (FX_SHADER_DUMP, set here before the
// library is loaded) at the one place where it compiles them, so what lands in
// FOLDER is exactly what a driver receives. The routes are not listed here:
// they are read from the parameter list the plugin publishes. From two bases,
// the defaults and Scope "Person" (where the stabiliser and debris come
// alive), each parameter is moved alone to every option, both boolean states
// and both ends of its range, and a fresh instance renders two or three
// frames of the built-in clip at 64 x 16. A parameter or option added later
// is swept without a change here. One instance stays alive throughout, so that
// programs are linked once and later routes are quick; it renders first for
// kSettleFrames frames, in which the plugin compiles, one a frame, the
// programs its first frame did not need (those of no route here too, such
// as the inertia low-pass of outputs above 4 million pixels).
//
// Exit status 0 when every instance was created and every frame rendered.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qelhost/demo_clip.h"
#include "qelhost/gl_context.h"
#include "qelhost/host_framebuffer.h"
#include "qelhost/input_texture.h"
#include "qelhost/param_settings.h"
#include "qelhost/plugin_host.h"

namespace {

// A wide, low picture keeps the analysis field (480 wide, the output's
// aspect) at 120 rows, which is most of the work of a frame.
constexpr int kWidth = 64;
constexpr int kHeight = 16;
// Frames after which an instance has compiled every program (about one a
// frame, with the debris's off-screen draws; see the plugin's program
// schedule), with room to spare.
constexpr int kSettleFrames = 150;

using Settings = std::vector<std::pair<FFUInt32, float>>;

struct Route {
  std::string name;
  Settings settings;
  int frames;
};

// Every single-parameter move away from `base`, named for the report.
void AddSweep(const std::vector<qelhost::ParameterInfo>& params, const std::string& baseName, const Settings& base,
              int frames, std::vector<Route>& routes) {
  routes.push_back({baseName, base, frames});
  for (const auto& p : params) {
    std::vector<std::pair<std::string, float>> values;
    if (!p.options.empty()) {
      for (const auto& option : p.options) values.emplace_back(option.name, option.value);
    } else if (p.type == ffgl::kTypeBoolean || p.type == ffgl::kTypeEvent) {
      values = {{"off", 0.f}, {"on", 1.f}};
    } else if (p.type == ffgl::kTypeStandard || p.type == ffgl::kTypeInteger) {
      values = {{"min", p.min}, {"max", p.max}};
    }
    // The value the base already has renders the base again.
    float baseValue = p.defaultValue;
    for (const auto& s : base)
      if (s.first == p.index) baseValue = s.second;
    for (const auto& [label, value] : values) {
      if (value == baseValue) continue;
      Settings settings = base;
      settings.emplace_back(p.index, value);
      routes.push_back({baseName + ", " + p.name + "=" + label, std::move(settings), frames});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = QEL_DEFAULT_PLUGIN_PATH;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      folder = arg;
    } else {
      std::fprintf(stderr, "usage: qel-shader-dump [--plugin PATH] FOLDER\n");
      return 2;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: qel-shader-dump [--plugin PATH] FOLDER\n");
    return 2;
  }
  setenv("FX_SHADER_DUMP", folder.c_str(), 1);

  std::string error;
  auto context = qelhost::GlContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "qel-shader-dump: no GL context: %s\n", error.c_str());
    return 1;
  }
  auto host = qelhost::PluginHost::Load(pluginPath, &error);
  if (!host || host->Initialise() != ffgl::kSuccess) {
    std::fprintf(stderr, "qel-shader-dump: cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
    return 1;
  }
  auto framebuffer = qelhost::HostFramebuffer::Create(kWidth, kHeight, &error);
  auto input = qelhost::InputTexture::Create(kWidth, kHeight, 0, 0, &error);
  if (!framebuffer || !input) {
    std::fprintf(stderr, "qel-shader-dump: %s\n", error.c_str());
    return 1;
  }
  framebuffer->Bind();

  const auto params = host->DescribeParameters();
  Settings person;
  if (const auto scope = qelhost::ResolveSetting(params, "Scope=Person", nullptr))
    person.emplace_back(scope->index, scope->value);
  std::vector<Route> routes;
  // Two frames open every route; on the person a third lets debris pieces be born.
  AddSweep(params, "defaults", {}, 2, routes);
  if (!person.empty()) AddSweep(params, "Scope=Person", person, 3, routes);

  FFInstanceID keeper = host->Instantiate(framebuffer->Viewport());
  const qelhost::DemoClip clip;
  int failures = keeper ? 0 : 1;
  for (int n = 0; keeper && n < kSettleFrames; ++n) {
    input->Upload(clip.Render(n, kWidth, kHeight));
    host->SetTime(keeper, n / qelhost::DemoClip::kFramesPerSecond);
    if (host->ProcessFrame(keeper, *framebuffer, input.get()) != ffgl::kSuccess) ++failures;
  }
  for (const Route& route : routes) {
    FFInstanceID instance = host->Instantiate(framebuffer->Viewport());
    if (!instance) {
      std::fprintf(stderr, "qel-shader-dump: %s: instantiate failed\n", route.name.c_str());
      ++failures;
      continue;
    }
    for (const auto& [index, value] : route.settings) host->SetParameter(instance, index, value);
    for (int n = 0; n < route.frames; ++n) {
      input->Upload(clip.Render(n, kWidth, kHeight));
      host->SetTime(instance, n / qelhost::DemoClip::kFramesPerSecond);
      if (host->ProcessFrame(instance, *framebuffer, input.get()) != ffgl::kSuccess) {
        std::fprintf(stderr, "qel-shader-dump: %s: frame %d failed\n", route.name.c_str(), n);
        ++failures;
      }
    }
    host->Deinstantiate(instance);
  }
  if (keeper) host->Deinstantiate(keeper);
  if (!host->ContractViolations().empty())
    std::fprintf(stderr, "qel-shader-dump: context contract:\n%s\n", host->ViolationReport().c_str());
  std::printf("qel-shader-dump: %zu routes, %d failures, sources in %s\n", routes.size(), failures,
              folder.c_str());
  return failures == 0 ? 0 : 1;
}
