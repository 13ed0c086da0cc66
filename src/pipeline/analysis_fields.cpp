// The analysis set at 480 x h and the passes that fill it: mask, two blurs,
// temporal smoothing of the mask field, motion, body physics and inertia.
#include "pipeline/analysis_fields.h"

#include <algorithm>
#include <cmath>

#include "glsl/kBlurFS.h"
#include "glsl/kBlurFlatFS.h"
#include "glsl/kFieldSmoothFS.h"
#include "glsl/kInertiaFS.h"
#include "glsl/kMaskFieldFS.h"
#include "glsl/kMotionFS.h"
#include "glsl/kPassVS.h"
#include "glsl/kPhysicsFS.h"
#include "glsl/kPhysicsSignalFS.h"
#include "glsl/kRideCellsFS.h"
#include "pipeline/pass.h"
#include "shaders/ride_constants.h"

namespace fxpipe {

std::string MaskFieldSource() { return WithConstants(kMaskFieldFS, fxparams::MaskModeConstantsGlsl()); }
std::string InertiaSource() { return WithConstants(kInertiaFS, fxshaders::RideConstantsGlsl()); }
std::string RideCellsSource() { return WithConstants(kRideCellsFS, fxshaders::RideConstantsGlsl()); }

void AnalysisFields::Init(bool motionField, bool inertiaField, ProgramSchedule& schedule) {
  motion_ = motionField;
  inertia_ = inertiaField;
  schedule.Add(maskProgram_, kPassVS, MaskFieldSource());
  for (auto [program, fragment] :
       {std::pair{&blurProgram_, kBlurFS}, std::pair{&fieldSmoothProgram_, kFieldSmoothFS},
        std::pair{&physicsSignalProgram_, kPhysicsSignalFS}, std::pair{&physicsProgram_, kPhysicsFS}})
    schedule.Add(*program, kPassVS, fragment);
  schedule.Add(blurFlatProgram_, kPassVS, kBlurFlatFS);
  if (motion_) schedule.Add(motionProgram_, kPassVS, kMotionFS);
  if (inertia_) {
    schedule.Add(inertiaProgram_, kPassVS, InertiaSource());
    schedule.Add(rideCellsProgram_, kPassVS, RideCellsSource());
  }
  // The foreground's pair is compiled as one job, so that switching to it
  // later costs no compile in a frame.
  foregroundPrepared_ = false;
  foregroundWarm_ = false;
  schedule.AddJob(
      &foreground_,
      [this] {
        foreground_.Prepare();
        return foregroundPrepared_ = true;
      },
      [this] { return foregroundPrepared_; });
}

bool AnalysisFields::NeedPrograms(ProgramSchedule& schedule) {
  bool ready = true;
  for (ffglex::FFGLShader* program :
       {&maskProgram_, &blurProgram_, &fieldSmoothProgram_, &physicsSignalProgram_, &physicsProgram_})
    ready = schedule.Need(*program) && ready;
  return (!motion_ || schedule.Need(motionProgram_)) && ready;
}

bool AnalysisFields::NeedForeground(ProgramSchedule& schedule) {
  if (!foregroundPrepared_ && schedule.FirstFrame()) {
    foreground_.Prepare();
    foregroundPrepared_ = true;
  }
  if (!foregroundPrepared_) schedule.Want(&foreground_);
  return foregroundPrepared_;
}

bool AnalysisFields::Allocate(int height, bool& restarted) {
  restarted = false;
  const int width = kAnalysisWidth;
  if (height_ == height && scratchA_.Exists() && scratchB_.Exists()) return true;

  scratchA_.Release();
  scratchB_.Release();
  height_ = 0;
  if (!scratchA_.Initialise(width, height, GL_RGBA16F) || !scratchB_.Initialise(width, height, GL_RGBA16F))
    return false;
  if (!mask_.Allocate(width, height, GL_RGBA16F)) return false;
  height_ = height;
  mask_.RestartWarmup();

  // Everything from here on is cleared at allocation; a failure forgets the
  // recorded size so that the next frame allocates the whole set again.
  auto fail = [this] {
    height_ = 0;
    return false;
  };
  if (motion_) {
    if (!motionPair_.Allocate(width, height, GL_RGBA16F)) return fail();
    ClearTarget(motionPair_.Member(0));
    ClearTarget(motionPair_.Member(1));
    motionPair_.RestartWarmup();
    motionRested_ = false;
  }
  for (int i = 0; i < 2; ++i) {
    bodyP_.Member(i).Release();
    bodyV_.Member(i).Release();
    if (!bodyP_.Member(i).Initialise(width, height, GL_RGBA16F) ||
        !bodyV_.Member(i).Initialise(width, height, GL_RGBA16F))
      return fail();
    if (i == 0 && inertia_) {
      inertiaField_.Release();
      ridePeaks_.Release();
      rideCells_.Release();
      const int cellsX = (width + fxshaders::kRideCell - 1) / fxshaders::kRideCell;
      const int cellsY = (height + fxshaders::kRideCell - 1) / fxshaders::kRideCell;
      if (!inertiaField_.Initialise(width, height, GL_RGBA16F) ||
          !ridePeaks_.Initialise(cellsX, cellsY, GL_RGBA32F) ||
          !rideCells_.Initialise(cellsX, cellsY, GL_RGBA8))
        return fail();
    }
    ClearTarget(bodyP_.Member(i));
    ClearTarget(bodyV_.Member(i));
    if (!bodyVP_[i].Attach(bodyV_.Member(i), bodyP_.Member(i))) return fail();
  }
  bodySignal_.Release();
  if (!bodySignal_.Initialise(width + 2 * kSignalMargin, height + 2 * kSignalMargin, GL_RGBA32F))
    return fail();
  bodyP_.RestartWarmup();
  bodyRested_ = false;
  restarted = true;
  return true;
}

void AnalysisFields::Release() {
  for (ffglex::FFGLShader* program :
       {&maskProgram_, &blurProgram_, &blurFlatProgram_, &motionProgram_, &physicsProgram_,
        &physicsSignalProgram_, &fieldSmoothProgram_, &inertiaProgram_, &rideCellsProgram_})
    program->FreeGLResources();
  scratchA_.Release();
  scratchB_.Release();
  mask_.Release();
  motionPair_.Release();
  bodyP_.Release();
  bodyV_.Release();
  bodyVP_[0].Release();
  bodyVP_[1].Release();
  bodySignal_.Release();
  inertiaField_.Release();
  ridePeaks_.Release();
  rideCells_.Release();
  foreground_.Release();
  foregroundPrepared_ = false;
  foregroundWarm_ = false;
  height_ = 0;
}

FrameFields AnalysisFields::RunFields(const ffglex::FFGLScreenQuad& quad, const Frame& frame) {
  const float texelX = 1.0f / kAnalysisWidth;
  const float texelY = 1.0f / static_cast<float>(height_);

  RunPass(scratchA_, maskProgram_, quad, {{"inputTexture", 0, frame.input}}, [&](ffglex::FFGLShader& s) {
    s.Set("maxUV", frame.maxU, frame.maxV);
    s.Set("fieldTexel", texelX, texelY);
    s.Set("maskMode", static_cast<float>(frame.maskMode));
    s.Set("lumaKey", frame.lumaKey);
  });
  // The blurs of a mask that is 1 everywhere are 1 everywhere: then the
  // flat program stands in for the blur, when it is ready.
  const bool flat = frame.maskMode == fxparams::MaskMode::kEverywhere && blurFlatProgram_.IsReady();
  ffglex::FFGLShader& blur = flat ? blurFlatProgram_ : blurProgram_;
  RunPass(scratchB_, blur, quad, {{"src", 0, scratchA_.GetTexture()}}, [&](ffglex::FFGLShader& s) {
    if (flat) return;
    s.Set("dir", texelX, 0.0f);
    s.Set("passIndex", 0.0f);
  });
  RunPass(scratchA_, blur, quad, {{"src", 0, scratchB_.GetTexture()}}, [&](ffglex::FFGLShader& s) {
    if (flat) return;
    s.Set("dir", 0.0f, texelY);
    s.Set("passIndex", 1.0f);
  });

  // Each channel follows the new value at a frame-rate independent rate.
  const float edgeSmooth = frame.edgeSmooth;
  const float amin = edgeSmooth > fxparams::kAmountOff
                         ? static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * frame.dt))
                         : 1.0f;
  RunPass(mask_.Next(), fieldSmoothProgram_, quad,
          {{"curTex", 0, scratchA_.GetTexture()}, {"prevTex", 1, mask_.Current().GetTexture()}},
          [&](ffglex::FFGLShader& s) {
            s.Set("amin", amin);
            s.Set("warm", mask_.Warm());
          });
  mask_.Advance();

  // The motion pass only while something reads it. Its history is stale
  // after a pause, so it starts again from rest, like a new allocation.
  if (motion_ && !frame.motionWanted) motionRested_ = true;
  if (motion_ && frame.motionWanted) {
    if (motionRested_) {
      ClearTarget(motionPair_.Member(0));
      ClearTarget(motionPair_.Member(1));
      motionPair_.RestartWarmup();
      motionRested_ = false;
    }
    const float sens = frame.motionSens;
    const float decaySetting = std::clamp(frame.motionDecay, 0.0f, 0.999f);
    const float decay = static_cast<float>(std::pow(static_cast<double>(decaySetting), 60.0 * frame.dt));
    RunPass(motionPair_.Next(), motionProgram_, quad,
            {{"inputTexture", 0, frame.input}, {"prevTex", 1, motionPair_.Current().GetTexture()}},
            [&](ffglex::FFGLShader& s) {
              s.Set("maxUV", frame.maxU, frame.maxV);
              s.Set("fieldTexel", texelX, texelY);
              s.Set("sens", sens);
              s.Set("decay", decay);
              s.Set("warm", motionPair_.Warm());
            });
    motionPair_.Advance();
  }
  FrameFields made;
  made.height = height_;
  made.mask = &mask_.Current();
  made.motion = motion_ ? &motionPair_.Current() : nullptr;
  return made;
}

