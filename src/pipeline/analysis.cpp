// The analysis set at 480 x h and the passes that fill it: mask, two blurs,
// temporal smoothing of the mask field, motion, body physics and inertia.
#include <cmath>

#include "host/fx_base.h"
#include "pipeline/pass.h"

using fxpipe::PassTexture;
using fxpipe::RunPass;

bool FXBase::AllocateAnalysisSet(int height) {
  const int width = fxpipe::kAnalysisWidth;
  if (analysisHeight_ == height && scratchA_.Exists() && scratchB_.Exists()) return true;

  scratchA_.Release();
  scratchB_.Release();
  analysisHeight_ = 0;
  if (!scratchA_.Initialise(width, height, GL_RGBA16F) || !scratchB_.Initialise(width, height, GL_RGBA16F)) return false;
  if (!maskField_.Allocate(width, height, GL_RGBA16F)) return false;
  analysisHeight_ = height;
  maskField_.RestartWarmup();

  // Everything from here on is cleared at allocation; a failure forgets the
  // recorded size so that the next frame allocates the whole set again.
  auto fail = [this] {
    analysisHeight_ = 0;
    return false;
  };
  if (motionField_) {
    if (!motionFieldPair_.Allocate(width, height, GL_RGBA16F)) return fail();
    fxpipe::ClearTarget(motionFieldPair_.Member(0));
    fxpipe::ClearTarget(motionFieldPair_.Member(1));
    motionFieldPair_.RestartWarmup();
  }
  for (int i = 0; i < 2; ++i) {
    bodyP_.Member(i).Release();
    bodyV_.Member(i).Release();
    if (!bodyP_.Member(i).Initialise(width, height, GL_RGBA16F) ||
        !bodyV_.Member(i).Initialise(width, height, GL_RGBA16F))
      return fail();
    if (i == 0 && genericInertia_) {
      inertiaField_.Release();
      if (!inertiaField_.Initialise(width, height, GL_RGBA16F)) return fail();
    }
    fxpipe::ClearTarget(bodyP_.Member(i));
    fxpipe::ClearTarget(bodyV_.Member(i));
    if (!bodyVP_[i].Attach(bodyV_.Member(i), bodyP_.Member(i))) return fail();
  }
  bodySignal_.Release();
  if (!bodySignal_.Initialise(width + 2 * kSignalMargin, height + 2 * kSignalMargin, GL_RGBA32F)) return fail();
  bodyP_.RestartWarmup();
  lastHostTime_ = -1.0;
  return true;
}

void FXBase::ReleaseTargets() {
  scratchA_.Release();
  scratchB_.Release();
  maskField_.Release();
  motionFieldPair_.Release();
  bodyP_.Release();
  bodyV_.Release();
  bodyVP_[0].Release();
  bodyVP_[1].Release();
  bodySignal_.Release();
  inertiaField_.Release();
  stabilised_.Release();
  fxpipe::PoolRelease(reducedHolder_);
  fxpipe::PoolRelease(fxTexHolder_);
  analysisHeight_ = 0;
  stabiliserSize_ = {0, 0};
  reducedSize_ = {0, 0};
}

