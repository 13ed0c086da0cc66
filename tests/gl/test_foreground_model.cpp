// The foreground model on the software renderer: the field's codes for what
// moves and what stands still, and what a frame of input that is not a
// number does to it.
#include <cmath>
#include <limits>

#include "pass_fixture.h"
#include "pipeline/foreground.h"

namespace {

using passtest::Image;

class ForegroundModelGL : public passtest::PassTest {
 protected:
  void TearDown() override {
    model_.Release();
    PassTest::TearDown();
  }

  // One frame of `input`; returns the field.
  Image Frame(GLuint input) {
    fxpipe::ForegroundModel::Frame frame;
    frame.input = input;
    frame.dt = 0.04f;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_TRUE(model_.Run(*quad_, kWidth, kHeight, frame));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return Read(model_.Field());
  }

  static constexpr int kWidth = 32, kHeight = 18;
  fxpipe::ForegroundModel model_;
};

TEST_F(ForegroundModelGL, TheFieldHoldsTheCodesForMovingStillAndBackground) {
  const Image grey(kWidth, kHeight, {0.5f, 0.5f, 0.5f, 1.0f});
  // A white 6 x 6 square at column x0 over the grey.
  const auto square = [&](int x0) {
    Image picture = grey;
    for (int y = 6; y < 12; ++y)
      for (int x = x0; x < x0 + 6; ++x) picture.At(x, y) = {1.0f, 1.0f, 1.0f, 1.0f};
    return TargetWith(picture, nullptr, GL_RGBA32F).GetTexture();
  };
  // The close samples between texels, so a code may come back a hair off;
  // readers go by the bounds between the codes.
  const auto nearCodes = [](const Image& field) {
    for (const auto& t : field.texels) {
      const float r = t[0];
      if (std::fabs(r - fxpipe::kBackground) > 0.01f && std::fabs(r - fxpipe::kForegroundStill) > 0.01f &&
          std::fabs(r - fxpipe::kForegroundMoving) > 0.01f)
        return false;
    }
    return true;
  };
  // Past the model's first seconds, where still foreground would go at once.
  const GLuint background = TargetWith(grey, nullptr, GL_RGBA32F).GetTexture();
  for (int n = 0; n < 80; ++n) Frame(background);
  // Moving three texels a frame: every texel of it changed lately.
  Image field;
  for (int n = 0; n < 5; ++n) {
    field = Frame(square(2 + 3 * n));
    EXPECT_TRUE(nearCodes(field)) << "moving, frame " << n;
  }
  EXPECT_GT(field.At(17, 9)[0], fxpipe::kMovingAbove);
  EXPECT_LT(field.At(0, 0)[0], fxpipe::kForegroundAbove);
  // Standing still for 0.6 s: still foreground, not yet taken into the background.
  const GLuint stopped = square(14);
  for (int n = 0; n < 15; ++n) field = Frame(stopped);
  EXPECT_TRUE(nearCodes(field));
  EXPECT_NEAR(field.At(17, 9)[0], fxpipe::kForegroundStill, 0.01f);
  EXPECT_GT(field.At(17, 9)[0], fxpipe::kForegroundAbove);
  EXPECT_LT(field.At(0, 0)[0], fxpipe::kForegroundAbove);
}

TEST_F(ForegroundModelGL, InputThatIsNotANumberLeavesTheModelAsItWas) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Image grey(kWidth, kHeight, {0.5f, 0.5f, 0.5f, 1.0f});
  Image broken = grey;
  for (int y = 4; y < 12; ++y)
    for (int x = 8; x < 20; ++x) broken.At(x, y) = {x % 2 ? nan : inf, 0.5f, -inf, 1.0f};
  const GLuint clean = TargetWith(grey, nullptr, GL_RGBA32F).GetTexture();
  const GLuint poisoned = TargetWith(broken, nullptr, GL_RGBA32F).GetTexture();

  const auto foreground = [](const Image& field) {
    int count = 0;
    for (const auto& t : field.texels) {
      EXPECT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]) && std::isfinite(t[3]));
      count += t[0] > 0.5f ? 1 : 0;
    }
    return count;
  };
  for (int n = 0; n < 10; ++n) Frame(clean);
  for (int n = 0; n < 5; ++n) EXPECT_EQ(foreground(Frame(poisoned)), 0) << "frame " << n << " not a number";
  // The same grey again: nothing is foreground, for good.
  for (int n = 0; n < 10; ++n) EXPECT_EQ(foreground(Frame(clean)), 0) << "frame " << n << " after";
}

}  // namespace
