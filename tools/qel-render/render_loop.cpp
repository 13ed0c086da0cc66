/*
 * Takes frames from the source one at a time, uploads each to the plugin's input, runs it through
 * every look and hands the pixels read back to the outputs. RenderFrames owns the progress line
 * and lends it to the outputs while the inner function runs the loop. A failure inside the loop
 * returns before the outputs are finished, leaving them for the caller to abort; an interrupt
 * still finishes them.
 */
#include "render_loop.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

#include "interrupt.h"
#include "progress_bar.h"

namespace qelrender {
namespace {

Status RenderWithProgress(const Options& options, FrameSource& source, PluginSession& plugin,
                          std::vector<Look>& looks, RenderOutputs& outputs, ProgressBar& progress,
                          RenderTotals& totals) {
  qelhost::PluginHost& host = plugin.Host();
  qelhost::Image picture(source.Width(), source.Height());
  const auto started = std::chrono::steady_clock::now();
  double firstSeconds = 0.0;
  bool interrupted = false;
  // A failure ends the render with the progress line cleared.
  auto fail = [&progress](Status status) {
    progress.Clear();
    return status;
  };

  // Negative Frames() is an unknown length; the loop then ends when Read sets ended.
  for (long offset = 0; source.Frames() < 0 || offset < source.Frames(); ++offset) {
    // Ctrl-C: stop between frames; the outputs are closed with what there is.
    if (interrupt::Requested()) {
      interrupted = true;
      break;
    }
    const long n = options.start + offset;
    double seconds = 0.0;
    bool ended = false;
    if (Status read = source.Read(n, picture, seconds, ended); !read.Ok()) return fail(read);
    if (ended) break;
    plugin.Input().Upload(picture);
    if (Status written = outputs.WriteInput(n, picture); !written.Ok()) return fail(written);
    // Output times count from the first frame read: if that one is at 10.0 s, a frame at 10.5 s is
    // written at 0.5, while the plugin still gets 10.5.
    if (offset == 0) firstSeconds = seconds;
    const double beats = seconds * options.bpm / 60.0;
    for (std::size_t l = 0; l < looks.size(); ++l) {
      const Look& look = looks[l];
      host.SetTime(look.instance, seconds);
      // The bar position assumes four beats to a bar: at 120 bpm, 3 s is 6 beats or 1.5 bars, sent
      // as 0.5.
      host.SetBeatInfo(look.instance, options.bpm, static_cast<float>(std::fmod(beats / 4.0, 1.0)));
      if (host.ProcessFrame(look.instance, plugin.Target(), &plugin.Input()) != ffgl::kSuccess)
        return fail(Status::Failure("the plugin failed to process frame " + std::to_string(n)));
      if (!host.ContractViolations().empty())
        return fail(Status::Failure("stopped at frame " + std::to_string(n)));
      const qelhost::Image frame = plugin.Target().ReadPixels();
      if (Status written = outputs.WriteLook(l, offset, n, frame, seconds - firstSeconds); !written.Ok())
        return fail(written);
    }
    // Counted only once each look has written the frame.
    totals.rendered = offset + 1;
    progress.Update(totals.rendered);
  }
  progress.Clear();
  totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Finish is called even after an interrupt, but its error is then ignored so that the frames
  // rendered so far are kept.
  if (Status finished = source.Finish(); !finished.Ok() && !interrupted) return finished;
  if (interrupted) return outputs.Finish(true, totals.rendered, source.Width(), source.Height());
  if (totals.rendered == 0) {
    return Status::Usage("--input " + options.input + " has no frames from frame " +
                         std::to_string(options.start) + " on");
  }
  if (source.Frames() > 0 && totals.rendered < source.Frames()) {
    PrintNow("the input ended after " + std::to_string(totals.rendered) + " of " +
             std::to_string(source.Frames()) + " frames");
  }
  return outputs.Finish(false, totals.rendered, source.Width(), source.Height());
}

}  // namespace

Status RenderFrames(const Options& options, FrameSource& source, PluginSession& plugin,
                    std::vector<Look>& looks, RenderOutputs& outputs, RenderTotals& totals) {
  // Into a log (not a terminal) a line every few seconds, unless --no-progress.
  ProgressBar progress(stderr, options.progress, ::isatty(STDERR_FILENO), source.Expected());
  outputs.AttachProgress(&progress, ::isatty(STDOUT_FILENO));
  const Status status = RenderWithProgress(options, source, plugin, looks, outputs, progress, totals);
  // progress is local and outputs outlives this call, so the pointer must be taken back before
  // returning.
  outputs.AttachProgress(nullptr, false);
  return status;
}

}  // namespace qelrender
