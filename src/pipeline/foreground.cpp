// The foreground field, for effects that find people walking past a fixed
// camera: a background model at half the analysis size and the closed foreground
// mask with the colour beside it. It runs only on frames whose effect asks
// for it, so the other fields and their costs are the same without it.
//
// Model (kForegroundFS.glsl). Per texel an approximate running median of the
// background colour, which steps toward background colours by a bounded
// amount per second (people who pass a texel for less than half the time
// never pull it), and the texel's own noise level; a texel is foreground
// when it differs from the background by more than k times its noise plus a
// floor for compression artefacts, k from the motion sensitivity (0 -> 5, 1 -> 1.5;
// 2.9 at the default 0.6), and is not a shadow (darker, same chromaticity).
// A busy start: the model starts from the first frame, people included. Once
// such a person walks off, the background they uncover is foreground but
// still; in the first 3 s a texel still for 0.3 s with nothing moving near
// it, whose background was never confirmed (seen to come back to it after
// someone passed), takes the colour at once, so these "ghosts" go within
// about half a second. Later an unconfirmed texel waits 1.5 s, and a
// confirmed one the hold time 0.4 s / (1 - motion decay), at least 1 s
// (5 s at the default 0.92): a person who stops stays foreground that long,
// and only while nothing moves near them. A texel taken in while still may
// be a person who stood there: once it changes, its ghost goes as quickly
// as those of the start.
// Close. Dilate then erode (four one-dimensional passes) by at least a texel
// (0.4 % of the width) across and 1.2 % of the height up and down: the parts of one
// person (a swinging arm, a foot, the head) join, people side by side stay
// apart. The colour passes through in gba for the appearance of the blobs.
#include "pipeline/foreground.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "glsl/kForegroundCloseFS.h"
#include "glsl/kForegroundFS.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace {

constexpr double kNoiseSeconds = 1.0;       // time constant of the noise level
constexpr double kMedianPerSecond = 0.25;   // most a background colour moves per second
constexpr float kGhostHold = 0.3f;          // seconds still before an unconfirmed texel is background
constexpr float kConfirmAfter = 0.25f;      // seconds foreground before coming back confirms a background
constexpr double kLearnSeconds = 2.0;       // no background is confirmed while the model is younger
constexpr double kStartSeconds = 3.0;       // ghosts of the start go quickly while the model is younger
constexpr float kUnconfirmedHold = 1.5f;    // later, an unconfirmed background waits this long (or the hold)
constexpr float kMovingSeconds = 0.2f;      // a texel that changed this recently counts as moving
constexpr double kNearMotionShare = 0.017;  // "near" movement: within 1.7 % of the width
constexpr float kStartNoise = 0.02f;        // until the frames say more
// Noise deviations that make a texel foreground: at Motion_Sens 0 and at 1.
constexpr float kDeviationsInsensitive = 5.0f;
constexpr float kDeviationsSensitive = 1.5f;
// Hold time from Motion_Decay d: kHoldScale / (1 - d) seconds, at least
// kMinHold; d at most kMaxDecay.
constexpr double kHoldScale = 0.4;
constexpr double kMinHold = 1.0;
constexpr double kMaxDecay = 0.999;
// The close: by this share of the field's width across and of its height up
// and down, each at least a texel.
constexpr double kCloseAcrossShare = 0.004;
constexpr double kCloseUpDownShare = 0.012;
// The longest reach of a one-dimensional pass, in texels (the loop bound of
// kForegroundCloseFS.glsl).
constexpr int kMaxReach = 12;

// A float as a GLSL literal that reads back as the same float.
std::string GlslFloat(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  std::string literal(text, end);
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return literal;
}

// A distance as a whole number of texels, 1 .. kMaxReach.
int Reach(double texels) { return std::clamp(static_cast<int>(std::lround(texels)), 1, kMaxReach); }

}  // namespace

