// Video in and out through the real ffmpeg tools (skipped when they are not
// installed): orientation and premultiplication on the way in, the way out
// and back, frame selection, and failures reported as failures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ffmpeg_video.h"
#include "qelhost/png_writer.h"
#include "render_test_support.h"

namespace qelrender {
namespace {

using testing::ScratchDir;

// Mean of one channel over rows [y0, y1) of a bottom-up picture.
double MeanChannel(const qelhost::Image& image, int y0, int y1, int channel) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < image.width; ++x) sum += image.Pixel(x, y)[channel];
  }
  return sum / (static_cast<double>(y1 - y0) * image.width);
}

std::vector<qelhost::Image> ReadAll(const DecodeSettings& settings, std::string* error) {
  std::vector<qelhost::Image> frames;
  auto reader = VideoReader::Open(settings, error);
  if (!reader) return frames;
  qelhost::Image picture;
  while (reader->Read(picture, error) == VideoReader::Result::kFrame) frames.push_back(picture);
  if (!reader->Finish(error)) frames.clear();
  return frames;
}

TEST(FfmpegIo, ReadsAStraightAlphaImageUprightAndPremultiplied) {
  QEL_REQUIRE_FFMPEG();
  ScratchDir dir;
  // A 4 x 2 picture (bottom-up, premultiplied): the top row is half-transparent
  // orange, the bottom row opaque blue with one fully transparent pixel.
  qelhost::Image picture(4, 2);
  for (int x = 0; x < 4; ++x) {
    std::uint8_t* top = picture.Pixel(x, 1);
    top[0] = 100, top[1] = 50, top[2] = 0, top[3] = 128;
    std::uint8_t* bottom = picture.Pixel(x, 0);
    bottom[0] = 0, bottom[1] = 0, bottom[2] = x == 3 ? 0 : 255, bottom[3] = x == 3 ? 0 : 255;
  }
  const std::string path = dir / "still.png";
  std::string error;
  ASSERT_TRUE(qelhost::WritePng(path, picture, qelhost::PngAlpha::kStraight, &error)) << error;

  const auto probe = ProbeVideo(path, &error);
  ASSERT_TRUE(probe) << error;
  EXPECT_EQ(probe->width, 4);
  EXPECT_EQ(probe->height, 2);

  const auto frames = ReadAll({path, 4, 2, {25, 1}}, &error);
  ASSERT_EQ(frames.size(), 1u) << error;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(frames[0].Pixel(x, y)[c], picture.Pixel(x, y)[c], 1) << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(FfmpegIo, Mp4RoundTripKeepsOrientationCountAndRate) {
  QEL_REQUIRE_FFMPEG();
  std::string error;
  const auto encoder = FindH264Encoder(&error);
  ASSERT_TRUE(encoder) << error;
  ScratchDir dir;
  const std::string path = dir / "round trip.mp4";
  // Six frames, top half red and bottom half blue; the grey of a marker
  // column encodes the frame number.
  auto writer = VideoWriter::Open({path, 64, 32, {30, 1}, *encoder}, &error);
  ASSERT_TRUE(writer) << error;
  for (int n = 0; n < 6; ++n) {
    qelhost::Image frame(64, 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 64; ++x) {
        std::uint8_t* p = frame.Pixel(x, y);
        const bool top = y >= 16;
        p[0] = top ? 200 : 0;
        p[1] = x < 8 ? static_cast<std::uint8_t>(40 + 30 * n) : 0;
        p[2] = top ? 0 : 200;
        p[3] = 255;
      }
    }
    ASSERT_TRUE(writer->Write(frame, &error)) << error;
  }
  ASSERT_TRUE(writer->Finish(&error)) << error;

  const auto probe = ProbeVideo(path, &error);
  ASSERT_TRUE(probe) << error;
  EXPECT_EQ(probe->width, 64);
  EXPECT_EQ(probe->height, 32);
  EXPECT_EQ(probe->frameRate.Value(), 30.0);
  EXPECT_EQ(probe->frameEstimate, 6);

  const auto frames = ReadAll({path, 64, 32, probe->frameRate}, &error);
  ASSERT_EQ(frames.size(), 6u) << error;
  const qelhost::Image& f = frames[2];
  EXPECT_GT(MeanChannel(f, 20, 30, 0), 170);  // top rows red
  EXPECT_LT(MeanChannel(f, 20, 30, 2), 30);
  EXPECT_GT(MeanChannel(f, 2, 12, 2), 170);  // bottom rows blue
  EXPECT_LT(MeanChannel(f, 2, 12, 0), 30);

  // Skipping two frames and taking three gives frames 2, 3 and 4.
  const auto middle = ReadAll({path, 64, 32, probe->frameRate, /*startFrame=*/2, /*maxFrames=*/3}, &error);
  ASSERT_EQ(middle.size(), 3u) << error;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(middle[static_cast<std::size_t>(i)].Pixel(2, 8)[1], 40 + 30 * (i + 2), 8)
        << "frame " << i + 2;
  }

  // At the file's own times, every frame once: 0, 1/30, 2/30, ... (the
  // blank line ffprobe writes after the first frame's side data is no frame).
  {
    auto reader = VideoReader::Open({path, 64, 32, probe->frameRate, 0, -1, /*ownTiming=*/true}, &error);
    ASSERT_TRUE(reader) << error;
    qelhost::Image picture;
    double seconds = -1.0;
    int n = 0;
    for (; reader->Read(picture, &error, &seconds) == VideoReader::Result::kFrame; ++n)
      EXPECT_NEAR(seconds, n / 30.0, 1e-6) << "frame " << n;
    EXPECT_EQ(n, 6);
    EXPECT_TRUE(reader->Finish(&error)) << error;
  }

  // Fitted into another shape: aspect kept, transparent borders above and below.
  const auto fitted = ReadAll({path, 32, 32, probe->frameRate, 0, 1}, &error);
  ASSERT_EQ(fitted.size(), 1u) << error;
  EXPECT_EQ(fitted[0].Pixel(16, 0)[3], 0);
  EXPECT_EQ(fitted[0].Pixel(16, 31)[3], 0);
  EXPECT_EQ(fitted[0].Pixel(16, 16)[3], 255);
}

