// The ways FFGL 2.x hosts call the plugin that go beyond the plain order of
// load, initialise, instantiate, frames, de-instantiate: each as a host
// does it, through plugMain, on this platform's contexts (EGL here, WGL
// under Wine). The README's host notes list them with what the plugin does.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "qelhost/osc_receiver.h"

namespace {

// Smooth ramps survive the 75 % round trip within a few levels.
qelhost::Image Ramps(int w, int h) {
  qelhost::Image picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = picture.Pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      p[2] = 90;
      p[3] = 255;
    }
  return picture;
}

int WorstInteriorDifference(const qelhost::Image& a, const qelhost::Image& b) {
  int worst = 0;
  for (int y = 1; y < a.height - 1; ++y)
    for (int x = 1; x < a.width - 1; ++x)
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a.Pixel(x, y)[k] - b.Pixel(x, y)[k]));
  return worst;
}

FFUInt32 IndexOf(qelhost::PluginHost& host, const std::string& name) {
  for (const qelhost::ParameterInfo& p : host.DescribeParameters())
    if (p.name == name) return p.index;
  ADD_FAILURE() << "no parameter " << name;
  return ffgl::kFail;
}

// Render scale 75 % takes the route through a pooled image; Mix 0 gives the
// input back from the whole pipeline, whatever it detects and draws.
void PassThrough(qelhost::PluginHost& host, FFInstanceID instance) {
  EXPECT_EQ(host.SetParameter(instance, IndexOf(host, "Render_Scale"), 2.0f), ffgl::kSuccess);
  EXPECT_EQ(host.SetParameter(instance, IndexOf(host, "Mix"), 0.0f), ffgl::kSuccess);
}

// ---- Metadata ----

// Hosts list a plugin's parameters when they scan their plugin folders, with
// no GL context current and often before (or without) FF_INITIALISE_V2. The
// constructor and every query touch no GL: in a process that has made no GL
// call yet, a GL call of the plugin would reach an entry point never loaded.
TEST(HostHabits, MetadataWithNoContextCurrentBeforeAndWithoutInitialise) {
  qelhost::GlContext::ReleaseCurrent();
  ASSERT_FALSE(qelhost::GlContext::AnyCurrent());
  std::string error;
  auto host = qelhost::PluginHost::Load(QEL_PLUGIN_PATH, &error);
  ASSERT_TRUE(host) << error;
  const auto info = host->Info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Qel Blobs");
  EXPECT_NE(host->ExtendedInfo(), nullptr);
  EXPECT_EQ(host->Capability(ffgl::kCapSetTime), ffgl::kSupported);
  const std::vector<qelhost::ParameterInfo> before = host->DescribeParameters();  // never initialised
  ASSERT_EQ(before.size(), 25u);
  EXPECT_EQ(host->Initialise(), ffgl::kSuccess);
  const std::vector<qelhost::ParameterInfo> after = host->DescribeParameters();
  EXPECT_EQ(host->Deinitialise(), ffgl::kSuccess);
  EXPECT_EQ(host->NumParameters(), 25u);  // answered again without initialising

  // The same list as a host with a context current and the plugin initialised sees.
  auto context = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(context) << error;
  ASSERT_EQ(host->Initialise(), ffgl::kSuccess);
  const std::vector<qelhost::ParameterInfo> reference = host->DescribeParameters();
  for (const auto* list : {&before, &after}) {
    ASSERT_EQ(list->size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const qelhost::ParameterInfo &a = (*list)[i], &b = reference[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.displayName, b.displayName);
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.defaultValue, b.defaultValue);
      EXPECT_EQ(a.min, b.min);
      EXPECT_EQ(a.max, b.max);
      ASSERT_EQ(a.options.size(), b.options.size()) << a.name;
      for (std::size_t k = 0; k < a.options.size(); ++k) EXPECT_EQ(a.options[k].name, b.options[k].name);
    }
  }
  EXPECT_TRUE(host->ContractViolations().empty()) << host->ViolationReport();
}

// ---- The module's life ----

