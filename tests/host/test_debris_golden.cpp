// Debris pictures against stored captures: the built-in clip through plugMain
// with the performer scope, a few materials, the first frames in which
// pieces are born, fly and composite. Any change to the debris passes must
// keep these bytes. The captures are PNGs holding the premultiplied RGBA
// bytes exactly as read back (not straight alpha), bottom row first.
//
// The overlay's grain follows the effect clock, so the pictures are only
// reproducible with the clock on the host's time: the test runs in its own
// ctest entry with FX_DEMO_CLOCK set and is skipped without it. With
// QEL_GOLDEN_UPDATE=1 as well it rewrites the captures instead.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

#if !defined(_WIN32)
#include "qelhost/png_raw.h"
#endif

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr int kFrames = 8;

struct GoldenCase {
  const char* file;
  float scope;     // 0 Full Frame, 1 Person
  float material;  // option index: 2 Fragment, 5 Water, 8 Light, 11 Digital
};

// Full Frame: no outline to break off, so the picture is the effect's.
constexpr GoldenCase kCases[] = {
    {"fragment", 1, 2}, {"water", 1, 5}, {"light", 1, 8}, {"digital", 1, 11}, {"fragment_full_frame", 0, 2}};

#if !defined(_WIN32)

// All frames stacked into one picture, each frame's bottom row first: row
// y of frame n is row n * kHeight + y of the file, counted from the top.
// (The raw PNG storage keeps a picture's rows bottom-up, so the strip in
// memory holds the file's rows in reverse.)
bool WriteStrip(const std::string& path, const std::vector<qelhost::Image>& frames) {
  const int height = kHeight * static_cast<int>(frames.size());
  qelhost::Image strip(kWidth, height);
  for (std::size_t n = 0; n < frames.size(); ++n)
    for (int y = 0; y < kHeight; ++y)
      std::copy_n(frames[n].Pixel(0, y), kWidth * 4,
                  strip.Pixel(0, height - 1 - (static_cast<int>(n) * kHeight + y)));
  return qelhost::WriteRawPng(path, strip, nullptr);
}

bool ReadStrip(const std::string& path, std::vector<qelhost::Image>* frames) {
  const auto strip = qelhost::ReadRawPng(path, nullptr);
  if (!strip || strip->width != kWidth || strip->height % kHeight != 0) return false;
  frames->assign(static_cast<std::size_t>(strip->height / kHeight), qelhost::Image(kWidth, kHeight));
  for (std::size_t n = 0; n < frames->size(); ++n)
    for (int y = 0; y < kHeight; ++y)
      std::copy_n(strip->Pixel(0, strip->height - 1 - (static_cast<int>(n) * kHeight + y)), kWidth * 4,
                  (*frames)[n].Pixel(0, y));
  return true;
}

#endif

class DebrisGoldenTest : public PluginHostTest {
 protected:

  std::vector<qelhost::Image> Render(FFInstanceID instance, const GoldenCase& c) {
    std::vector<qelhost::Image> frames;
    auto input = qelhost::InputTexture::Create(kWidth, kHeight);
    EXPECT_TRUE(input);
    if (!input) return frames;
    EXPECT_EQ(host_->SetParameter(instance, ParameterIndex("Scope"), c.scope), ffgl::kSuccess);
    EXPECT_EQ(host_->SetParameter(instance, ParameterIndex("Material"), c.material), ffgl::kSuccess);
    EXPECT_EQ(host_->SetParameter(instance, ParameterIndex("Debris"), 1.0f), ffgl::kSuccess);
    const qelhost::DemoClip clip;
    for (int n = 0; n < kFrames; ++n) {
      EXPECT_TRUE(input->Upload(clip.Render(n + 20, kWidth, kHeight)));  // the performer is moving there
      host_->SetTime(instance, n / qelhost::DemoClip::kFramesPerSecond);
      EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess) << "frame " << n;
      frames.push_back(framebuffer_->ReadPixels());
    }
    return frames;
  }
};

TEST_F(DebrisGoldenTest, DebrisPicturesMatchTheCaptures) {
#if defined(_WIN32)
  GTEST_SKIP() << "the captures are read with libpng, which this build has not";
#else
  if (!std::getenv("FX_DEMO_CLOCK")) GTEST_SKIP() << "needs FX_DEMO_CLOCK (its own ctest entry sets it)";
  const bool update = Updating();
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.file);
    // A new instance per case: every case starts from dead pieces and a zero debris clock.
    FFInstanceID instance = MakeInstance(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    const auto frames = Render(instance, c);
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    const std::string path = std::string(QEL_GOLDEN_DIR) + "/debris/" + c.file + ".png";
    if (update) {
      EXPECT_TRUE(WriteStrip(path, frames)) << path;
      continue;
    }
    std::vector<qelhost::Image> golden;
    ASSERT_TRUE(ReadStrip(path, &golden)) << path;
    ASSERT_EQ(golden.size(), frames.size());
    for (int n = 0; n < kFrames; ++n) {
      const auto& got = frames[static_cast<std::size_t>(n)].rgba;
      const auto& want = golden[static_cast<std::size_t>(n)].rgba;
      int differing = 0, largest = 0;
      for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
          ++differing;
          largest = std::max(largest, std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i])));
        }
      EXPECT_EQ(differing, 0) << "frame " << n << ": " << differing << " values differ, by up to " << largest;
    }
  }
#endif
}

}  // namespace
