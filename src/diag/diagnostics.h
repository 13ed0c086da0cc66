// The frame driver's diagnostics: the pass timers, shared by the whole
// process (pass_timers.h), and this instance's performance log
// (perf_log.h). Both stay off unless the user switches them on from outside
// the host.
//
// Owns. The performance log: its window, its ring of GPU timestamp pairs
// and the folder it writes to. The pass timers and the performance-log
// switch are the process's, decided or shared once.
//
// Life cycle. Nothing is made until logging or timing is on; Release (GL
// clean-up) deletes this instance's timestamp queries and the pass timers'
// queries of the current GL context.
//
// Cost per frame while off: one clock read and a comparison; the stage
// marks cost a test each.
#pragma once

#include "diag/pass_timers.h"
#include "diag/perf_log.h"

namespace fxdiag {

class Diagnostics {
 public:
  // Start of the render call (before any pass).
  void FrameStart();
  // Everything from here to the next mark belongs to `stage`.
  void BeginStage(Stage stage);
  // End of the render call: the pass timers' frame and the performance
  // log's line, for a host viewport of width x height at render `scale`.
  void FrameEnd(int viewportWidth, int viewportHeight, float scale);
  void Release();

 private:
  PerfLog perfLog_;
};

}  // namespace fxdiag