// FF_INITIALISE_V2 and FF_DEINITIALISE again while an instance lives (hosts
// initialise per plugin list scan or per clip): the instance keeps working,
// and the queries are answered throughout.
TEST_F(PluginHostTest, InitialiseAndDeinitialiseAgainWhileAnInstanceLives) {
  FFInstanceID instance = MakeInstance(48, 27);
  ASSERT_NE(instance, nullptr);
  auto input = qelhost::InputTexture::Create(48, 27);
  ASSERT_TRUE(input);
  ASSERT_TRUE(input->Upload(Ramps(48, 27)));
  PassThrough(*host_, instance);
  auto frame = [&](int n) {
    EXPECT_EQ(host_->SetTime(instance, n / 30.0), ffgl::kSuccess);
    EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess) << "frame " << n;
  };
  frame(0);
  EXPECT_EQ(host_->Initialise(), ffgl::kSuccess);
  frame(1);
  EXPECT_EQ(host_->Deinitialise(), ffgl::kSuccess);
  frame(2);
  EXPECT_EQ(host_->NumParameters(), 25u);
  EXPECT_EQ(host_->ParameterName(24), "Render_Scale");
  EXPECT_EQ(host_->Deinitialise(), ffgl::kSuccess);
  EXPECT_EQ(host_->Deinitialise(), ffgl::kSuccess);
  frame(3);
  EXPECT_EQ(host_->Initialise(), ffgl::kSuccess);
  EXPECT_EQ(host_->Initialise(), ffgl::kSuccess);
  FFInstanceID second = host_->Instantiate(framebuffer_->Viewport());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(host_->ProcessFrame(second, *framebuffer_, input.get()), ffgl::kSuccess);
  frame(4);
  EXPECT_LE(WorstInteriorDifference(framebuffer_->ReadPixels(), Ramps(48, 27)), 8);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
  EXPECT_EQ(host_->Deinstantiate(second), ffgl::kSuccess);
}

// ---- Instantiation over the host's state ----

// What a host may have left bound when it instantiates: its own framebuffer
// and a texture on unit 0 (the picture it just drew).
struct BoundState {
  GLint drawFramebuffer = 0, readFramebuffer = 0, activeTexture = 0, texture2D = 0, program = 0,
        vertexArray = 0, arrayBuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};

  static BoundState Read() {
    BoundState s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.readFramebuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture2D);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    return s;
  }
  std::string Differences(const BoundState& o) const {
    std::string d;
    auto check = [&](const char* name, GLint a, GLint b) {
      if (a != b) d += std::string(name) + " " + std::to_string(b) + " (was " + std::to_string(a) + "); ";
    };
    check("draw framebuffer", drawFramebuffer, o.drawFramebuffer);
    check("read framebuffer", readFramebuffer, o.readFramebuffer);
    check("active texture", activeTexture, o.activeTexture);
    check("texture on unit 0", texture2D, o.texture2D);
    check("program", program, o.program);
    check("vertex array", vertexArray, o.vertexArray);
    check("array buffer", arrayBuffer, o.arrayBuffer);
    for (int i = 0; i < 4; ++i) check("viewport", viewport[i], o.viewport[i]);
    return d;
  }
};

