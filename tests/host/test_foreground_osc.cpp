// The "Foreground" blob source on the walking-figures clip, and the blob
// data the plugin sends over OSC, received on a loopback socket of the test.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "host_fixture.h"
#include "qelhost/demo_clip.h"
#include "qelhost/osc_receiver.h"

namespace {

class ForegroundOscHost : public PluginHostTest {
 protected:
  static constexpr int kWidth = 160, kHeight = 90;

  void SetUp() override {
    PluginHostTest::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    receiver_ = qelhost::OscBlobReceiver::Open(&error);
    ASSERT_TRUE(receiver_) << error;
    input_ = qelhost::InputTexture::Create(kWidth, kHeight);
    ASSERT_TRUE(input_);
  }
  void TearDown() override {
    qelhost::SetOscTargetEnvironment("");
    PluginHostTest::TearDown();
  }

  // An instance that sends to `target` (read on its first frame).
  void Start(const std::string& target) {
    ASSERT_TRUE(qelhost::SetOscTargetEnvironment(target));
    instance_ = MakeInstance(kWidth, kHeight);
    ASSERT_NE(instance_, nullptr);
  }

  void Set(const std::string& name, float value) {
    ASSERT_EQ(host_->SetParameter(instance_, ParameterIndex(name), value), ffgl::kSuccess) << name;
  }

  // One frame of the picture at host time `seconds`; the output.
  qelhost::Image Frame(const qelhost::Image& picture, double seconds) {
    EXPECT_TRUE(input_->Upload(picture));
    EXPECT_EQ(host_->SetTime(instance_, seconds), ffgl::kSuccess);
    EXPECT_EQ(host_->ProcessFrame(instance_, *framebuffer_, input_.get()), ffgl::kSuccess);
    return framebuffer_->ReadPixels();
  }

