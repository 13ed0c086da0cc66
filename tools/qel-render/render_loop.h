// The render itself: every frame of the source through every look, written
// as it comes, with a progress line on standard error. Ctrl-C stops it
// between frames; the outputs then hold the frames rendered so far.
#pragma once

#include <vector>

#include "frame_source.h"
#include "looks.h"
#include "plugin_session.h"
#include "render_options.h"
#include "render_outputs.h"
#include "status.h"

namespace qelrender {

struct RenderTotals {
  long rendered = 0;     // frames rendered in every look
  double seconds = 0.0;  // how long that took
};

// Renders, then finishes the outputs (Ctrl-C included). On failure the
// outputs are left as they are, to be aborted.
Status RenderFrames(const Options& options, FrameSource& source, PluginSession& plugin,
                    std::vector<Look>& looks, RenderOutputs& outputs, RenderTotals& totals);

}  // namespace qelrender
