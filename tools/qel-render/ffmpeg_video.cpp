/*
 * Probes, decodes and encodes video by running ffprobe and ffmpeg as child processes and
 * exchanging raw RGBA frames with them through pipes. Building the argument lists and parsing the
 * tools' text are kept in functions that start no process. A reader is opened, read until it
 * reports the end, then finished; a writer is opened, given frames, then finished or aborted. Both
 * hold one frame in raw_, whose size is fixed at opening and must match what the command line
 * announces, because the raw stream has no frame headers. Failures come back as return values with
 * an optional message.
 */
#include "ffmpeg_video.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "pixel_convert.h"

namespace qelrender {
namespace {

constexpr const char* kFfmpeg = "ffmpeg";
constexpr const char* kFfprobe = "ffprobe";

// The whole text must be a number: "12x" or "12 " is refused. Go by the return value, as value may
// have been written even when the result is false.
bool ParseLong(std::string_view text, long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Besides trailing characters this refuses "inf" and "nan", which from_chars accepts as numbers.
bool ParseDouble(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

std::size_t FrameBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// ffmpeg's own messages: errors only, no banner, no statistics line.
void AddQuietFlags(std::vector<std::string>& args) {
  for (const char* flag : {"-hide_banner", "-loglevel", "error", "-nostats"}) args.emplace_back(flag);
}

}  // namespace

// Accepts "30000/1001", "25" and "29.97"; the last becomes 2997/100, so no rounding enters the
// rate. A fraction such as "0/0" parses successfully, which is why callers also ask Valid().
bool ParseRational(std::string_view text, Rational& rate) {
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    long num = 0, den = 0;
    if (!ParseLong(text.substr(0, slash), num) || !ParseLong(text.substr(slash + 1), den)) return false;
    rate = {num, den};
    return true;
  }
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    long num = 0;
    if (!ParseLong(text, num)) return false;
    rate = {num, 1};
    return true;
  }
  // A decimal: digits after the point become the denominator's power of ten.
  const std::string_view whole = text.substr(0, dot), fraction = text.substr(dot + 1);
  // At most six digits, so the denominator stays within 1000000. "30." is refused, while ".5" is
  // accepted as 5/10.
  if (fraction.empty() || fraction.size() > 6) return false;
  long w = 0, f = 0, den = 1;
  if ((!whole.empty() && !ParseLong(whole, w)) || !ParseLong(fraction, f) || w < 0 || f < 0) return false;
  for (std::size_t i = 0; i < fraction.size(); ++i) den *= 10;
  rate = {w * den + f, den};
  return true;
}

// With the explicit protocol, ffmpeg takes a name that contains a colon or starts with a dash as a
// file, not as another protocol or an option.
std::string FileUrl(const std::string& path) { return "file:" + path; }

std::optional<VideoProbe> ParseProbeOutput(std::string_view text, std::string* error) {
  std::map<std::string, std::string, std::less<>> values;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The first value of a key wins: ffprobe lists the chosen stream first.
    values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  // A missing key yields an empty view, which the number parsers refuse, so "absent" and "N/A"
  // take the same path. The views point into values and are valid only while it lives.
  auto get = [&](std::string_view key) -> std::string_view {
    const auto it = values.find(key);
    return it == values.end() ? std::string_view() : std::string_view(it->second);
  };

  VideoProbe probe;
  long width = 0, height = 0;
  if (!ParseLong(get("width"), width) || !ParseLong(get("height"), height) || width <= 0 || height <= 0) {
    if (error) *error = "no video stream";
    return std::nullopt;
  }
  probe.width = static_cast<int>(width);
  probe.height = static_cast<int>(height);
  double rotation = 0.0;
  if (ParseDouble(get("rotation"), rotation)) {
    // ffmpeg turns the picture upright while decoding; a quarter turn swaps the sides.
    const long quarter = std::lround(rotation / 90.0);
    // Compared with 0, not 1, because the remainder keeps the sign: -90 degrees gives -1 and must
    // swap too, while 180 gives 2 and leaves the sides alone.
    if (quarter % 2 != 0) std::swap(probe.width, probe.height);
  }
  // The average rate describes variable-rate files better than r_frame_rate.
  Rational rate;
  Rational base;
  // A rate above 1000, such as 90000/1, is not taken as a frame rate. The base rate is settled
  // first because it is the fallback when the average rate is unusable.
  if (ParseRational(get("r_frame_rate"), base) && base.Valid() && base.Value() <= 1000.0)
    probe.baseRate = base;
  if (ParseRational(get("avg_frame_rate"), rate) && rate.Valid() && rate.Value() <= 1000.0) {
    probe.frameRate = rate;
  } else if (probe.baseRate.Valid()) {
    probe.frameRate = probe.baseRate;
  }
  long frames = 0;
  double duration = 0.0;
  if (ParseLong(get("nb_frames"), frames) && frames > 0) {
    probe.frameEstimate = frames;
  } else if (ParseDouble(get("duration"), duration) && duration > 0.0 && probe.frameRate.Valid()) {
    // Used when the container states no frame count: 10.01 s at 30000/1001 gives 300. A very short
    // clip still counts as one frame.
    probe.frameEstimate = std::max(1L, std::lround(duration * probe.frameRate.Value()));
  }
  return probe;
}

std::optional<VideoProbe> ProbeVideo(const std::string& path, std::string* error) {
  const std::vector<std::string> args = {
      kFfprobe,
      "-v",
      "error",
      "-select_streams",
      "V:0",
      "-show_entries",
      "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames:stream_side_data=rotation:format=duration",
      "-of",
      "default=noprint_wrappers=1",
      FileUrl(path)};
  std::string startError;
  auto process = Subprocess::Start(args, {.input = false, .output = true}, &startError);
  if (!process) {
    if (error) *error = startError;
    return std::nullopt;
  }
  // Read to the end before waiting: a child whose pipe is full blocks, and waiting for it first
  // could then last forever.
  const std::string text = process->ReadAll();
  std::string how;
  if (!process->Wait(&how)) {
    if (error) *error = "ffprobe cannot read it (ffprobe " + how + ")";
    return std::nullopt;
  }
  // A successful exit does not prove there is a picture; the parser still reports a file without a
  // video stream.
  return ParseProbeOutput(text, error);
}

std::vector<std::string> DecoderArguments(const DecodeSettings& s) {
  const std::string w = std::to_string(s.width), h = std::to_string(s.height);
  // Constant rate first, so that frame numbers count frames at that rate;
  // then the skipped start; then fit into the picture with transparent borders.
  std::string filters = s.ownTiming ? "" : "fps=" + s.frameRate.Text() + ",";
  // Trimming keeps the old timestamps, so setpts moves the first remaining frame to zero. At a
  // constant 25 frames per second, a start frame of 100 skips the first 4 seconds.
  if (s.startFrame > 0)
    filters += "trim=start_frame=" + std::to_string(s.startFrame) + ",setpts=PTS-STARTPTS,";
  // The conversion to RGBA must come before the padding, or the borders would have no alpha to be
  // transparent with. A 640x480 input in a 1280x720 picture is scaled to 960x720 and gets 160
  // columns on each side.
  filters += "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,format=rgba,pad=" + w + ":" + h +
             ":(ow-iw)/2:(oh-ih)/2:color=black@0,setsar=1";
  std::vector<std::string> args = {kFfmpeg};
  AddQuietFlags(args);
  // -nostdin: the decoder must not read the terminal (ffmpeg's key commands).
  for (const char* arg : {"-nostdin", "-i"}) args.emplace_back(arg);
  args.push_back(FileUrl(s.path));
  for (const char* arg : {"-map", "0:V:0", "-an", "-sn", "-dn", "-vf"}) args.emplace_back(arg);
  args.push_back(filters);
  // This limit counts frames leaving the filters, so the skipped start does not use it up.
  if (s.maxFrames > 0) {
    args.emplace_back("-frames:v");
    args.push_back(std::to_string(s.maxFrames));
  }
  // Own timing: no frame is dropped or repeated on the way out.
  if (s.ownTiming) {
    for (const char* arg : {"-vsync", "passthrough"}) args.emplace_back(arg);
  }
  for (const char* arg : {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}) args.emplace_back(arg);
  return args;
}

std::vector<std::string> FrameTimeArguments(const std::string& path) {
  // Prints one time per frame without section names. It selects the same stream as the decoder,
  // since NextTime pairs lines with decoded frames purely by their order.
  return {kFfprobe,
          "-v",
          "error",
          "-select_streams",
          "V:0",
          "-show_entries",
          "frame=best_effort_timestamp_time",
          "-of",
          "csv=p=0",
          FileUrl(path)};
}

std::unique_ptr<VideoReader> VideoReader::Open(const DecodeSettings& settings, std::string* error) {
  auto process = Subprocess::Start(DecoderArguments(settings), {.input = false, .output = true}, error);
  if (!process) return nullptr;
  std::unique_ptr<VideoReader> reader(new VideoReader());
  reader->process_ = std::move(process);
  reader->settings_ = settings;
  reader->raw_.resize(FrameBytes(settings.width, settings.height));
  // With its own timing the input is read by two processes side by side, one delivering pixels and
  // one delivering times. The raw frames carry no timestamps, so both are needed and failing to
  // start the second fails the opening.
  if (settings.ownTiming) {
    reader->times_ =
        Subprocess::Start(FrameTimeArguments(settings.path), {.input = false, .output = true}, error);
    if (!reader->times_) return nullptr;
  }
  return reader;
}

// The next frame's time from ffprobe's list: a frame without one, or with
// one that goes back, comes one step after the previous frame.
double VideoReader::NextTime() {
  // Falls back to 30 frames per second when no usable rate is set.
  const double step = settings_.frameRate.Valid() ? 1.0 / settings_.frameRate.Value() : 1.0 / 30.0;
  std::string line;
  for (;;) {
    // timeText_ collects a line across reads and is cut after each line taken from it.
    const std::size_t eol = timeText_.find('\n');
    if (eol != std::string::npos) {
      line = timeText_.substr(0, eol);
      timeText_.erase(0, eol + 1);
      // ffprobe writes a blank line after a frame with side data (the first
      // frame of many H.264 files); it is not a frame. A frame without a
      // time says N/A.
      if (line.find_first_not_of(" \r,") == std::string::npos) continue;
      break;
    }
    // A byte at a time (a few per frame): a larger read would wait for lines
    // that ffprobe has not written yet.
    char byte = 0;
    const long n = times_ ? times_->ReadFull(&byte, 1) : 0;
    // At the end of the list, or after a read failure, what is left counts as the last line. If
    // that is empty the time is unknown, so further frames simply advance by one step.
    if (n <= 0) {
      line = timeText_;
      timeText_.clear();
      break;
    }
    timeText_.push_back(byte);
  }
  while (!line.empty() && (line.back() == ',' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  double time = 0.0;
  const bool known = ParseDouble(line, time);
  // Times are counted from the first line of the list: an input whose times run 1.40, 1.44 reports
  // 0 and 0.04.
  if (read_ == 0) firstTime_ = known ? time : 0.0;
  double seconds = known ? time - firstTime_ : lastTime_ + step;
  // Time never runs backwards: after 0.08 with a step of 0.04, a line that works out to 0.05
  // becomes 0.12. An equal time is kept as it is.
  if (read_ > 0 && seconds < lastTime_) seconds = lastTime_ + step;
  if (read_ == 0) seconds = 0.0;
  lastTime_ = seconds;
  ++read_;
  return seconds;
}

VideoReader::Result VideoReader::Read(qelhost::Image& picture, std::string* error, double* seconds) {
  // Once the end or an error has been met, later calls report the end without touching the pipe
  // again.
  if (ended_) return Result::kEnd;
  const long got = process_->ReadFull(raw_.data(), raw_.size());
  // No bytes at all means the stream stopped on a frame border. Whether ffmpeg stopped because of
  // a failure is learnt only from Finish.
  if (got == 0) {
    ended_ = true;
    return Result::kEnd;
  }
  if (got < 0 || static_cast<std::size_t>(got) != raw_.size()) {
    if (error) *error = "the decoder's output ended in the middle of a frame";
    ended_ = true;
    return Result::kError;
  }
  // The caller's picture is reused from frame to frame and allocated anew only when its size
  // differs. This must precede the conversion, which gets a bare pointer to the pixels.
  if (picture.width != settings_.width || picture.height != settings_.height) {
    picture = qelhost::Image(settings_.width, settings_.height);
  }
  ImportStraightTopDown(raw_.data(), settings_.width, settings_.height, picture.rgba.data());
  double time = 0.0;
  if (settings_.ownTiming) {
    // The times of skipped frames are read past; the time stays the input's.
    if (read_ == 0) {
      // NextTime raises read_, so this loop runs only for the first picture. Reading the skipped
      // lines also fixes the zero point at the input's first frame: starting at frame 100 of a
      // steady 25 per second input, the first time returned is 4.0.
      for (long i = 0; i < settings_.startFrame; ++i) NextTime();
    }
    time = NextTime();
  } else {
    const double rate = settings_.frameRate.Valid() ? settings_.frameRate.Value() : 30.0;
    // The time is computed from the count, not summed up, so rounding does not build up. Starting
    // at frame 50 with rate 25 gives 2.0, then 2.04.
    time = static_cast<double>(settings_.startFrame + read_++) / rate;
  }
  if (seconds) *seconds = time;
  return Result::kFrame;
}

bool VideoReader::Finish(std::string* error) {
  // The list of times may be unread to its end, for instance after a frame limit, so its process
  // is ended without asking for its result.
  if (times_) times_->Terminate();
  // ended_ is set only by a Read that met the end or an error. A caller that wants ffmpeg's
  // verdict on the whole input must therefore read until kEnd first.
  if (!ended_) {
    // Stopped early: the decoder is not needed any more.
    process_->Terminate();
    return true;
  }
  std::string how;
  if (process_->Wait(&how)) return true;
  if (error) *error = "ffmpeg " + how + " while decoding " + settings_.path;
  return false;
}

std::optional<std::string> ChooseH264Encoder(std::string_view list) {
  std::vector<std::string> h264;
  while (!list.empty()) {
    const std::size_t eol = list.find('\n');
    const std::string_view line = list.substr(0, eol);
    list = eol == std::string_view::npos ? std::string_view() : list.substr(eol + 1);
    // " V....D libx264              libx264 H.264 / AVC ... (codec h264)"
    const std::size_t flagsAt = line.find_first_not_of(' ');
    // Only lines whose flags start with V, for video, go on. The legend at the top of the list has
    // such a line too, but it lacks the codec note tested next.
    if (flagsAt == std::string_view::npos || line[flagsAt] != 'V') continue;
    if (line.find("(codec h264)") == std::string_view::npos) continue;
    const std::size_t nameAt = line.find_first_not_of(' ', line.find(' ', flagsAt));
    if (nameAt == std::string_view::npos) continue;
    const std::string name(line.substr(nameAt, line.find(' ', nameAt) - nameAt));
    // The RGB variant, libx264rgb, is left out because the encoder is fed yuv420p.
    if (name.find("rgb") == std::string::npos) h264.push_back(name);
  }
  for (const char* preferred : {"libx264", "libopenh264"}) {
    for (const std::string& name : h264) {
      if (name == preferred) return name;
    }
  }
  // Without a preferred encoder, the first one in ffmpeg's own order is taken.
  if (!h264.empty()) return h264.front();
  return std::nullopt;
}

std::optional<std::string> FindH264Encoder(std::string* error) {
  static std::optional<std::string> chosen;
  static std::string chosenError;
  static bool asked = false;
  // ffmpeg is asked once per program run. A failure is remembered like a success, so later calls
  // return the same message without starting a process.
  if (!asked) {
    asked = true;
    auto process = Subprocess::Start({kFfmpeg, "-hide_banner", "-nostdin", "-encoders"},
                                     {.input = false, .output = true}, &chosenError);
    if (process) {
      const std::string list = process->ReadAll();
      std::string how;
      if (!process->Wait(&how)) {
        chosenError = "ffmpeg -encoders " + how;
      } else {
        chosen = ChooseH264Encoder(list);
        if (!chosen) chosenError = "this ffmpeg has no H.264 encoder";
      }
    }
  }
  if (!chosen && error) *error = chosenError;
  return chosen;
}

std::vector<std::string> EncoderArguments(const EncodeSettings& s) {
  std::vector<std::string> args = {kFfmpeg};
  AddQuietFlags(args);
  // Options before -i describe the input. Raw video says nothing about itself, so format, size and
  // rate must be given here and agree with the frames Write sends.
  for (const char* arg : {"-f", "rawvideo", "-pix_fmt", "rgba", "-s"}) args.emplace_back(arg);
  args.push_back(std::to_string(s.width) + "x" + std::to_string(s.height));
  args.emplace_back("-framerate");
  args.push_back(s.frameRate.Text());
  for (const char* arg : {"-i", "pipe:0", "-an"}) args.emplace_back(arg);
  // 4:2:0 needs even sides: an odd last column or row is padded with black.
  // Tagged BT.709 so that players convert the colours back as we meant them.
  args.emplace_back("-vf");
  // Rounds each side up to an even number, so 641x359 becomes 642x360; the picture stays at the
  // top left.
  args.emplace_back("pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");
  args.emplace_back("-c:v");
  args.push_back(s.encoder);
  if (s.encoder == "libx264") {
    for (const char* arg : {"-preset", "medium", "-crf", "18"}) args.emplace_back(arg);
  } else {
    // Other encoders have no quality scale in common: about 0.15 bit per pixel.
    const double bits = static_cast<double>(s.width) * s.height * std::max(1.0, s.frameRate.Value()) * 0.15;
    args.emplace_back("-b:v");
    args.push_back(std::to_string(std::max(500000L, std::lround(bits))));
  }
  for (const char* arg :
       {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"}) {
    args.emplace_back(arg);
  }
  // faststart moves the index to the front of MP4-type files so that playback can begin before the
  // whole file is loaded; Matroska does not have this option.
  if (s.container != "matroska") {
    for (const char* arg : {"-movflags", "+faststart"}) args.emplace_back(arg);
  }
  args.emplace_back("-f");
  args.push_back(s.container.empty() ? "mp4" : s.container);
  // Overwrites an existing file without asking; standard input carries frames, so no answer could
  // be given there.
  args.emplace_back("-y");
  args.push_back(FileUrl(s.path));
  return args;
}

std::unique_ptr<VideoWriter> VideoWriter::Open(const EncodeSettings& settings, std::string* error) {
  auto process = Subprocess::Start(EncoderArguments(settings), {.input = true, .output = false}, error);
  if (!process) return nullptr;
  std::unique_ptr<VideoWriter> writer(new VideoWriter());
  writer->process_ = std::move(process);
  writer->settings_ = settings;
  writer->raw_.resize(FrameBytes(settings.width, settings.height));
  return writer;
}

bool VideoWriter::Write(const qelhost::Image& picture, std::string* error) {
  // The encoder cuts the stream into frames by byte count alone, so the picture must fit raw_
  // exactly.
  if (picture.width != settings_.width || picture.height != settings_.height) {
    if (error) *error = "frame size does not match the video";
    return false;
  }
  ExportOverBlackTopDown(picture.rgba.data(), picture.width, picture.height, raw_.data());
  return WriteRaw(error);
}

bool VideoWriter::WriteAt(const qelhost::Image& picture, double seconds, std::string* error) {
  const double rate = settings_.frameRate.Valid() ? settings_.frameRate.Value() : 30.0;
  // Turns the time into a frame index at the output rate. A time that is not finite means the next
  // free place.
  const long due = std::isfinite(seconds) ? std::lround(seconds * rate) : written_;
  // Hold the previous picture (still in raw_) until this one is due.
  while (written_ > 0 && written_ < due) {
    if (!WriteRaw(error)) return false;
  }
  return Write(picture, error);
}

bool VideoWriter::WriteRaw(std::string* error) {
  // written_ grows only after a whole frame went through, because WriteAt uses it as the index of
  // the next frame.
  if (process_->WriteAll(raw_.data(), raw_.size())) {
    ++written_;
    return true;
  }
  std::string how;
  // A failed write usually means that ffmpeg has quit; waiting for it supplies the exit reason for
  // the message.
  process_->Wait(&how);
  if (error) *error = "the encoder stopped taking frames for " + settings_.path + " (ffmpeg " + how + ")";
  return false;
}

bool VideoWriter::Finish(std::string* error) {
  std::string how;
  // Frames accepted by Write may still be waiting in the encoder, and an MP4 index is written
  // last, so the file is complete only once this has returned true.
  if (process_->Wait(&how)) return true;
  if (error) *error = "ffmpeg " + how + " while writing " + settings_.path;
  return false;
}

// Ends ffmpeg without letting it complete the file; whatever has been written so far is not
// removed here.
void VideoWriter::Abort() { process_->Terminate(); }

}  // namespace qelrender
