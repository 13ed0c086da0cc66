// The foreground field, for effects that find people walking past a fixed
// camera: a background model at the analysis size and the closed foreground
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
#include <cmath>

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

}  // namespace

namespace fxpipe {

bool ForegroundModel::Prepare() {
  if (compileFailed_) return false;
  if (modelProgram_.IsReady() && closeProgram_.IsReady()) return true;
  if (!modelProgram_.Compile(kPassVS, kForegroundFS) || !closeProgram_.Compile(kPassVS, kForegroundCloseFS)) {
    compileFailed_ = true;
    return false;
  }
  return true;
}

bool ForegroundModel::Run(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame) {
  if (!Prepare()) return false;
  if (closedA_.GetWidth() != width || closedA_.GetHeight() != height || !closedA_.Exists()) {
    ReleaseTargets();
    // The state's second counters are 32-bit: half floats stop counting
    // after a minute (a person who stops would never be taken in).
    if (!model_.Allocate(width, height, GL_RGBA32F) || !state_.Allocate(width, height, GL_RGBA32F) ||
        !closedA_.Initialise(width, height, GL_RGBA16F) || !closedB_.Initialise(width, height, GL_RGBA16F) ||
        !motion_.Initialise(width, height, GL_RGBA16F)) {
      ReleaseTargets();
      return false;
    }
    ran_ = false;
  }
  if (!ran_) age_ = -1.0;  // start the model again

  const double dt = frame.dt;
  const bool reset = age_ < 0.0;
  const float sens = std::clamp(frame.sensitivity, 0.0f, 1.0f);
  const float deviations = 5.0f + (1.5f - 5.0f) * sens;
  const double decaySetting = std::clamp(static_cast<double>(frame.decay), 0.0, 0.999);
  const double hold = std::max(1.0, 0.4 / (1.0 - decaySetting));
  const double rate = 1.0 - std::exp(-dt / kNoiseSeconds);

  const float texelX = 1.0f / static_cast<float>(width);
  const float texelY = 1.0f / static_cast<float>(height);
  const GLuint model = model_.Current().GetTexture();
  // Only the stages that read the near motion (1 and 2) see it: stage 3
  // draws it, and a pass never samples what it draws into.
  const auto modelPass = [&](int stage, ffglex::RenderTarget& to, GLuint state) {
    const GLuint nearMotion = stage == 1 || stage == 2 ? closedB_.GetTexture() : 0;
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
              s.Set("stage", static_cast<float>(stage));
            });
  };
  const auto maxPass = [&](ffglex::RenderTarget& from, ffglex::RenderTarget& to, float dx, float dy,
                           float dilate, int radius) {
    RunPass(to, closeProgram_, quad, {{"src", 0, from.GetTexture()}}, [&](ffglex::FFGLShader& s) {
      s.Set("dir", dx, dy);
      s.Set("dilate", dilate);
      s.SetInt("radius", radius);
    });
  };
  // This frame's state from last frame's; where it moved, opened so that
  // single texels of noise do not count (eroded by a texel, into closedB_),
  // read by the foreground pass into closedA_; then spread by 1.7 % of the
  // width each way for the model.
  modelPass(0, state_.Next(), state_.Current().GetTexture());
  modelPass(3, closedB_, state_.Next().GetTexture());
  maxPass(closedB_, motion_, texelX, 0.0f, 0.0f, 1);
  maxPass(motion_, closedB_, 0.0f, texelY, 0.0f, 1);
  modelPass(2, closedA_, state_.Next().GetTexture());
  const int nearMotionSteps = std::clamp(static_cast<int>(std::lround(kNearMotionShare * width)), 1, 12);
  maxPass(closedB_, motion_, texelX, 0.0f, 1.0f, nearMotionSteps);
  maxPass(motion_, closedB_, 0.0f, texelY, 1.0f, nearMotionSteps);
  modelPass(1, model_.Next(), state_.Next().GetTexture());
  model_.Advance();
  state_.Advance();

  // Close: dilate x, dilate y, erode x, erode y, closedA_ -> closedB_ -> ... -> closedA_.
  const int radiusX = std::clamp(static_cast<int>(std::lround(0.004 * width)), 1, 12);
  const int radiusY = std::clamp(static_cast<int>(std::lround(0.012 * height)), 1, 12);
  maxPass(closedA_, closedB_, texelX, 0.0f, 1.0f, radiusX);
  maxPass(closedB_, closedA_, 0.0f, texelY, 1.0f, radiusY);
  maxPass(closedA_, closedB_, texelX, 0.0f, 0.0f, radiusX);
  maxPass(closedB_, closedA_, 0.0f, texelY, 0.0f, radiusY);

  age_ = reset ? dt : age_ + dt;  // the first frame counts as dt of history
  ran_ = true;
  return true;
}

bool ForegroundModel::WarmUp(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame) {
  const bool ran = Run(quad, width, height, frame);
  ReleaseTargets();
  return ran;
}

void ForegroundModel::ReleaseTargets() {
  model_.Release();
  state_.Release();
  closedA_.Release();
  closedB_.Release();
  motion_.Release();
  ran_ = false;
}

void ForegroundModel::Release() {
  modelProgram_.FreeGLResources();
  closeProgram_.FreeGLResources();
  compileFailed_ = false;
  ReleaseTargets();
}

}  // namespace fxpipe