BodyFields AnalysisFields::RunPhysics(const ffglex::FFGLScreenQuad& quad, float dt, float inertia,
                                      bool largeOutput, const GLint hostViewport[4], Size effectSize,
                                      bool wanted) {
  const BodyFields unchanged{bodyP_.Current().GetTexture(),
                             inertiaField_.Exists() ? &inertiaField_ : nullptr};
  if (!wanted) {
    bodyRested_ = true;
    return unchanged;
  }
  if (bodyRested_) {
    for (int i = 0; i < 2; ++i) {
      ClearTarget(bodyP_.Member(i));
      ClearTarget(bodyV_.Member(i));
    }
    bodyP_.RestartWarmup();
    bodyRested_ = false;
  }
  // Like the wrapper main, which rides the body only for Inertia > 0: a value
  // that is not finite drives nothing. In the spring field it would never
  // leave again, as every frame integrates the last one.
  if (!std::isfinite(inertia)) inertia = 0.0f;
  const float texelX = 1.0f / kAnalysisWidth;
  const float texelY = 1.0f / static_cast<float>(height_);
  const float warm = bodyP_.Warm();
  const int next = bodyP_.Index() ^ 1;
  // The window's signal once per texel (with a margin: the window's taps
  // reach 3.5 texels past the edges), then one pass that writes both the
  // spring field V (attachment 0) and the body field P (attachment 1).
  const float fieldW = static_cast<float>(kAnalysisWidth), fieldH = static_cast<float>(height_);
  const float margin = static_cast<float>(kSignalMargin);
  const float signalW = fieldW + 2.0f * margin, signalH = fieldH + 2.0f * margin;
  RunPass(bodySignal_, physicsSignalProgram_, quad,
          {{"fieldTex", 0, mask_.Current().GetTexture()}, {"physVTex", 1, bodyV_.Current().GetTexture()}},
          [&](ffglex::FFGLShader& s) {
            s.Set("fieldTexel", texelX, texelY);
            s.Set("signalToField", signalW / fieldW, signalH / fieldH);
            s.Set("signalToFieldOffset", margin / fieldW, margin / fieldH);
          });
  RunPassInto(bodyVP_[next].GetFBO(), kAnalysisWidth, height_, physicsProgram_, quad,
              {{"fieldTex", 0, mask_.Current().GetTexture()},
               {"physTex", 1, bodyP_.Current().GetTexture()},
               {"physVTex", 2, bodyV_.Current().GetTexture()},
               {"signalTex", 3, bodySignal_.GetTexture()}},
              [&](ffglex::FFGLShader& s) {
                s.Set("fieldTexel", texelX, texelY);
                s.Set("dt", dt);
                s.Set("warm", warm);
                s.Set("inertia", inertia);
                s.Set("fieldToSignal", fieldW / signalW, fieldH / signalH);
                s.Set("fieldToSignalOffset", margin / signalW, margin / signalH);
              });
  bodyP_.Advance();
  bodyV_.SetIndex(bodyP_.Index());

  BodyFields made{bodyP_.Current().GetTexture(), inertiaField_.Exists() ? &inertiaField_ : nullptr};
  if (inertia <= 0.0f) return made;
  const float aspYX = static_cast<float>(hostViewport[3]) / static_cast<float>(std::max(1, hostViewport[2]));
  if (largeOutput && inertiaField_.Exists()) {
    RunPass(inertiaField_, inertiaProgram_, quad, {{"physTex", 0, bodyP_.Current().GetTexture()}},
            [&](ffglex::FFGLShader& s) { s.Set("aspYX", aspYX); });
    return made;
  }
  // The disc is round in the pixels of the effect pass, drawn at the
  // viewport's size or at the reduced effect size, whose aspect the rounding
  // to whole pixels may change: its reach takes the wider of the two.
  const float effectAspYX =
      static_cast<float>(effectSize.height) / static_cast<float>(std::max(1, effectSize.width));
  const fxshaders::RideReach reach = fxshaders::RideReachTexels(std::max(aspYX, effectAspYX), fieldW, fieldH);
  const bool peaks =
      RunPass(ridePeaks_, rideCellsProgram_, quad, {{"physTex", 0, bodyP_.Current().GetTexture()}},
              [&](ffglex::FFGLShader& s) { s.SetInt("reach", 0); });
  if (peaks && RunPass(rideCells_, rideCellsProgram_, quad, {{"peakTex", 0, ridePeaks_.GetTexture()}},
                       [&](ffglex::FFGLShader& s) {
                         s.SetInt("reach", 1);
                         s.Set("reachTexels", reach.x, reach.y);
                         s.Set("still", reach.still);
                       }))
    made.rideCells = &rideCells_;
  return made;
}

}  // namespace fxpipe