TEST_F(PluginHostTest, InstantiationOverTheHostsBindingsLeavesThemAsFound) {
  auto input = qelhost::InputTexture::Create(40, 24);
  ASSERT_TRUE(input);
  ASSERT_TRUE(input->Upload(Ramps(40, 24)));
  framebuffer_ = qelhost::HostFramebuffer::Create(40, 24);
  ASSERT_TRUE(framebuffer_);
  host_->SetContractChecking(false);  // the host's own state is not the default here
  std::vector<FFInstanceID> instances;
  // The first instance meets a context the plugin never saw; the second one
  // finds its programs shared.
  for (int k = 0; k < 2; ++k) {
    framebuffer_->Bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input->Handle());
    const BoundState found = BoundState::Read();
    ASSERT_NE(found.drawFramebuffer, 0);
    FFInstanceID instance = host_->Instantiate(framebuffer_->Viewport());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(found.Differences(BoundState::Read()), "") << "instance " << k;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    instances.push_back(instance);
  }
  // Frames as the interface says: the default state, the host's framebuffer bound.
  glBindTexture(GL_TEXTURE_2D, 0);
  host_->SetContractChecking(true);
  for (FFInstanceID instance : instances) {
    PassThrough(*host_, instance);
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(host_->SetTime(instance, n / 30.0), ffgl::kSuccess);
      ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
    }
    EXPECT_LE(WorstInteriorDifference(framebuffer_->ReadPixels(), Ramps(40, 24)), 8);
  }
  // De-instantiation over the same state leaves it as found too.
  host_->SetContractChecking(false);
  for (FFInstanceID instance : instances) {
    framebuffer_->Bind();
    glBindTexture(GL_TEXTURE_2D, input->Handle());
    const BoundState found = BoundState::Read();
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
    EXPECT_EQ(found.Differences(BoundState::Read()), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- Time ----

// A disk crossing the picture at a steady speed, bright on black.
qelhost::Image MovingDisk(int w, int h, int n) {
  return Disk(w, h, 20.0f + 2.0f * static_cast<float>(n), 0.5f * static_cast<float>(h), 9.0f);
}

// Host time in seconds, as the interface says, or in milliseconds, as some
// hosts send it; then a timeline scrubbed back. Both instances see the same
// pictures at the same moments; what they send over OSC is in seconds either
// way: host time, blob ages and speeds agree, latencies are never negative.
class HostTimeTest : public PluginHostTest {
 protected:
  static constexpr int kWidth = 96, kHeight = 54;

  struct Run {
    FFInstanceID instance = nullptr;
    std::unique_ptr<qelhost::OscBlobReceiver> receiver;
    double unit = 1.0;  // host units per second
  };

  void TearDown() override {
    qelhost::SetOscTargetEnvironment("");
    PluginHostTest::TearDown();
  }
};

TEST_F(HostTimeTest, SecondsOrMillisecondsAndATimelineScrubbedBack) {
  framebuffer_ = qelhost::HostFramebuffer::Create(kWidth, kHeight);
  ASSERT_TRUE(framebuffer_);
  auto input = qelhost::InputTexture::Create(kWidth, kHeight);
  ASSERT_TRUE(input);
  Run runs[2];
  runs[1].unit = 1000.0;
  for (Run& run : runs) {
    std::string error;
    run.receiver = qelhost::OscBlobReceiver::Open(&error);
    ASSERT_TRUE(run.receiver) << error;
    ASSERT_TRUE(qelhost::SetOscTargetEnvironment(run.receiver->Target()));  // read when the instance is made
    framebuffer_->Bind();
    run.instance = host_->Instantiate(framebuffer_->Viewport());
    ASSERT_NE(run.instance, nullptr);
    EXPECT_EQ(host_->SetParameter(run.instance, ParameterIndex("Blob_Source"), 1.0f),
              ffgl::kSuccess);  // Bright
  }
  qelhost::SetOscTargetEnvironment("");
  // 30 frames at 30 per second from 10 s, then back to 4 s and on for 12.
  std::vector<double> seconds;
  for (int n = 0; n < 30; ++n) seconds.push_back(10.0 + n / 30.0);
  for (int n = 0; n < 12; ++n) seconds.push_back(4.0 + n / 30.0);
  for (std::size_t n = 0; n < seconds.size(); ++n) {
    ASSERT_TRUE(input->Upload(MovingDisk(kWidth, kHeight, static_cast<int>(n))));
    for (Run& run : runs) {
      EXPECT_EQ(host_->SetTime(run.instance, seconds[n] * run.unit), ffgl::kSuccess);
      ASSERT_EQ(host_->ProcessFrame(run.instance, *framebuffer_, input.get()), ffgl::kSuccess);
    }
  }
  std::map<int, qelhost::OscFrame> got[2];
  for (int k = 0; k < 2; ++k)
    for (qelhost::OscFrame& frame : runs[k].receiver->Drain()) got[k][frame.frame] = std::move(frame);
  ASSERT_GT(got[0].size(), 30u);
  int compared = 0;
  for (const auto& [number, frame] : got[0]) {
    SCOPED_TRACE("frame " + std::to_string(number));
    EXPECT_NEAR(frame.time, seconds[static_cast<std::size_t>(number)], 1e-9);
    EXPECT_GE(frame.latencyMs, 0.0f);
    for (const qelhost::OscBlobRow& blob : frame.blobs) EXPECT_GE(blob.age, 0.0f);
    // The unit of the other host is told after a few frames.
    if (number < 10 || !got[1].count(number)) continue;
    const qelhost::OscFrame& other = got[1].at(number);
    EXPECT_NEAR(other.time, frame.time, 1e-9);
    EXPECT_NEAR(other.latencyMs, frame.latencyMs, 1e-3);
    EXPECT_GE(other.latencyMs, 0.0f);
    ASSERT_EQ(other.blobs.size(), frame.blobs.size());
    for (std::size_t b = 0; b < frame.blobs.size(); ++b) {
      EXPECT_NEAR(other.blobs[b].x, frame.blobs[b].x, 0.02);
      EXPECT_NEAR(other.blobs[b].vx, frame.blobs[b].vx, 0.05 + 0.1 * std::abs(frame.blobs[b].vx));
      EXPECT_LE(other.blobs[b].age, frame.blobs[b].age + 0.2f);  // never thousands of seconds
    }
    ++compared;
  }
  EXPECT_GT(compared, 20);
  // The disk moves 2 pixels a frame to the right: 60 pixels, 0.625 of the
  // picture's width, per second of host time.
  int timed = 0;
  for (int number = 15; number < 29; ++number) {
    if (!got[0].count(number) || got[0].at(number).blobs.size() != 1) continue;
    EXPECT_NEAR(got[0].at(number).blobs[0].vx, 0.625, 0.2) << "frame " << number;
    ++timed;
  }
  EXPECT_GT(timed, 8);
  for (const Run& run : runs) EXPECT_EQ(host_->Deinstantiate(run.instance), ffgl::kSuccess);
}

// ---- Sizes ----

// A host resizes either with FF_RESIZE on the instance it has, or by
// deleting it and making a new one at the new size. Either way the whole
// new viewport gets the picture.
TEST_F(PluginHostTest, ResizeByTheCallOrByANewInstance) {
  const int sizes[][2] = {{64, 36}, {100, 100}, {48, 80}, {64, 36}};
  for (bool byCall : {true, false}) {
    SCOPED_TRACE(byCall ? "FF_RESIZE" : "a new instance");
    FFInstanceID instance = nullptr;
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      framebuffer_ = qelhost::HostFramebuffer::Create(w, h);
      ASSERT_TRUE(framebuffer_);
      framebuffer_->Bind();
      framebuffer_->SetClearColour(1.0f, 0.0f, 1.0f, 1.0f);
      auto input = qelhost::InputTexture::Create(w, h);
      ASSERT_TRUE(input);
      ASSERT_TRUE(input->Upload(Ramps(w, h)));
      if (instance && byCall) {
        ASSERT_EQ(host_->Resize(instance, framebuffer_->Viewport()), ffgl::kSuccess);
      } else {
        if (instance) {
          EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
        }
        instance = host_->Instantiate(framebuffer_->Viewport());
        ASSERT_NE(instance, nullptr);
        PassThrough(*host_, instance);
      }
      for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(host_->SetTime(instance, n / 30.0), ffgl::kSuccess);
        ASSERT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
      }
      EXPECT_LE(WorstInteriorDifference(framebuffer_->ReadPixels(), Ramps(w, h)), 8);
    }
    EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
  }
}