TEST(FfmpegIo, OddSizesAreEncoded) {
  QEL_REQUIRE_FFMPEG();
  std::string error;
  ScratchDir dir;
  const std::string path = dir / "odd.mp4";
  auto writer =
      VideoWriter::Open({path, 33, 17, {24, 1}, FindH264Encoder(&error).value_or("libx264")}, &error);
  ASSERT_TRUE(writer) << error;
  const qelhost::Image frame(33, 17);
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(writer->Write(frame, &error)) << error;
  ASSERT_TRUE(writer->Finish(&error)) << error;
  const auto probe = ProbeVideo(path, &error);
  ASSERT_TRUE(probe) << error;
  EXPECT_EQ(probe->frameEstimate, 3);
}

TEST(FfmpegIo, FailuresAreReported) {
  QEL_REQUIRE_FFMPEG();
  std::string error;
  ScratchDir dir;
  // The encoder cannot create its file: writing or finishing must say so.
  auto writer = VideoWriter::Open({dir / "missing/folder/x.mp4", 64, 32, {30, 1}, "libx264"}, &error);
  ASSERT_TRUE(writer) << error;
  const qelhost::Image frame(64, 32);
  bool ok = true;
  for (int n = 0; n < 50 && ok; ++n) ok = writer->Write(frame, &error);
  if (ok) ok = writer->Finish(&error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;

  // Not a video.
  const std::string text = dir / "notes.mp4";
  std::ofstream(text) << "not a video\n";
  EXPECT_FALSE(ProbeVideo(text, &error));
  EXPECT_FALSE(ProbeVideo(dir / "absent.mp4", &error));
}

TEST(Subprocess, MissingProgramIsAnErrorNotAChild) {
  std::string error;
  EXPECT_FALSE(Subprocess::Start({"qel-no-such-program-here"}, {}, &error));
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
}

}  // namespace
}  // namespace qelrender
