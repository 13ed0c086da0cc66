// The blob layer on real GL: the asynchronous read-back of the analysis
// field (one frame late, never two reads in flight, the size and channel of
// the read in flight, the host's bindings untouched), tracks across GL
// clean-up, and the upload of the tracks to the effect shader. A probe
// effect with the blob parameters drives BlobFX through the SDK's process
// call; a replaceable fence poll holds a read in flight on a GPU that is
// always done by the next frame.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "blobs/blob_fx.h"
#include "instance_fixture.h"
#include "pipeline/frame_rules.h"

namespace {

using gltest::Pixel;

class ProbeBlobs : public gltest::Probe<BlobFX> {
 public:
  explicit ProbeBlobs(const std::string& body) {
    using ffglqs::ParamOption;
    using ffglqs::ParamRange;
    EnableMotionField();
    AddParam(ParamOption::Create("Blob_Source", {"Motion", "Bright", "Person"}, 1));
    AddParam(ParamRange::Create("Threshold", 0.6f, {0.02f, 0.98f}));
    AddParam(ParamRange::Create("Max_Blobs", 8.0f, {1.0f, 16.0f}));
    AddParam(ParamRange::Create("Blob_Smooth", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    SetupEffect(body, false, 0, 2);
  }
  using BlobFX::LastDetections;
  using BlobFX::LastFrameFields;
  using BlobFX::OnFieldsReady;
  using BlobFX::PackBuffer;
  using BlobFX::PackBufferSize;
  using BlobFX::PendingChannel;
  using BlobFX::PendingFence;
  using BlobFX::PendingHeight;
  using BlobFX::PendingWidth;
  using BlobFX::ReadbackData;
  using BlobFX::SetFencePoll;
  using BlobFX::Tracks;
};

constexpr char kPassThrough[] = "void main() { fragColor = srcPM( i_uv / maxUV ); }\n";

// Shows the blob uniforms: column i is entry i; row 0 blobBox, row 1
// blobInfo, row 2 blobCount.
constexpr char kShowBlobUniforms[] = R"(
uniform vec4 blobBox[16];
uniform vec4 blobInfo[16];
uniform int blobCount;
void main()
{
    int i = int( gl_FragCoord.x );
    int row = int( gl_FragCoord.y );
    fragColor = row == 0 ? blobBox[i] : ( row == 1 ? blobInfo[i] : vec4( float( blobCount ) ) );
}
)";

// A bright rectangle, in uv of the picture.
struct Rect {
  float u0, v0, u1, v1;
};
constexpr Rect kLeft{0.1f, 0.4f, 0.3f, 0.6f};
constexpr Rect kRight{0.6f, 0.3f, 0.8f, 0.7f};

constexpr int kInputW = 96, kInputH = 54;

class BlobReadbackTest : public gltest::InstanceTest<ProbeBlobs> {
 protected:
  // An opaque black picture with a white rectangle.
  GLuint MakeInput(Rect r) {
    std::vector<Pixel> texels(static_cast<std::size_t>(kInputW * kInputH));
    for (int y = 0; y < kInputH; ++y)
      for (int x = 0; x < kInputW; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / kInputW,
                    v = (static_cast<float>(y) + 0.5f) / kInputH;
        const bool inside = u > r.u0 && u < r.u1 && v > r.v0 && v < r.v1;
        const float grey = inside ? 1.0f : 0.0f;
        texels[static_cast<std::size_t>(y * kInputW + x)] = {grey, grey, grey, 1.0f};
      }
    return InstanceTest::MakeInput(kInputW, kInputH, texels);
  }