// ---- Contexts ----

// A context per instance, current only during the host's own calls (the
// parameter and time calls come with no context current at all), and a
// context that goes away with its instance while a new one comes: nothing
// of one context is used in another.
TEST(HostHabits, ContextPerInstanceReleasedBetweenCalls) {
  constexpr int kW = 64, kH = 36;
  std::string error;
  auto loader = qelhost::GlContext::Create(&error);
  ASSERT_TRUE(loader) << error;
  auto host = qelhost::PluginHost::Load(QEL_PLUGIN_PATH, &error);
  ASSERT_TRUE(host) << error;
  ASSERT_EQ(host->Initialise(), ffgl::kSuccess);
  const FFUInt32 renderScale = IndexOf(*host, "Render_Scale"), mix = IndexOf(*host, "Mix");
  qelhost::GlContext::ReleaseCurrent();

  struct Output {
    std::unique_ptr<qelhost::GlContext> context;
    std::unique_ptr<qelhost::HostFramebuffer> framebuffer;
    std::unique_ptr<qelhost::InputTexture> input;
    FFInstanceID instance = nullptr;
  };
  const qelhost::Image picture = Ramps(kW, kH);
  auto open = [&](Output& output) {
    output.context = qelhost::GlContext::Create(&error);
    ASSERT_TRUE(output.context) << error;
    output.framebuffer = qelhost::HostFramebuffer::Create(kW, kH);
    output.input = qelhost::InputTexture::Create(kW, kH);
    ASSERT_TRUE(output.framebuffer && output.input);
    ASSERT_TRUE(output.input->Upload(picture));
    output.framebuffer->Bind();
    output.instance = host->Instantiate(output.framebuffer->Viewport());
    ASSERT_NE(output.instance, nullptr);
    qelhost::GlContext::ReleaseCurrent();
    // A host's interface thread: parameters with no context current.
    EXPECT_EQ(host->SetParameter(output.instance, renderScale, 2.0f), ffgl::kSuccess);
    EXPECT_EQ(host->SetParameter(output.instance, mix, 0.0f), ffgl::kSuccess);
  };
  auto close = [&](Output& output) {
    ASSERT_TRUE(output.context->MakeCurrent());
    EXPECT_EQ(host->Deinstantiate(output.instance), ffgl::kSuccess);
    output.input.reset();
    output.framebuffer.reset();
    output.context.reset();
  };
  auto frames = [&](Output* outputs, int count, int first) {
    for (int n = first; n < first + 3; ++n)
      for (int i = 0; i < count; ++i) {
        Output& output = outputs[i];
        EXPECT_EQ(host->SetTime(output.instance, n / 30.0), ffgl::kSuccess);  // no context current
        ASSERT_TRUE(output.context->MakeCurrent());
        ASSERT_EQ(host->ProcessFrame(output.instance, *output.framebuffer, output.input.get()),
                  ffgl::kSuccess);
        EXPECT_LE(WorstInteriorDifference(output.framebuffer->ReadPixels(), picture), 8) << "context " << i;
        qelhost::GlContext::ReleaseCurrent();
      }
  };

  Output outputs[2];
  for (Output& output : outputs) open(output);
  frames(outputs, 2, 0);
  // The first context goes with its instance; a new one (which may get the
  // old one's handle) comes with a new instance.
  close(outputs[0]);
  open(outputs[0]);
  frames(outputs, 2, 3);
  for (Output& output : outputs) close(output);
  EXPECT_TRUE(host->ContractViolations().empty()) << host->ViolationReport();
  ASSERT_TRUE(loader->MakeCurrent());
  host.reset();
}

