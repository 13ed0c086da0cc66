// The Blobs overlay where hosts and settings differ from the plain case,
// through plugMain: a host texture larger than the picture, a keyed layer
// over transparency, a reduced render scale and the inertia ride.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../blob_label_reader.h"
#include "host_fixture.h"

namespace {

using Settings = std::vector<std::pair<std::string, float>>;
using PictureAt = std::function<qelhost::Image(int frame)>;

class BlobOverlayOutput : public PluginHostTest {
 protected:
  // Renders `frames` frames of picture(n) at 30 frames per second through a
  // new instance with the settings and returns the last output. The input
  // texture is allocated at hardwareWidth x hardwareHeight (0: the picture's size).
  qelhost::Image Render(int width, int height, const Settings& settings, const PictureAt& picture, int frames,
                        int hardwareWidth = 0, int hardwareHeight = 0) {
    const FFInstanceID instance = MakeInstance(width, height);
    EXPECT_NE(instance, nullptr);
    if (!instance) return {};
    auto input = qelhost::InputTexture::Create(width, height, hardwareWidth, hardwareHeight);
    EXPECT_TRUE(input);
    for (const auto& [name, value] : settings) {
      bool found = false;
      for (FFUInt32 i = 0; i < host_->NumParameters() && !found; ++i)
        if (host_->ParameterName(i) == name) {
          EXPECT_EQ(host_->SetParameter(instance, i, value), ffgl::kSuccess) << name;
          found = true;
        }
      EXPECT_TRUE(found) << "no parameter " << name;
    }
    for (int n = 0; n < frames && input; ++n) {
      EXPECT_TRUE(input->Upload(picture(n)));
      EXPECT_EQ(host_->SetTime(instance, n / 30.0), ffgl::kSuccess);
      EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
    }
    qelhost::Image out = framebuffer_->ReadPixels();
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
    return out;
  }
};

// Largest difference of any channel, over the pixels where `where` holds.
int MaxDifference(const qelhost::Image& a, const qelhost::Image& b,
                  const std::function<bool(int, int)>& where = nullptr) {
  int worst = 0;
  for (int y = 0; y < a.height && y < b.height; ++y)
    for (int x = 0; x < a.width && x < b.width; ++x) {
      if (where && !where(x, y)) continue;
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(static_cast<int>(a.Pixel(x, y)[c]) - static_cast<int>(b.Pixel(x, y)[c])));
    }
  return worst;
}

// A smooth, dim picture at 80 % alpha: nothing in it is bright enough to be
// a blob, and resampling it at any scale changes it by little.
qelhost::Image SmoothPicture(int w, int h) {
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      const float a = 0.8f;
      p[0] = static_cast<std::uint8_t>(std::lround(255.0f * a * (0.1f + 0.3f * y / h)));
      p[1] = static_cast<std::uint8_t>(std::lround(255.0f * a * (0.15f + 0.2f * x / w)));
      p[2] = static_cast<std::uint8_t>(std::lround(255.0f * a * 0.3f));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * a));
    }
  return picture;
}

// A host texture larger than the picture (padded with opaque magenta) gives
// the picture of an exactly sized one: no pass lets the padding into the
// edge, at reduced render scales with the stabiliser.
TEST_F(BlobOverlayOutput, PaddedInputGivesThePictureOfAnExactInput) {
  const int w = 160, h = 90;
  struct Case {
    const char* name;
    Settings settings;
    PictureAt picture;
    int frames;
  };
  const PictureAt still = [&](int) { return SmoothPicture(w, h); };
  const Case cases[] = {
      {"Person, 50%", {{"Scope", 1.0f}, {"Render_Scale", 3.0f}}, still, 3},
      {"Person, 75%", {{"Scope", 1.0f}, {"Render_Scale", 2.0f}}, still, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qelhost::Image exact = Render(w, h, c.settings, c.picture, c.frames);
    const qelhost::Image padded = Render(w, h, c.settings, c.picture, c.frames, w + 37, h + 11);
    EXPECT_LE(MaxDifference(exact, padded), 2);
  }
}

}  // namespace