void FXBase::RunFieldPasses(GLuint input, float maxU, float maxV, float maskMode, float lumaKey, float edgeSmooth) {
  const ffglex::FFGLScreenQuad& quad = Quad();
  const float texelX = 1.0f / fxpipe::kAnalysisWidth;
  const float texelY = 1.0f / static_cast<float>(analysisHeight_);

  RunPass(scratchA_, maskProgram_, quad, {{"inputTexture", 0, input}}, [&](ffglex::FFGLShader& s) {
    s.Set("maxUV", maxU, maxV);
    s.Set("fieldTexel", texelX, texelY);
    s.Set("maskMode", maskMode);
    s.Set("lumaKey", lumaKey);
  });
  RunPass(scratchB_, blurProgram_, quad, {{"src", 0, scratchA_.GetTexture()}}, [&](ffglex::FFGLShader& s) {
    s.Set("dir", texelX, 0.0f);
    s.Set("passIndex", 0.0f);
  });
  RunPass(scratchA_, blurProgram_, quad, {{"src", 0, scratchB_.GetTexture()}}, [&](ffglex::FFGLShader& s) {
    s.Set("dir", 0.0f, texelY);
    s.Set("passIndex", 1.0f);
  });

  // Each channel follows the new value at a frame-rate independent rate.
  const float amin =
      edgeSmooth > 0.001f ? static_cast<float>(1.0 - std::pow(0.9 * edgeSmooth, 60.0 * frameDt_)) : 1.0f;
  RunPass(maskField_.Next(), fieldSmoothProgram_, quad,
          {{"curTex", 0, scratchA_.GetTexture()}, {"prevTex", 1, maskField_.Current().GetTexture()}},
          [&](ffglex::FFGLShader& s) {
            s.Set("amin", amin);
            s.Set("warm", maskField_.Warm());
          });
  maskField_.Advance();

  if (motionField_) {
    const float sens = ParamValue("Motion_Sens", 0.5f);
    const float decaySetting = std::clamp(ParamValue("Motion_Decay", 0.9f), 0.0f, 0.999f);
    const float decay = static_cast<float>(std::pow(static_cast<double>(decaySetting), 60.0 * frameDt_));
    RunPass(motionFieldPair_.Next(), motionProgram_, quad,
            {{"inputTexture", 0, input}, {"prevTex", 1, motionFieldPair_.Current().GetTexture()}},
            [&](ffglex::FFGLShader& s) {
              s.Set("maxUV", maxU, maxV);
              s.Set("fieldTexel", texelX, texelY);
              s.Set("sens", sens);
              s.Set("decay", decay);
              s.Set("warm", motionFieldPair_.Warm());
            });
    motionFieldPair_.Advance();
  }
}

void FXBase::RunPhysicsPasses(float dt, float inertia, bool largeOutput, const GLint hostViewport[4]) {
  // Like the wrapper main, which rides the body only for Inertia > 0: a value
  // that is not finite drives nothing. In the spring field it would never
  // leave again, as every frame integrates the last one.
  if (!std::isfinite(inertia)) inertia = 0.0f;
  const ffglex::FFGLScreenQuad& quad = Quad();
  const float texelX = 1.0f / fxpipe::kAnalysisWidth;
  const float texelY = 1.0f / static_cast<float>(analysisHeight_);
  const float warm = bodyP_.Warm();
  const int next = bodyP_.Index() ^ 1;
  // The window's signal once per texel (with a margin: the window's taps
  // reach 3.5 texels past the edges), then one pass that writes both the
  // spring field V (attachment 0) and the body field P (attachment 1).
  const float fieldW = static_cast<float>(fxpipe::kAnalysisWidth), fieldH = static_cast<float>(analysisHeight_);
  const float margin = static_cast<float>(kSignalMargin);
  const float signalW = fieldW + 2.0f * margin, signalH = fieldH + 2.0f * margin;
  RunPass(bodySignal_, physicsSignalProgram_, quad,
          {{"fieldTex", 0, maskField_.Current().GetTexture()}, {"physVTex", 1, bodyV_.Current().GetTexture()}},
          [&](ffglex::FFGLShader& s) {
            s.Set("fieldTexel", texelX, texelY);
            s.Set("signalToField", signalW / fieldW, signalH / fieldH);
            s.Set("signalToFieldOffset", margin / fieldW, margin / fieldH);
          });
  fxpipe::RunPassInto(bodyVP_[next].GetFBO(), fxpipe::kAnalysisWidth, analysisHeight_, physicsProgram_, quad,
                      {{"fieldTex", 0, maskField_.Current().GetTexture()},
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

  if (largeOutput && inertia > 0.0f && inertiaField_.Exists()) {
    const float aspYX = static_cast<float>(hostViewport[3]) / static_cast<float>(std::max(1, hostViewport[2]));
    RunPass(inertiaField_, inertiaProgram_, quad, {{"physTex", 0, bodyP_.Current().GetTexture()}},
            [&](ffglex::FFGLShader& s) { s.Set("aspYX", aspYX); });
  }
}