// ---- Parameters ----

// Options: the value of every option (code 36) is its index, so a host that
// sets an option by its value and one that sets it by its index send the
// same number. Hosts that pulse a parameter send 1 then 0: the plugin has no
// event parameters, and a boolean pulsed so is off again.
TEST_F(PluginHostTest, OptionsByValueAndParametersPulsedOneThenZero) {
  FFInstanceID instance = MakeInstance(32, 18);
  ASSERT_NE(instance, nullptr);
  for (const qelhost::ParameterInfo& p : host_->DescribeParameters()) {
    SCOPED_TRACE(p.name);
    EXPECT_NE(p.type, ffgl::kTypeEvent);
    if (p.type == ffgl::kTypeOption) {
      for (std::size_t k = 0; k < p.options.size(); ++k) {
        const auto value = host_->ParameterElementValue(p.index, static_cast<FFUInt32>(k));
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, static_cast<float>(k));
        EXPECT_EQ(host_->SetParameter(instance, p.index, *value), ffgl::kSuccess);
        EXPECT_EQ(host_->GetParameter(instance, p.index), static_cast<float>(k));
      }
    }
    if (p.type == ffgl::kTypeBoolean) {
      EXPECT_EQ(host_->SetParameter(instance, p.index, 1.0f), ffgl::kSuccess);
      EXPECT_EQ(host_->SetParameter(instance, p.index, 0.0f), ffgl::kSuccess);
      EXPECT_EQ(host_->GetParameter(instance, p.index), 0.0f);
    }
  }
  auto input = qelhost::InputTexture::Create(32, 18);
  ASSERT_TRUE(input);
  EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
  EXPECT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
}