  // One frame into the host target as a host calls it; the frame makes no GL error.
  void Frame(ProbeBlobs& effect, GLuint input) {
    BindHost();
    while (glGetError() != GL_NO_ERROR) {
    }
    ASSERT_EQ(Process(effect, input, kInputW, kInputH, NextTime()), ffgl::kSuccess);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

// The only detection is the rectangle, its box within a cell or two.
void ExpectOnly(const std::vector<BlobDetection>& detections, Rect r, const char* what) {
  ASSERT_EQ(detections.size(), 1u) << what;
  const BlobDetection& d = detections[0];
  const float tolerance = 0.035f;  // a cell is 1/120 wide and 1/67 high at 480 x 270
  EXPECT_NEAR(d.x0, r.u0, tolerance) << what;
  EXPECT_NEAR(d.y0, r.v0, tolerance) << what;
  EXPECT_NEAR(d.x1, r.u1, tolerance) << what;
  EXPECT_NEAR(d.y1, r.v1, tolerance) << what;
}

TEST(BlobSource, BlobSourceAndScopeChooseTheFieldAndChannel) {
  using F = BlobFX::BlobField;
  const struct {
    int source, scope;
    BlobFX::BlobSource want;
  } cases[] = {
      {0, 0, {F::kMotion, 0}}, {0, 1, {F::kMotion, 0}}, {1, 0, {F::kMask, 3}},
      {1, 1, {F::kMask, 3}},   {2, 0, {F::kMotion, 0}}, {2, 1, {F::kMask, 0}},
      {3, 0, {F::kForeground, 0}}, {3, 1, {F::kForeground, 0}},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(BlobFX::SelectBlobSource(static_cast<fxparams::BlobSource>(c.source),
                                         static_cast<fxparams::Scope>(c.scope)) == c.want)
        << c.source << ", " << c.scope;
}

TEST_F(BlobReadbackTest, DetectionsAppearOneFrameAfterTheirField) {
  MakeHostTarget(48, 27);
  const GLuint left = MakeInput(kLeft), right = MakeInput(kRight);
  auto fx = Instantiate(kPassThrough);
  const int h = fxpipe::AnalysisHeight(48, 27);

  // First frame: the update runs on an empty list, a read of luma is issued.
  Frame(*fx, left);
  EXPECT_TRUE(fx->Tracks().empty());
  EXPECT_TRUE(fx->LastDetections().empty());
  EXPECT_NE(fx->PendingFence(), nullptr);
  EXPECT_NE(fx->PackBuffer(), 0u);
  EXPECT_EQ(fx->PackBufferSize(), std::int64_t{480} * h * 16);
  EXPECT_EQ(fx->PendingChannel(), 3);

  // Second frame: the blob of the first frame's field.
  Frame(*fx, right);
  EXPECT_EQ(fx->ReadbackData().size(), std::size_t{480} * static_cast<std::size_t>(h) * 4);
  ExpectOnly(fx->LastDetections(), kLeft, "frame 2 sees frame 1");
  ASSERT_EQ(fx->Tracks().size(), 1u);
  EXPECT_EQ(fx->Tracks()[0].id, 1);
  EXPECT_NEAR(fx->Tracks()[0].alpha, 0.2f, 1e-6f);

  // Third frame: the second frame's field; the rectangle moved too far for id 1.
  Frame(*fx, right);
  ExpectOnly(fx->LastDetections(), kRight, "frame 3 sees frame 2");
  ASSERT_EQ(fx->Tracks().size(), 2u);
  EXPECT_EQ(fx->Tracks()[0].missed, 1);
  EXPECT_EQ(fx->Tracks()[1].id, 2);
  fx->DeInitGL();
}

// The read issued in frame 2 (mask luma, rectangle on the right) meets each
// poll result in frame 3, after "Blob_Source" changed to Motion.
TEST_F(BlobReadbackTest, PollResultDecidesBetweenNewDataAWaitAndANewRead) {
  MakeHostTarget(48, 27);
  const GLuint left = MakeInput(kLeft), right = MakeInput(kRight);
  const struct {
    GLenum status;
    bool newData;
    bool stillPending;  // the frame-2 read stays in flight: no read of the new source
  } cases[] = {
      {GL_TIMEOUT_EXPIRED, false, true},
      {GL_WAIT_FAILED, false, false},
      {GL_CONDITION_SATISFIED, true, false},
      {GL_ALREADY_SIGNALED, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "poll status 0x" << std::hex << c.status);
    auto fx = Instantiate(kPassThrough);
    Frame(*fx, left);
    Frame(*fx, right);
    ASSERT_EQ(fx->PendingChannel(), 3);
    const GLsync frame2Read = fx->PendingFence();

    std::vector<GLsync> polled;
    fx->SetFencePoll([&](GLsync fence) {
      polled.push_back(fence);
      return c.status;
    });
    fx->Set("Blob_Source", 0.0f);
    Frame(*fx, right);
    EXPECT_EQ(polled, std::vector<GLsync>{frame2Read});
    ExpectOnly(fx->LastDetections(), c.newData ? kRight : kLeft, "frame 3");
    ASSERT_EQ(fx->Tracks().size(), c.newData ? 2u : 1u);
    EXPECT_NEAR(fx->Tracks()[0].alpha, 0.36f, 1e-6f) << "one update per frame, matched or not";
    EXPECT_NE(fx->PendingFence(), nullptr);
    EXPECT_EQ(fx->PendingChannel(), c.stillPending ? 3 : 0);

    // A read that stayed in flight is still analysed as it was issued:
    // mask luma, not the motion history now chosen.
    fx->SetFencePoll(nullptr);
    Frame(*fx, right);
    if (c.stillPending) {
      ExpectOnly(fx->LastDetections(), kRight, "frame 4 collects the frame-2 read");
      EXPECT_EQ(fx->PendingChannel(), 0);
    }
    fx->DeInitGL();
  }
}

TEST_F(BlobReadbackTest, FieldResizedWhileAReadIsInFlight) {
  MakeHostTarget(48, 27);
  const GLuint left = MakeInput(kLeft);
  auto fx = Instantiate(kPassThrough);
  const int wide = fxpipe::AnalysisHeight(48, 27);
  Frame(*fx, left);
  fx->SetFencePoll([](GLsync) -> GLenum { return GL_TIMEOUT_EXPIRED; });
  fx->SetViewport({0, 0, 48, 48});  // the host resizes: the field becomes 480 x 480
  Frame(*fx, left);
  EXPECT_EQ(fx->PendingHeight(), wide);
  EXPECT_EQ(fx->PackBufferSize(), std::int64_t{480} * wide * 16) << "no new storage under a read in flight";

  fx->SetFencePoll(nullptr);
  Frame(*fx, left);
  EXPECT_EQ(fx->ReadbackData().size(), std::size_t{480} * static_cast<std::size_t>(wide) * 4);
  ExpectOnly(fx->LastDetections(), kLeft, "the read is analysed at the size it was issued with");
  EXPECT_EQ(fx->PendingWidth(), 480);
  EXPECT_EQ(fx->PendingHeight(), 480);
  EXPECT_EQ(fx->PackBufferSize(), std::int64_t{480} * 480 * 16);

  Frame(*fx, left);
  ExpectOnly(fx->LastDetections(), kLeft, "and the next one at the new size");
  fx->DeInitGL();
}

// The host's pack buffer, pack layout and framebuffers are as it left them,
// and the field arrives intact even when the host's pack layout is not tight.
TEST_F(BlobReadbackTest, HookLeavesTheHostStateAsItFoundIt) {
  MakeHostTarget(48, 27);
  const GLuint left = MakeInput(kLeft);
  auto fx = Instantiate(kPassThrough);
  Frame(*fx, left);
  Frame(*fx, left);

  GLuint hostPack = 0;
  glGenBuffers(1, &hostPack);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, hostPack);
  ffglex::RenderTarget other;
  ASSERT_TRUE(other.Initialise(8, 8, GL_RGBA8));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host_.GetFBO());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, other.GetFBO());
  const std::array<std::pair<GLenum, GLint>, 4> packing{
      {{GL_PACK_ALIGNMENT, 8}, {GL_PACK_ROW_LENGTH, 600}, {GL_PACK_SKIP_ROWS, 1}, {GL_PACK_SKIP_PIXELS, 2}}};
  for (auto [name, value] : packing) glPixelStorei(name, value);

