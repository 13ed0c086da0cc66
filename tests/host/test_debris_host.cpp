// Debris as a host sees it: the built library, driven through plugMain with
// the built-in performer clip, sheds pieces in every material, always hands
// back a valid premultiplied picture and leaves the context as it found it
// after every frame (the fixture checks the contract after each call).
#include <algorithm>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 54;
constexpr int kFrames = 4;  // pieces show from the third frame, once the analysis has warmed up

class DebrisHostTest : public PluginHostTest {
 protected:

  // The clip's first frames through a new instance with these settings.
  std::vector<qelhost::Image> Render(const std::vector<std::pair<std::string, float>>& settings) {
    std::vector<qelhost::Image> frames;
    FFInstanceID instance = MakeInstance(kWidth, kHeight);
    EXPECT_NE(instance, nullptr);
    if (!instance) return frames;
    auto input = qelhost::InputTexture::Create(kWidth, kHeight);
    EXPECT_TRUE(input);
    if (!input) return frames;
    for (const auto& [name, value] : settings)
      EXPECT_EQ(host_->SetParameter(instance, ParameterIndex(name), value), ffgl::kSuccess);
    const qelhost::DemoClip clip;
    for (int n = 0; n < kFrames; ++n) {
      EXPECT_TRUE(input->Upload(clip.Render(n, kWidth, kHeight)));
      host_->SetTime(instance, n / qelhost::DemoClip::kFramesPerSecond);
      EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess) << "frame " << n;
      frames.push_back(framebuffer_->ReadPixels());
    }
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
    return frames;
  }
};

bool ValidPremultiplied(const qelhost::Image& image) {
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    if (std::max({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]}) > image.rgba[i + 3]) return false;
  return true;
}

TEST_F(DebrisHostTest, EveryMaterialShedsPiecesOffTheMovingPerformer) {
  // An instance that stays alive keeps the linked programs in the shared
  // cache, so the instances below do not compile them again.
  FFInstanceID keeper = MakeInstance(kWidth, kHeight);
  ASSERT_NE(keeper, nullptr);
  auto keeperInput = qelhost::InputTexture::Create(kWidth, kHeight);
  ASSERT_TRUE(keeperInput);
  host_->SetParameter(keeper, ParameterIndex("Material"), 2);
  ASSERT_EQ(host_->ProcessFrame(keeper, *framebuffer_, keeperInput.get()), ffgl::kSuccess);

  // The outline is the performer's only on the "Person" scope.
  const auto plain = Render({{"Scope", 1}, {"Material", 0}, {"Debris", 1}});
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kFrames));
  const char* names[] = {"Auto",     "Fragment", "Solid",  "Leaf Paper", "Water",  "Viscous",
                         "Gas Fire", "Light",    "Sparks", "Sand Dust",  "Digital"};
  for (int option = 1; option <= 11; ++option) {
    SCOPED_TRACE(names[option - 1]);
    const auto frames = Render({{"Scope", 1}, {"Material", static_cast<float>(option)}, {"Debris", 1}});
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    // Before the analysis has warmed up nothing is born: the picture is the effect's.
    EXPECT_EQ(frames[0].rgba, plain[0].rgba);
    int changed = 0;
    for (int n = 0; n < kFrames; ++n) {
      EXPECT_TRUE(ValidPremultiplied(frames[static_cast<std::size_t>(n)])) << "frame " << n;
      changed += frames[static_cast<std::size_t>(n)].rgba != plain[static_cast<std::size_t>(n)].rgba ? 1 : 0;
    }
    EXPECT_GT(changed, 0) << "no piece showed";
  }
  EXPECT_EQ(host_->Deinstantiate(keeper), ffgl::kSuccess);
}

}  // namespace
