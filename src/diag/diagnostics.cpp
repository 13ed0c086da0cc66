// The frame driver's diagnostic calls: pass timing, shared by the whole
// process, and the performance log of each instance (see pass_timers.h and
// perf_log.h). Both stay off unless the user switches them on from outside
// the host; off, a frame pays one clock read and a comparison.
#include <cstdio>

#include "diag/pass_timers.h"
#include "diag/perf_log.h"
#include "diag/query_api.h"
#include "host/fx_base.h"
#include "platform/platform.h"
#include "sdk/plugin.h"

namespace {

// Decided once, when the library is loaded.
const bool gPassTimingOn = platform::GetEnv("FX_PASS_TIMES").has_value();
const bool gPassTimingByFinish = platform::GetEnv("FX_PASS_TIMES").value_or("") == "finish";

fxdiag::PassTimers& ProcessPassTimers() {
  static fxdiag::PassTimers timers(
      gPassTimingOn, fxdiag::GlQueries(), [](const std::string& line) { std::fputs(line.c_str(), stderr); },
      gPassTimingByFinish ? fxdiag::PassTimers::Clock::kFinishAndCpu : fxdiag::PassTimers::Clock::kGpuQueries);
  return timers;
}

// The performance-log switch and the OS services, for the whole process;
// constant-initialised, so ready before any instance exists.
constinit fxdiag::PerfSwitch gPerfSwitch;
constinit fxdiag::SystemPerfServices gSystemServices;

const char* PluginNameField() {
  const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
  return info ? info->GetInfo()->PluginName : nullptr;
}

}  // namespace

void FXBase::PerfLogFrameStart() { perfLog_.FrameStart(gPerfSwitch, gSystemServices, fxdiag::GlQueries()); }

void FXBase::BeginPassTimer(int stage) {
  if (gPassTimingOn) ProcessPassTimers().BeginStage(stage);
}

void FXBase::EndPassTimers() {
  if (gPassTimingOn) ProcessPassTimers().EndFrame();
}

void FXBase::PerfLogFrameEnd(int viewportWidth, int viewportHeight, float scale) {
  if (!perfLog_.Active()) return;
  perfLog_.FrameEnd(gSystemServices, fxdiag::GlQueries(), PluginNameField(), viewportWidth, viewportHeight,
                    scale);
}

void FXBase::ReleaseDiagnostics() {
  perfLog_.ReleaseQueries(fxdiag::GlQueries());
  if (gPassTimingOn) ProcessPassTimers().ReleaseContextQueries();
}