  // Collect + issue, then collect the read issued under the host's state.
  for (int call = 0; call < 2; ++call) {
    fx->OnFieldsReady(fx->LastFrameFields());
    GLint value = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), hostPack);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), host_.GetFBO());
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), other.GetFBO());
    for (auto [name, want] : packing) {
      glGetIntegerv(name, &value);
      EXPECT_EQ(value, want) << "pack state 0x" << std::hex << name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  ExpectOnly(fx->LastDetections(), kLeft, "read under the host's pack layout");

  for (auto [name, value] : packing) glPixelStorei(name, name == GL_PACK_ALIGNMENT ? 4 : 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &hostPack);
  other.Release();
  fx->DeInitGL();
}

TEST_F(BlobReadbackTest, TracksSurviveGLCleanUpAndIdsGoOn) {
  MakeHostTarget(48, 27);
  const GLuint left = MakeInput(kLeft), right = MakeInput(kRight);
  auto fx = Instantiate(kPassThrough);
  for (int i = 0; i < 3; ++i) Frame(*fx, left);
  ASSERT_EQ(fx->Tracks().size(), 1u);
  const BlobTrack before = fx->Tracks()[0];

  fx->DeInitGL();
  EXPECT_EQ(fx->PackBuffer(), 0u);
  EXPECT_EQ(fx->PackBufferSize(), 0);
  EXPECT_EQ(fx->PendingFence(), nullptr);
  ASSERT_EQ(fx->Tracks().size(), 1u);
  EXPECT_EQ(fx->Tracks()[0].id, before.id);
  EXPECT_EQ(fx->Tracks()[0].alpha, before.alpha);
  EXPECT_EQ(fx->Tracks()[0].age, before.age);

  // After a new initialisation the first frame tracks the last detections
  // again and reads into a new pack buffer.
  ASSERT_EQ(fx->InitGL(HostViewport()), ffgl::kSuccess);
  Frame(*fx, right);
  EXPECT_NE(fx->PackBuffer(), 0u);
  EXPECT_NE(fx->PendingFence(), nullptr);
  ASSERT_EQ(fx->Tracks().size(), 1u);
  EXPECT_EQ(fx->Tracks()[0].missed, 0);
  EXPECT_NEAR(fx->Tracks()[0].alpha, before.alpha + (1 - before.alpha) * 0.2f, 1e-6f);
  Frame(*fx, right);
  ASSERT_EQ(fx->Tracks().size(), 2u);
  EXPECT_EQ(fx->Tracks()[1].id, before.id + 1);
  fx->DeInitGL();
}

TEST_F(BlobReadbackTest, EffectShaderReceivesTheTracks) {
  MakeHostTarget(16, 3);
  const GLuint left = MakeInput(kLeft);
  auto fx = Instantiate(kShowBlobUniforms);
  for (int i = 0; i < 4; ++i) Frame(*fx, left);
  ASSERT_EQ(fx->Tracks().size(), 1u);
  const BlobTrack& t = fx->Tracks()[0];
  EXPECT_EQ(ReadHost(0, 2)[0], 1.0f) << "blobCount";
  EXPECT_EQ(ReadHost(0, 0), (Pixel{t.box[0], t.box[1], t.box[2], t.box[3]}));
  EXPECT_EQ(ReadHost(0, 1), (Pixel{t.alpha, 1.0f, t.area, t.age}));
  for (int i = 1; i < 16; ++i) {
    EXPECT_EQ(ReadHost(i, 0), (Pixel{})) << "box " << i;
    EXPECT_EQ(ReadHost(i, 1), (Pixel{})) << "info " << i;
  }
  fx->DeInitGL();
}

}  // namespace
