/*
 * Formats render progress as text and shows it on a stream, either as one line redrawn in place or
 * as separate log lines. Update checks the clock on each call and mostly returns without printing,
 * so it can be called for every frame. shown_ and shownLength_ remember what stands on the current
 * line, which the next Update pads over and Clear wipes.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cmath>

namespace qelrender {
namespace {

constexpr std::chrono::milliseconds kFirstDraw{500};
constexpr std::chrono::milliseconds kRedraw{200};
constexpr std::chrono::seconds kLogEvery{5};

}  // namespace

std::string FormatDuration(double seconds) {
  // Fractions are cut off, so 3725.9 gives 1:02:05; negative, infinite and nan input gives 0:00.
  const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char text[32];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
  }
  return text;
}

std::string FormatProgress(long done, long total, double elapsedSeconds, int barWidth) {
  const double fps = elapsedSeconds > 0 && done > 0 ? static_cast<double>(done) / elapsedSeconds : 0.0;
  char fpsText[32];
  if (fps > 0) {
    std::snprintf(fpsText, sizeof fpsText, "%.1f fps", fps);
  } else {
    std::snprintf(fpsText, sizeof fpsText, "- fps");
  }
  if (total <= 0) {
    return std::to_string(done) + " frames  " + fpsText + "  " + FormatDuration(elapsedSeconds) + " elapsed";
  }
  // Clamped only after the rate was taken from the real count, and needed to keep the bar's two
  // parts from going negative. For 50 of 200 frames after 10 s and a width of 20: 5 fps, 5 marks
  // filled, 150 / 5 = 0:30 left.
  done = std::clamp(done, 0L, total);
  const double fraction = static_cast<double>(done) / static_cast<double>(total);
  const int filled = static_cast<int>(fraction * barWidth);
  const std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(barWidth - filled), '-') + "]";
  const std::string left = fps > 0 ? FormatDuration(static_cast<double>(total - done) / fps) : "-:--";
  char text[160];
  std::snprintf(text, sizeof text, "%s  %ld/%ld frames  %3d%%  %s  %s left", bar.c_str(), done, total,
                static_cast<int>(fraction * 100.0), fpsText, left.c_str());
  return text;
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, bool inPlace, long total)
    : stream_(stream),
      enabled_(enabled),
      inPlace_(inPlace),
      total_(total),
      started_(Clock::now()),
      lastDrawn_(started_) {}

void ProgressBar::Update(long done) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - started_ < kFirstDraw) return;
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  if (!inPlace_) {
    // lastDrawn_ begins at the start time, so the first log line comes after five seconds.
    if (now - lastDrawn_ < kLogEvery) return;
    std::fprintf(stream_, "%s\n", FormatProgress(done, total_, elapsed).c_str());
    std::fflush(stream_);
    lastDrawn_ = now;
    return;
  }
  // With nothing on the line, as after Clear, the bar is drawn at once instead of waiting out the
  // interval.
  if (shown_ && now - lastDrawn_ < kRedraw) return;
  std::string line = FormatProgress(done, total_, elapsed);
  // Pad over the remains of a longer previous line.
  const std::size_t length = line.size();
  if (length < shownLength_) line.append(shownLength_ - length, ' ');
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
  shown_ = true;
  // The length without padding is enough, since the spaces have already covered the older text.
  shownLength_ = length;
  lastDrawn_ = now;
}

void ProgressBar::Clear() {
  // Log lines never set shown_, so they are left alone.
  if (!shown_) return;
  std::fprintf(stream_, "\r%s\r", std::string(shownLength_, ' ').c_str());
  std::fflush(stream_);
  shown_ = false;
  shownLength_ = 0;
}

}  // namespace qelrender
