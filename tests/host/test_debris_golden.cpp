// Debris pictures against stored captures: the built-in clip through plugMain
// with the performer scope, a few materials, the first frames in which
// pieces are born, fly and composite. Any change to the debris passes must
// keep these bytes. The captures are PNGs holding the premultiplied RGBA
// bytes exactly as read back (not straight alpha), bottom row first.
//
// The overlay's grain follows the effect clock, so the pictures are only
// reproducible with the clock on the host's time: the test runs in its own
// ctest entry with FX_DEMO_CLOCK set and is skipped without it. With
// QEL_GOLDEN_UPDATE set as well it rewrites the captures instead.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

#if !defined(_WIN32)
#include <png.h>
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

// All frames stacked bottom-up into one picture.
bool WriteStrip(const std::string& path, const std::vector<qelhost::Image>& frames) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, file);
    const int height = kHeight * static_cast<int>(frames.size());
    png_set_IHDR(png, info, kWidth, static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const auto& frame : frames)
      for (int y = 0; y < kHeight; ++y) png_write_row(png, frame.Pixel(0, y));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  std::fclose(file);
  return ok;
}

bool ReadStrip(const std::string& path, std::vector<qelhost::Image>* frames) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, file);
    png_read_info(png, info);
    const int count = static_cast<int>(png_get_image_height(png, info)) / kHeight;
    ok = png_get_image_width(png, info) == kWidth && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA &&
         png_get_bit_depth(png, info) == 8 && count * kHeight == static_cast<int>(png_get_image_height(png, info));
    if (ok) {
      frames->assign(static_cast<std::size_t>(count), qelhost::Image(kWidth, kHeight));
      for (auto& frame : *frames)
        for (int y = 0; y < kHeight; ++y) png_read_row(png, frame.Pixel(0, y), nullptr);
    }
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  std::fclose(file);
  return ok;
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
  const bool update = std::getenv("QEL_GOLDEN_UPDATE") != nullptr;
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.file);
    // A new instance per case: every case starts from dead pieces and a zero debris clock.
    FFInstanceID instance = MakeInstance(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    const auto frames = Render(instance, c);
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    const std::string path = std::string(QEL_DEBRIS_GOLDEN_DIR) + "/" + c.file + ".png";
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
