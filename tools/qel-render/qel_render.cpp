// qel-render: the project's main job on a machine without a VJ host. Loads
// the plugin and drives it only through plugMain, as a host does, with the
// built-in demo clip or any video ffmpeg can decode; writes PNG frames or an
// H.264 MP4 per variation and, if asked, a contact sheet. Parameter settings
// are checked against what the plugin publishes before anything is
// rendered; any breach of the context state contract fails the run.
//
// The steps live in their own files: the frames (frame_source), the plugin
// and its GL context (plugin_session), the variations (looks), what is
// written (render_outputs) and the frame loop (render_loop). Each returns a
// Status; main prints its messages.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_source.h"
#include "interrupt.h"
#include "looks.h"
#include "parameter_notes.h"
#include "plugin_session.h"
#include "qelhost/osc_receiver.h"
#include "render_loop.h"
#include "render_options.h"
#include "render_outputs.h"
#include "status.h"

namespace qelrender {
namespace {

class Render {
 public:
  explicit Render(const Options& options) : options_(options), outputs_(options) {}

  Status Run() {
    bool done = false;  // --version and --list end after the plugin is loaded
    Status status = Prepare(done);
    RenderTotals totals;
    if (status.Ok() && !done) status = RenderFrames(options_, source_, plugin_, looks_, outputs_, totals);
    status.Then(Release());
    if (status.Ok() && !done) status.Note(Summary(totals));
    return status;
  }

 private:
  // Everything up to the first frame: whatever can be refused is refused
  // before the plugin renders anything.
  Status Prepare(bool& done) {
    const bool render = !options_.list && !options_.version;
    if (render) {
      if (Status prepared = source_.Prepare(options_); !prepared.Ok()) return prepared;
      if (Status checked = outputs_.Check(); !checked.Ok()) return checked;
    }
    if (Status environment = SetEnvironment(); !environment.Ok()) return environment;
    if (Status opened = plugin_.Open(options_.plugin); !opened.Ok()) return opened;
    if (options_.version || options_.list) {
      done = true;
      if (options_.version) {
        PrintVersion();
      } else {
        PrintParameters();
      }
      return plugin_.Violations();
    }
    // Every setting of every look is checked before the first frame.
    const std::vector<qelhost::ParameterInfo> parameters = plugin_.Host().DescribeParameters();
    if (Status resolved = ResolveLooks(options_, parameters, plugin_.Description().name, looks_);
        !resolved.Ok())
      return resolved;
    if (Status clean = plugin_.Violations(); !clean.Ok()) return clean;
    if (Status created = plugin_.CreateTargets(source_.Width(), source_.Height(), options_.pad);
        !created.Ok())
      return created;
    if (Status made = InstantiateLooks(plugin_, source_.Width(), source_.Height(), looks_); !made.Ok())
      return made;
    if (Status opened =
            outputs_.Open(source_.Width(), source_.Height(), source_.OutputRate(), source_.Expected());
        !opened.Ok())
      return opened;
    return source_.Start();
  }

  // The plugin reads its environment once, when it is loaded.
  Status SetEnvironment() {
    // Offline frames take longer than real time; with the demo clock the
    // plugin's time is the host time we send, so frame n always looks the same.
    if (!options_.wallClock) setenv("FX_DEMO_CLOCK", "1", /*overwrite=*/0);
    // The blob data: to the recorder's port of its own, and to every --osc target.
    std::string oscTargets;
    if (!options_.list) {
      if (Status started = outputs_.StartTracks(oscTargets); !started.Ok()) return started;
      for (const std::string& target : options_.osc) oscTargets += (oscTargets.empty() ? "" : ",") + target;
    }
    if (!oscTargets.empty() && !qelhost::SetOscTargetEnvironment(oscTargets))
      return Status::Failure("cannot set QEL_OSC");
    return {};
  }

  void PrintVersion() {
    const qelhost::PluginDescription& info = plugin_.Description();
    const PluginExtendedInfoStruct* extended = plugin_.Host().ExtendedInfo();
    std::printf("qel-render %s\n%s plugin %u.%u (%s, FFGL %u.%u) %s\n", QEL_RENDER_VERSION, info.name.c_str(),
                extended ? extended->PluginMajorVersion : 0u, extended ? extended->PluginMinorVersion : 0u,
                info.uniqueId.c_str(), info.apiMajor, info.apiMinor, options_.plugin.c_str());
  }

  void PrintParameters() {
    const qelhost::PluginDescription& info = plugin_.Description();
    const std::vector<qelhost::ParameterInfo> parameters = plugin_.Host().DescribeParameters();
    std::printf("%s (%s), %zu parameters:\n%s", info.name.c_str(), info.uniqueId.c_str(), parameters.size(),
                DescribeParametersWithNotes(parameters).c_str());
  }

  // After the render or a failure: a failed render leaves no video that
  // looks complete, and the plugin is let go as a host does.
  Status Release() {
    outputs_.Abort();
    source_.Close();
    Status status;
    if (plugin_.Loaded()) status.Then(ReleaseLooks(plugin_.Host(), looks_)).Then(plugin_.Close());
    return status;
  }

  std::string Summary(const RenderTotals& totals) const {
    const std::string variations =
        looks_.size() > 1 ? " x " + std::to_string(looks_.size()) + " variations" : "";
    char time[96];
    std::snprintf(time, sizeof time, "in %.2f s (%.1f frames per second)", totals.seconds,
                  totals.seconds > 0 ? static_cast<double>(totals.rendered) / totals.seconds : 0.0);
    return std::to_string(totals.rendered) + " frames" + variations + " of " +
           std::to_string(source_.Width()) + "x" + std::to_string(source_.Height()) + " (" +
           source_.Description() + ") " + time;
  }

  const Options& options_;
  // Destroyed from the bottom up, the plugin last.
  PluginSession plugin_;
  FrameSource source_;
  RenderOutputs outputs_;
  std::vector<Look> looks_;
};

}  // namespace
}  // namespace qelrender

int main(int argc, char** argv) {
  using namespace qelrender;
  const ParseResult parsed = ParseOptions(argc, argv, QEL_DEFAULT_PLUGIN_PATH);
  if (parsed.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.options) {
    PrintMessages(stderr, Status::Usage(parsed.error, "(see qel-render --help)\n"));
    return kExitUsage;
  }
  interrupt::Install();
  const Status status = Render(*parsed.options).Run();
  PrintMessages(stderr, status);
  return status.ExitCode();
}