  std::unique_ptr<qelhost::OscBlobReceiver> receiver_;
  std::unique_ptr<qelhost::InputTexture> input_;
  FFInstanceID instance_ = nullptr;
};

// Distance from a point (picture coordinates, origin top left) to a figure's box.
double DistanceToFigure(const qelhost::ClipFigure& f, double x, double y) {
  const double top = 1.0 - f.maxV, bottom = 1.0 - f.minV;
  const double dx = std::max({f.minU - x, 0.0, x - f.maxU});
  const double dy = std::max({top - y, 0.0, y - bottom});
  return std::hypot(dx, dy);
}

// The walking clip at 15 frames per second (every second clip frame) for
// 5.4 s: the three figures are found as one track each, nothing else is
// tracked on the textured, noisy, drifting street, and the figure that stands
// still for a second keeps its id. The bundles agree with the clip.
TEST_F(ForegroundOscHost, ForegroundTracksEachWalkerOnceAndKeepsTheOneWhoStops) {
  Start(receiver_->Target());
  Set("Blob_Source", 3.0f);
  const qelhost::DemoClip clip(qelhost::ClipVariant::kWalkers);
  std::map<int, qelhost::ClipTruth> truths;  // by plugin frame number
  for (int n = 0; n < 82; ++n) {
    const long clipFrame = 2L * n;
    truths[n] = clip.Describe(clipFrame, kWidth, kHeight);
    Frame(clip.Render(clipFrame, kWidth, kHeight), clipFrame / qelhost::DemoClip::kFramesPerSecond);
  }
  const std::vector<qelhost::OscFrame> frames = receiver_->Drain();
  EXPECT_EQ(receiver_->Malformed(), 0);
  ASSERT_GT(frames.size(), 40u);

  std::set<int> ids;
  std::string births;  // where each id was born, for the failure message
  int greenBefore = -1, greenAfter = -1;
  for (const qelhost::OscFrame& frame : frames) {
    EXPECT_EQ(frame.count, static_cast<int>(frame.blobs.size()));
    EXPECT_NEAR(frame.time, 2.0 * frame.frame / qelhost::DemoClip::kFramesPerSecond, 1e-6);
    // The boxes describe an earlier input frame, and the latency says how long ago.
    EXPECT_GE(frame.frame - frame.inputFrame, 1);
    EXPECT_LE(frame.frame - frame.inputFrame, 2);
    EXPECT_NEAR(frame.latencyMs,
                2000.0 * (frame.frame - frame.inputFrame) / qelhost::DemoClip::kFramesPerSecond, 0.01);
    const qelhost::ClipTruth& truth = truths[frame.inputFrame];
    for (const qelhost::OscBlobRow& blob : frame.blobs) {
      if (ids.insert(blob.id).second)
        births += " id " + std::to_string(blob.id) + " frame " + std::to_string(frame.frame) + " at " +
                  std::to_string(blob.x) + "," + std::to_string(blob.y) + ";";
      EXPECT_TRUE(blob.x >= 0 && blob.x <= 1 && blob.y >= 0 && blob.y <= 1 && blob.alpha > 0 &&
                  blob.alpha <= 1);
      // Every track sits on a figure of the input frame it describes.
      double nearest = 1e9;
      for (const qelhost::ClipFigure& figure : truth.figures)
        if (figure.onScreen) nearest = std::min(nearest, DistanceToFigure(figure, blob.x, blob.y));
      EXPECT_LT(nearest, 0.06) << "frame " << frame.frame << " blob " << blob.id << " at " << blob.x << ","
                               << blob.y << " is on no figure";
      // The green figure, in front, stands still from 1.9 s to 2.9 s.
      const qelhost::ClipFigure& green = truth.figures[0];
      if (DistanceToFigure(green, blob.x, blob.y) < 0.02 && blob.y > 1.0 - green.maxV) {
        if (frame.frame == 24) greenBefore = blob.id;  // 1.6 s, walking
        if (frame.frame == 50) greenAfter = blob.id;   // 3.33 s, walking again
      }
    }
  }
  EXPECT_GE(ids.size(), 3u);
  EXPECT_LE(ids.size(), 3u + 2u) << "id births on the clip:" << births;
  EXPECT_NE(greenBefore, -1);
  EXPECT_EQ(greenAfter, greenBefore) << "the figure that stopped for a second was given a new id";
  std::printf("[ measured ] Foreground on the walking clip: %zu id births for 3 figures\n", ids.size());
}

// Foreground chosen again after another source: the people of its last use
// are not shown again for a moment; and with a host clock that stands
// still, tracks still age (their time carries on with the real time).
TEST_F(ForegroundOscHost, ForegroundChosenAgainStartsEmptyAndAFrozenClockStillAges) {
  Start(receiver_->Target());
  const qelhost::DemoClip clip(qelhost::ClipVariant::kWalkers);
  const auto play = [&](int from, int count, bool frozen) {
    for (int n = from; n < from + count; ++n) {
      const long clipFrame = 2L * n;
      Frame(clip.Render(clipFrame, kWidth, kHeight),
            frozen ? 1.0 : clipFrame / qelhost::DemoClip::kFramesPerSecond);
    }
  };
  Set("Blob_Source", 3.0f);
  play(0, 30, false);
  Set("Blob_Source", 0.0f);
  play(30, 3, false);
  Set("Blob_Source", 3.0f);
  play(33, 4, false);
  std::set<int> before;
  for (const qelhost::OscFrame& frame : receiver_->Drain()) {
    for (const qelhost::OscBlobRow& blob : frame.blobs) {
      if (frame.frame < 30) before.insert(blob.id);
      if (frame.frame >= 33) {
        EXPECT_EQ(before.count(blob.id), 0u)
            << "frame " << frame.frame << " shows person " << blob.id << " again";
      }
    }
  }
  ASSERT_FALSE(before.empty());

  // Movement blobs under a host time that stands still.
  Set("Blob_Source", 0.0f);
  play(40, 12, true);
  float oldest = 0.0f;
  for (const qelhost::OscFrame& frame : receiver_->Drain())
    for (const qelhost::OscBlobRow& blob : frame.blobs) oldest = std::max(oldest, blob.age);
  EXPECT_GT(oldest, 0.05f) << "ages froze with the host clock";
}

// The same bundles to a port where nobody listens: every frame succeeds and
// the picture is the one drawn without OSC.
TEST_F(ForegroundOscHost, NobodyListeningCostsTheFrameNothing) {
  int freePort = 0;
  {
    std::string error;
    auto other = qelhost::OscBlobReceiver::Open(&error);
    ASSERT_TRUE(other) << error;
    freePort = other->Port();
  }
  const qelhost::Image disk = Disk(kWidth, kHeight, 70.0f, 40.0f, 12.0f);
  Start("127.0.0.1:" + std::to_string(freePort));
  qelhost::Image sending;
  for (int n = 0; n < 6; ++n) sending = Frame(disk, n / 30.0);
  ASSERT_EQ(host_->Deinstantiate(instance_), ffgl::kSuccess);

  Start("");
  qelhost::Image quiet;
  for (int n = 0; n < 6; ++n) quiet = Frame(disk, n / 30.0);
  EXPECT_EQ(sending.rgba, quiet.rgba);
  EXPECT_TRUE(receiver_->Drain().empty());
}

// A malformed QEL_OSC switches nothing on and says so in one line.
TEST_F(ForegroundOscHost, MalformedTargetIsIgnoredWithOneLine) {
  const qelhost::Image disk = Disk(kWidth, kHeight, 70.0f, 40.0f, 12.0f);
  for (const char* target : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", ":5000", "127.0.0.1:50x0"}) {
    SCOPED_TRACE(target);
    testing::internal::CaptureStderr();
    Start(target);
    for (int n = 0; n < 3; ++n) Frame(disk, n / 30.0);
    ASSERT_EQ(host_->Deinstantiate(instance_), ffgl::kSuccess);
    const std::string said = testing::internal::GetCapturedStderr();
#ifdef _WIN32
    continue;  // the DLL's own C runtime writes past this program's capture
#endif
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("QEL_OSC"), std::string::npos) << said;
  }
}

}  // namespace
