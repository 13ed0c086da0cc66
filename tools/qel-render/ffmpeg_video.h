// Video in and out through the ffmpeg command-line tools, as raw RGBA over
// pipes: ffprobe tells the size and rate of an input, an ffmpeg decoder
// writes its frames to our pipe, an ffmpeg encoder reads ours and writes an
// H.264 MP4. Every tool is started from an argument vector (Subprocess) and
// every user path is passed as "file:PATH", so that a name beginning with
// '-' or looking like a protocol ("pipe:", "http:") is still just a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelhost/image.h"
#include "subprocess.h"

namespace qelrender {

// A frame rate as ffmpeg writes it ("30000/1001", "25/1", "25").
struct Rational {
  long num = 0;
  long den = 1;
  bool Valid() const { return num > 0 && den > 0; }
  double Value() const { return Valid() ? static_cast<double>(num) / static_cast<double>(den) : 0.0; }
  std::string Text() const { return std::to_string(num) + "/" + std::to_string(den); }
};
// Accepts "N", "N/D" and decimals ("29.97" -> 2997/100). False on anything else.
bool ParseRational(std::string_view text, Rational& rate);

// The path as an ffmpeg URL that always means this file.
std::string FileUrl(const std::string& path);

struct VideoProbe {
  int width = 0;  // as ffmpeg decodes it: rotation metadata already applied
  int height = 0;
  Rational frameRate;       // invalid when the input does not say
  Rational baseRate;        // r_frame_rate: the finest rate the timestamps need; may be invalid
  long frameEstimate = -1;  // frame count from the container, or duration x rate; -1 unknown
};

// Parses the key=value lines of the ffprobe call that ProbeVideo makes.
std::optional<VideoProbe> ParseProbeOutput(std::string_view text, std::string* error);
// Asks ffprobe about the first video stream of `path` (cover pictures aside).
std::optional<VideoProbe> ProbeVideo(const std::string& path, std::string* error);

struct DecodeSettings {
  std::string path;
  int width = 0;        // every frame is fitted into width x height (aspect kept,
  int height = 0;       // transparent borders)
  Rational frameRate;   // constant rate: frames are resampled to it; own timing:
                        // the step assumed where a frame has no timestamp
  long startFrame = 0;  // frames before this one are skipped
  long maxFrames = -1;  // -1: up to the end of the input
  // true: every frame of the input exactly once, at its own presentation time
  // (read by a second, ffprobe, pass over the file in step with the decoder).
  bool ownTiming = false;
};
std::vector<std::string> DecoderArguments(const DecodeSettings& settings);
// The ffprobe call that lists the presentation time of every frame.
std::vector<std::string> FrameTimeArguments(const std::string& path);

class VideoReader {
 public:
  static std::unique_ptr<VideoReader> Open(const DecodeSettings& settings, std::string* error);

  enum class Result { kFrame, kEnd, kError };
  // The next frame as a host picture (premultiplied, rows bottom-up) of the
  // settings' size; kEnd after the last one. *seconds: its presentation time
  // from the input's first frame (own timing), or frame number / rate.
  Result Read(qelhost::Image& picture, std::string* error, double* seconds = nullptr);
  // Stops the decoder; true when it ended cleanly after delivering all frames.
  bool Finish(std::string* error);

 private:
  VideoReader() = default;
  double NextTime();

  std::unique_ptr<Subprocess> process_;
  std::unique_ptr<Subprocess> times_;  // own timing: ffprobe's frame times
  std::string timeText_;               // unread part of its output
  DecodeSettings settings_;
  std::vector<std::uint8_t> raw_;
  bool ended_ = false;
  long read_ = 0;           // frames read from the input, skipped ones included
  double firstTime_ = 0.0;  // presentation time of the input's first frame
  double lastTime_ = -1.0;
};

// The H.264 encoder to use, from the text of `ffmpeg -encoders`: libx264 when
// present, else libopenh264, else the first other H.264 encoder listed (RGB
// variants excluded: few players show them). Nullopt when there is none.
std::optional<std::string> ChooseH264Encoder(std::string_view encoderList);
// Runs `ffmpeg -encoders` once per process and chooses.
std::optional<std::string> FindH264Encoder(std::string* error);

struct EncodeSettings {
  std::string path;
  int width = 0;
  int height = 0;
  Rational frameRate;  // the time grid of the video
  std::string encoder = "libx264";
  std::string container = "mp4";  // ffmpeg's name: mp4, mov or matroska
};
std::vector<std::string> EncoderArguments(const EncodeSettings& settings);

class VideoWriter {
 public:
  static std::unique_ptr<VideoWriter> Open(const EncodeSettings& settings, std::string* error);

  // Appends a host picture (premultiplied, bottom-up; drawn over black).
  bool Write(const qelhost::Image& picture, std::string* error);
  // Appends a picture shown from `seconds` (from the video's start): the
  // previous picture is held (repeated on the frame grid) until then. A
  // picture is never dropped, even when it comes sooner than the grid allows.
  bool WriteAt(const qelhost::Image& picture, double seconds, std::string* error);
  // Frames written so far, repeats included.
  long FramesWritten() const { return written_; }
  // Ends the input and waits for the file to be finished.
  bool Finish(std::string* error);
  // Stops the encoder without waiting for it to finish the file.
  void Abort();

 private:
  VideoWriter() = default;
  bool WriteRaw(std::string* error);

  std::unique_ptr<Subprocess> process_;
  EncodeSettings settings_;
  std::vector<std::uint8_t> raw_;
  long written_ = 0;
};

}  // namespace qelrender