namespace fxpipe {

std::string ForegroundCodesGlsl() {
  std::string text;
  const std::pair<const char*, ForegroundStage> stages[] = {
      {"kStageState", ForegroundStage::kState},
      {"kStageMoving", ForegroundStage::kMoving},
      {"kStageForeground", ForegroundStage::kForeground},
      {"kStageModel", ForegroundStage::kModel}};
  for (const auto& [name, stage] : stages)
    text += std::string("const int ") + name + " = " + std::to_string(static_cast<int>(stage)) + ";\n";
  const std::pair<const char*, float> codes[] = {{"kForegroundMoving", kForegroundMoving},
                                                 {"kForegroundStill", kForegroundStill},
                                                 {"kBackground", kBackground}};
  for (const auto& [name, value] : codes)
    text += std::string("const float ") + name + " = " + GlslFloat(value) + ";\n";
  return text;
}

bool ForegroundModel::Prepare() {
  if (compileFailed_) return false;
  if (modelProgram_.IsReady() && closeProgram_.IsReady()) return true;
  if (!modelProgram_.Compile(kPassVS, WithConstants(kForegroundFS, ForegroundCodesGlsl())) ||
      !closeProgram_.Compile(kPassVS, kForegroundCloseFS)) {
    compileFailed_ = true;
    return false;
  }
  return true;
}

bool ForegroundModel::Run(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame) {
  return RunPasses(quad, width, height, frame, kAllPasses);
}

bool ForegroundModel::RunPasses(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame,
                                int passLimit) {
  if (!Prepare()) return false;
  if (field_.GetWidth() != width || field_.GetHeight() != height || !field_.Exists()) {
    ReleaseTargets();
    // The state's second counters are 32-bit: half floats stop counting
    // after a minute (a person who stops would never be taken in).
    if (!model_.Allocate(width, height, GL_RGBA32F) || !state_.Allocate(width, height, GL_RGBA32F) ||
        !field_.Initialise(width, height, GL_RGBA16F) || !nearMotion_.Initialise(width, height, GL_RGBA16F) ||
        !scratch_.Initialise(width, height, GL_RGBA16F)) {
      ReleaseTargets();
      return false;
    }
    ran_ = false;
  }
  if (!ran_) age_ = -1.0;  // start the model again

  const double dt = frame.dt;
  const bool reset = age_ < 0.0;
  const float sens = std::clamp(frame.sensitivity, 0.0f, 1.0f);
  const float deviations = kDeviationsInsensitive + (kDeviationsSensitive - kDeviationsInsensitive) * sens;
  const double decaySetting = std::clamp(static_cast<double>(frame.decay), 0.0, kMaxDecay);
  const double hold = std::max(kMinHold, kHoldScale / (1.0 - decaySetting));
  const double rate = 1.0 - std::exp(-dt / kNoiseSeconds);

  const float texelX = 1.0f / static_cast<float>(width);
  const float texelY = 1.0f / static_cast<float>(height);
  const GLuint model = model_.Current().GetTexture();
  // Only the stages that read the near motion (the foreground and the model)
  // see it: the moving stage draws it, and a pass never samples what it
  // draws into.
  using Stage = ForegroundStage;
  int passes = 0;  // drawn so far; those past passLimit are left out
  const auto modelPass = [&](Stage stage, ffglex::RenderTarget& to, GLuint state) {
    if (passes++ >= passLimit) return;
    const GLuint nearMotion =
        stage == Stage::kForeground || stage == Stage::kModel ? nearMotion_.GetTexture() : 0;
    RunPass(to, modelProgram_, quad,
            {{"inputTexture", 0, frame.input},
             {"modelTex", 1, model},
             {"stateTex", 2, state},
             {"nearMotionTex", 3, nearMotion}},
            [&](ffglex::FFGLShader& s) {
              s.Set("maxUV", frame.maxU, frame.maxV);
              s.Set("fieldTexel", texelX, texelY);
              s.Set("deviations", deviations);
              s.Set("rate", static_cast<float>(rate));
              s.Set("medianStep", static_cast<float>(kMedianPerSecond * dt));
              s.Set("hold", static_cast<float>(hold));
              s.Set("ghostHold", kGhostHold);
              s.Set("confirmAfter", kConfirmAfter);
              s.Set("learning", age_ < kLearnSeconds ? 1.0f : 0.0f);
              s.Set("starting", age_ < kStartSeconds ? 1.0f : 0.0f);
              s.Set("unconfirmedHold", kUnconfirmedHold);
              s.Set("movingFor", kMovingSeconds);
              s.Set("dt", static_cast<float>(dt));
              s.Set("startNoise", kStartNoise);
              s.Set("reset", reset ? 1.0f : 0.0f);
              s.SetInt("stage", static_cast<int>(stage));
            });
  };
  const auto maxPass = [&](ffglex::RenderTarget& from, ffglex::RenderTarget& to, float dx, float dy,
                           float dilate, int radius) {
    if (passes++ >= passLimit) return;
    RunPass(to, closeProgram_, quad, {{"src", 0, from.GetTexture()}}, [&](ffglex::FFGLShader& s) {
      s.Set("dir", dx, dy);
      s.Set("dilate", dilate);
      s.SetInt("radius", radius);
    });
  };
  // This frame's state from last frame's; where it moved (nearMotion_),
  // opened so that single texels of noise do not count (eroded by a
  // texel), read by the foreground stage into field_; then spread by 1.7 %
  // of the width each way for the model.
  constexpr float kErode = 0.0f, kDilate = 1.0f;
  modelPass(Stage::kState, state_.Next(), state_.Current().GetTexture());
  modelPass(Stage::kMoving, nearMotion_, state_.Next().GetTexture());
  maxPass(nearMotion_, scratch_, texelX, 0.0f, kErode, 1);
  maxPass(scratch_, nearMotion_, 0.0f, texelY, kErode, 1);
  modelPass(Stage::kForeground, field_, state_.Next().GetTexture());
  const int nearMotionSteps = Reach(kNearMotionShare * width);
  maxPass(nearMotion_, scratch_, texelX, 0.0f, kDilate, nearMotionSteps);
  maxPass(scratch_, nearMotion_, 0.0f, texelY, kDilate, nearMotionSteps);
  modelPass(Stage::kModel, model_.Next(), state_.Next().GetTexture());
  model_.Advance();
  state_.Advance();

  // Close: dilate x, dilate y, erode x, erode y, field_ -> scratch_ -> ... -> field_.
  const int radiusX = Reach(kCloseAcrossShare * width);
  const int radiusY = Reach(kCloseUpDownShare * height);
  maxPass(field_, scratch_, texelX, 0.0f, kDilate, radiusX);
  maxPass(scratch_, field_, 0.0f, texelY, kDilate, radiusY);
  maxPass(field_, scratch_, texelX, 0.0f, kErode, radiusX);
  maxPass(scratch_, field_, 0.0f, texelY, kErode, radiusY);

  age_ = reset ? dt : age_ + dt;  // the first frame counts as dt of history
  ran_ = true;
  return true;
}

bool ForegroundModel::WarmUpStep(const ffglex::FFGLScreenQuad& quad, int width, int height,
                                 const Frame& frame) {
  // The passes up to the first draw of each new combination of program,
  // target format and bound textures, which is what the driver generates
  // code for: the state (32-bit target), the moving stage (16-bit), the
  // first close pass, the foreground stage (near motion bound), the model
  // stage (32-bit, near motion bound). The rest repeat one of these.
  constexpr int kStepEnds[] = {1, 2, 3, 5, 8};
  constexpr int kSteps = static_cast<int>(std::size(kStepEnds));
  const bool ran = warmUpStep_ < kSteps && RunPasses(quad, width, height, frame, kStepEnds[warmUpStep_]);
  Skip();  // nothing of it is the model's history
  if (!ran || ++warmUpStep_ >= kSteps) {
    ReleaseTargets();
    warmUpStep_ = 0;
    return true;
  }
  return false;
}

void ForegroundModel::ReleaseTargets() {
  model_.Release();
  state_.Release();
  field_.Release();
  nearMotion_.Release();
  scratch_.Release();
  ran_ = false;
}

void ForegroundModel::Release() {
  modelProgram_.FreeGLResources();
  closeProgram_.FreeGLResources();
  compileFailed_ = false;
  ReleaseTargets();
  warmUpStep_ = 0;
}

}  // namespace fxpipe
