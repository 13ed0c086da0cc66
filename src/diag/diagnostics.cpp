// Pass timing is decided once, when the library is loaded; the performance
// log looks at its switch every few seconds.
#include "diag/diagnostics.h"

#include <cstdio>

#include "diag/pass_timers.h"
#include "diag/query_api.h"
#include "platform/platform.h"
#include "sdk/plugin.h"
#include "sdk/process_wide.h"

namespace {

// Decided once, when the library is loaded.
const bool gPassTimingOn = platform::GetEnv("FX_PASS_TIMES").has_value();
const bool gPassTimingByFinish = [] {
  const std::string mode = platform::GetEnv("FX_PASS_TIMES").value_or("");
  return mode == "finish" || mode == "cpu";
}();

// The pass timers of the process, on the heap: a host may clean its
// instances up after the library's static objects, and each clean-up still
// deletes the queries of its context; the timers go with the last of them.
struct ProcessTimers {
  fxdiag::PassTimers timers{
      gPassTimingOn, fxdiag::GlQueries(), [](const std::string& line) { std::fputs(line.c_str(), stderr); },
      gPassTimingByFinish ? fxdiag::PassTimers::Clock::kFinishAndCpu : fxdiag::PassTimers::Clock::kGpuQueries};
};
bool HoldsNoQueries(const ProcessTimers& process) { return !process.timers.HoldsQueries(); }
constinit ffglex::ProcessWide<ProcessTimers> gPassTimers(HoldsNoQueries);
const ffglex::ProcessWide<ProcessTimers>::EndOfStatics gPassTimersEnd(gPassTimers);

fxdiag::PassTimers& ProcessPassTimers() { return gPassTimers.Get().timers; }

// The performance-log switch and the OS services, for the whole process;
// constant-initialised, so ready before any instance exists.
constinit fxdiag::PerfSwitch gPerfSwitch;
constinit fxdiag::SystemPerfServices gSystemServices;

const char* PluginNameField() {
  const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
  return info ? info->GetInfo()->PluginName : nullptr;
}

}  // namespace

namespace fxdiag {

void Diagnostics::FrameStart() { perfLog_.FrameStart(gPerfSwitch, gSystemServices, GlQueries()); }

void Diagnostics::BeginStage(Stage stage) {
  if (gPassTimingOn) ProcessPassTimers().BeginStage(stage);
}

void Diagnostics::FrameEnd(int viewportWidth, int viewportHeight, float scale) {
  if (gPassTimingOn) ProcessPassTimers().EndFrame();
  if (!perfLog_.Active()) return;
  perfLog_.FrameEnd(gSystemServices, GlQueries(), PluginNameField(), viewportWidth, viewportHeight, scale);
}

void Diagnostics::Release() {
  perfLog_.ReleaseQueries(GlQueries());
  if (ProcessTimers* process = gPassTimers.Find()) {
    process->timers.ReleaseContextQueries();
    gPassTimers.FreeIfUnused();
  }
}

}  // namespace fxdiag
