// The foreground field, for effects that find blobs of "what is not the
// background" (people walking past a fixed camera): a running background
// model at the analysis size and the closed foreground mask. It runs only on
// frames whose effect asks for it, so the other
// fields and their costs are the same with or without it.
//
// Model. Per texel a running mean of the colour and of its squared
// difference from the mean (the variance). A texel is foreground when its
// colour is more than k standard deviations from the mean, k from
// "Motion_Sens" (0 -> 5 deviations, 1 -> 1.5; 2.9 at the default 0.6). The
// mean of background texels follows with a time constant of 1 s (slow light
// changes are followed; sensor noise is averaged over about a second and
// goes into the variance). Foreground texels leave the model alone, so what
// a person covered is the background again the moment they walk on, however
// long they stood; once a texel has been foreground for the hold time
// 0.4 s / (1 - "Motion_Decay"), at least 1 s (5 s at the default 0.92), it is
// taken into the background with a time constant of 0.5 s: a person who
// stays fades out after several seconds.
// Learning. In the first second after the model starts (first use, a size
// change, or a frame without it) every texel takes the cumulative mean of
// the frames so far: a static scene is learnt at once, and a person who was
// there at the start leaves no lasting ghost.
// Close. Dilate then erode (four one-dimensional passes) by 3 texels across
// and 8 texels up and down: people are upright, so the parts of one person
// (a swinging arm, a foot, the head) join into one region for the detection
// while two people side by side stay apart.
#include "pipeline/foreground.h"

#include <algorithm>
#include <cmath>

#include "glsl/kForegroundCloseFS.h"
#include "glsl/kForegroundFS.h"
#include "glsl/kPassVS.h"
#include "pipeline/pass.h"

namespace {

constexpr double kBackgroundSeconds = 1.0;  // time constant of background texels
constexpr double kAbsorbSeconds = 0.5;      // time constant of texels held past the hold time
constexpr double kLearnSeconds = 1.0;       // cumulative learning at the start
constexpr float kStartVariance = 0.0009f;   // (0.03)^2 until the frames say more

}  // namespace

namespace fxpipe {

bool ForegroundModel::Run(const ffglex::FFGLScreenQuad& quad, int width, int height, const Frame& frame) {
  if (compileFailed_) return false;
  if (!modelProgram_.IsReady()) {
    if (!modelProgram_.Compile(kPassVS, kForegroundFS) || !closeProgram_.Compile(kPassVS, kForegroundCloseFS)) {
      compileFailed_ = true;
      return false;
    }
  }
  if (closedA_.GetWidth() != width || closedA_.GetHeight() != height || !closedA_.Exists()) {
    ReleaseTargets();
    if (!model_.Allocate(width, height, GL_RGBA32F) || !state_.Allocate(width, height, GL_RGBA16F) ||
        !closedA_.Initialise(width, height, GL_RGBA16F) || !closedB_.Initialise(width, height, GL_RGBA16F)) {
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
  const double rate = 1.0 - std::exp(-dt / kBackgroundSeconds);
  const double absorbRate = 1.0 - std::exp(-dt / kAbsorbSeconds);
  const double learnRate = !reset && age_ < kLearnSeconds ? dt / (age_ + dt) : 0.0;

  const float texelX = 1.0f / static_cast<float>(width);
  const float texelY = 1.0f / static_cast<float>(height);
  const GLuint model = model_.Current().GetTexture();
  for (int stage = 0; stage < 2; ++stage) {
    // Stage 0 reads last frame's state and writes this frame's; stage 1 reads it.
    const GLuint state =
        stage == 0 ? state_.Current().GetTexture() : state_.Next().GetTexture();
    RunPass(stage == 0 ? state_.Next() : model_.Next(), modelProgram_, quad,
            {{"inputTexture", 0, frame.input}, {"modelTex", 1, model}, {"stateTex", 2, state}},
            [&](ffglex::FFGLShader& s) {
              s.Set("maxUV", frame.maxU, frame.maxV);
              s.Set("fieldTexel", texelX, texelY);
              s.Set("deviations", deviations);
              s.Set("rate", static_cast<float>(rate));
              s.Set("absorbRate", static_cast<float>(absorbRate));
              s.Set("learnRate", static_cast<float>(learnRate));
              s.Set("hold", static_cast<float>(hold));
              s.Set("dt", static_cast<float>(dt));
              s.Set("startVar", kStartVariance);
              s.Set("reset", reset ? 1.0f : 0.0f);
              s.Set("stage", static_cast<float>(stage));
            });
  }
  model_.Advance();
  state_.Advance();

  // Close: dilate x, dilate y, erode x, erode y, from the state into closedA_.
  struct Step {
    ffglex::RenderTarget* from;
    ffglex::RenderTarget* to;
    float dx, dy, dilate;
    int radius;
  };
  const Step steps[4] = {{&state_.Current(), &closedB_, texelX, 0.0f, 1.0f, 3},
                         {&closedB_, &closedA_, 0.0f, texelY, 1.0f, 8},
                         {&closedA_, &closedB_, texelX, 0.0f, 0.0f, 3},
                         {&closedB_, &closedA_, 0.0f, texelY, 0.0f, 8}};
  for (const Step& step : steps) {
    RunPass(*step.to, closeProgram_, quad, {{"src", 0, step.from->GetTexture()}},
            [&](ffglex::FFGLShader& s) {
              s.Set("dir", step.dx, step.dy);
              s.Set("dilate", step.dilate);
              s.SetInt("radius", step.radius);
            });
  }

  age_ = reset ? dt : age_ + dt;  // the first frame counts as dt of history
  ran_ = true;
  return true;
}

void ForegroundModel::ReleaseTargets() {
  model_.Release();
  state_.Release();
  closedA_.Release();
  closedB_.Release();
  ran_ = false;
}

void ForegroundModel::Release() {
  modelProgram_.FreeGLResources();
  closeProgram_.FreeGLResources();
  compileFailed_ = false;
  ReleaseTargets();
}

}  // namespace fxpipe