// ---- The data out ----

// A target whose name cannot be looked up at once (here one that no name
// server knows, or none can be reached) holds no frame: the frames take what
// frames without it take, the target given by its address receives from the
// first frames on, and once the look-up has given up, one line says so.
class OscNameTest : public PluginHostTest {
 protected:
  void TearDown() override {
    qelhost::SetOscTargetEnvironment("");
    PluginHostTest::TearDown();
  }
};

TEST_F(OscNameTest, ANameThatDoesNotResolveHoldsNoFrame) {
  constexpr int kW = 64, kH = 36;
  std::string error;
  auto receiver = qelhost::OscBlobReceiver::Open(&error);
  ASSERT_TRUE(receiver) << error;
  auto input = qelhost::InputTexture::Create(kW, kH);
  ASSERT_TRUE(input);
  ASSERT_TRUE(input->Upload(Disk(kW, kH, 30.0f, 18.0f, 8.0f)));
  framebuffer_ = qelhost::HostFramebuffer::Create(kW, kH);
  ASSERT_TRUE(framebuffer_);
  auto longestFrame = [&](FFInstanceID instance, double seconds) {
    double longest = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds); ++n) {
      EXPECT_EQ(host_->SetTime(instance, n / 30.0), ffgl::kSuccess);
      const auto before = std::chrono::steady_clock::now();
      EXPECT_EQ(host_->ProcessFrame(instance, *framebuffer_, input.get()), ffgl::kSuccess);
      longest =
          std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
    }
    return longest;
  };
  // Frames without any target, for comparison.
  framebuffer_->Bind();
  FFInstanceID quiet = host_->Instantiate(framebuffer_->Viewport());
  ASSERT_NE(quiet, nullptr);
  const double quietLongest = longestFrame(quiet, 1.0);
  ASSERT_EQ(host_->Deinstantiate(quiet), ffgl::kSuccess);

  ASSERT_TRUE(qelhost::SetOscTargetEnvironment("qel@qel-blobs-test.invalid:9000, " + receiver->Target()));
  testing::internal::CaptureStderr();
  framebuffer_->Bind();
  const auto making = std::chrono::steady_clock::now();
  FFInstanceID instance = host_->Instantiate(framebuffer_->Viewport());
  const double madeIn = std::chrono::duration<double>(std::chrono::steady_clock::now() - making).count();
  ASSERT_NE(instance, nullptr);
  const double early = longestFrame(instance, 1.0);
  const std::vector<qelhost::OscFrame> first = receiver->Drain();
  const double later = longestFrame(instance, 4.0);  // past the look-up's give-up time
  ASSERT_EQ(host_->Deinstantiate(instance), ffgl::kSuccess);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_LT(madeIn, 1.0);
  EXPECT_LT(early, 3.0 * quietLongest + 0.25);
  EXPECT_LT(later, 3.0 * quietLongest + 0.25);
  EXPECT_FALSE(first.empty());
#ifndef _WIN32  // the DLL's own C runtime writes past this program's capture
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("qel-blobs-test.invalid"), std::string::npos) << said;
#endif
}

}  // namespace
