// The frame driver: every GPU pass of a frame in its fixed order. Stabiliser,
// analysis fields at 480 x h, OnFieldsReady, the effect pass on one of three
// routes (debris, reduced scale, direct), then the output stretch or the
// debris, which write the final picture into the framebuffer bound at entry.
#include <algorithm>
#include <cmath>

#include "host/fx_base.h"
#include "pipeline/frame_rules.h"
#include "pipeline/pass.h"

namespace {

// The input record names a 2D texture of this context, of sizes the GL can
// allocate (the stabiliser copies the input at its allocated size). Sampling
// a name that is no texture, or a texture of another kind, would leave a GL
// error for the host and draw garbage. The kind of a texture can only be
// learnt by binding it: a failed binding raises GL_INVALID_OPERATION, which
// is taken back at once (the host hands over its context without a pending
// error), and the binding of the active unit is left as found.
bool UsableInput(const FFGLTextureStruct& input) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const auto limit = static_cast<FFUInt32>(std::max(maxSize, 0));
  if (input.Width > limit || input.Height > limit || input.HardwareWidth > limit || input.HardwareHeight > limit)
    return false;
  if (input.Handle == 0 || glIsTexture(input.Handle) != GL_TRUE) return false;
  GLint previous = 0, bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, input.Handle);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  const bool is2D = static_cast<GLuint>(bound) == input.Handle;
  if (!is2D) glGetError();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return is2D;
}

}  // namespace

FFResult FXBase::Render(const ProcessOpenGLStruct& frame) {
  // 1. No input: nothing is drawn and no GL call is made. An input record
  // that names no usable texture: nothing is drawn either.
  if (frame.numInputTextures < 1 || !frame.inputTextures || !frame.inputTextures[0]) return ffgl::kFail;
  if (!UsableInput(*frame.inputTextures[0])) return ffgl::kFail;

  // 2. Input record, maxUV, analysis set.
  const FFGLTextureStruct& input = *frame.inputTextures[0];
  const FFUInt32 allocatedW = input.HardwareWidth ? input.HardwareWidth : input.Width;
  const FFUInt32 allocatedH = input.HardwareHeight ? input.HardwareHeight : input.Height;
  const float maxU = allocatedW ? static_cast<float>(input.Width) / static_cast<float>(allocatedW) : 1.0f;
  const float maxV = allocatedH ? static_cast<float>(input.Height) / static_cast<float>(allocatedH) : 1.0f;
  const FFGLViewportStruct& viewport = GetViewport();
  const int fieldHeight = fxpipe::AnalysisHeight(viewport.width, viewport.height);
  if (!AllocateAnalysisSet(fieldHeight)) return ffgl::kFail;

  // 3. Mask settings: full-frame scope means mask mode 2 (mask 1 everywhere).
  float maskMode = ParamValue("Mask_Source", 0.0f);
  if (HasParam("Scope") && ParamValue("Scope", 1.0f) < 0.5f) maskMode = 2.0f;
  const float lumaKey = ParamValue("Luma_Key", 0.12f);

  // 4. Host viewport, render scale and effect size.
  GLint hostViewport[4];
  glGetIntegerv(GL_VIEWPORT, hostViewport);
  PerfLogFrameStart();
  const auto scaleParam = GetParam("Render_Scale");
  const int scaleOption = scaleParam ? static_cast<int>(std::floor(scaleParam->GetValue() + 0.5f)) : -1;
  const float scale = fxpipe::RenderScale(scaleOption, hostViewport[2], hostViewport[3]);
  const fxpipe::Size effectSize = fxpipe::EffectRenderSize(hostViewport[2], hostViewport[3], scale);
  const bool largeOutput =
      genericInertia_ && static_cast<double>(effectSize.width) * static_cast<double>(effectSize.height) > 4000000.0;

  // 5-6. Input stabiliser, only on the person.
  BeginPassTimer(0);
  const float edgeSmooth = ParamValue("Edge_Smooth", 0.8f);
  const bool personScope = !HasParam("Scope") || ParamValue("Scope", 1.0f) >= 0.5f;
  GLuint currentInput = input.Handle;
  if (personScope && edgeSmooth > 0.001f) {
    if (!stabiliserRan_) stabilised_.RestartWarmup();
    stabiliserRan_ = true;
    if (StabiliserStep(input, scale, effectSize, edgeSmooth)) currentInput = stabilised_.Current().GetTexture();
  } else {
    stabiliserRan_ = false;
  }

  // 7. Mask, blurs, smoothing and motion, with last frame's time step.
  BeginPassTimer(1);
  RunFieldPasses(currentInput, maxU, maxV, maskMode, lumaKey, edgeSmooth);
  if (ForegroundFieldWanted()) RunForegroundPasses(currentInput, maxU, maxV);
  else foregroundRan_ = false;

  // 8. This frame's time step from the host clock.
  const double now = GetHostTime();
  frameDt_ = fxpipe::FrameDt(lastHostTime_, now);
  lastHostTime_ = now;

  // 9. Body physics and, for large outputs, the once-per-frame inertia low-pass.
  const float inertia = ParamValue("Inertia", 1.0f);
  RunPhysicsPasses(frameDt_, inertia, largeOutput, hostViewport);

  // 10. Fields are ready.
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  OnFieldsReady();

  // 11. Stages that enclose no pass here.
  BeginPassTimer(2);
  BeginPassTimer(3);
  BeginPassTimer(4);

  // 12. Route of the effect pass.
  BeginPassTimer(5);
  const float debrisAmount = ParamValue("Debris", 0.0f);
  const int material = static_cast<int>(std::floor(ParamValue("Material", 0.0f) + 0.5f));
  const fxpipe::EffectRoute route = fxpipe::ChooseRoute(
      material, debrisAmount, scale, [&] { return PrepareDebris(effectSize); },
      [&] { return SetupReducedScale(effectSize); });
  const ffglex::RenderTarget* routeTarget = nullptr;
  if (route == fxpipe::EffectRoute::Debris && fxTexHolder_) routeTarget = &fxTexHolder_->target;
  if (route == fxpipe::EffectRoute::ReducedScale && reducedHolder_) routeTarget = &reducedHolder_->target;

  // 13. Effect pass.
  {
    GLint entryDraw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entryDraw);
    ffglex::ScopedFBOBinding framebuffer(routeTarget ? routeTarget->GetFBO() : static_cast<GLuint>(entryDraw));
    if (routeTarget) {
      glViewport(0, 0, routeTarget->GetWidth(), routeTarget->GetHeight());
      GLfloat clear[4];
      glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
    // While Studio 3D is off (the wrapper main's own test), the variant without it.
    const bool flat = make3D_ && flatProgram_.IsReady() && !(ParamValue("Studio_3D", 0.0f) > 0.001f);
    effectProgram_ = flat ? &flatProgram_ : &MainShader();
    ffglex::FFGLShader& shader = *effectProgram_;
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    if (flat) {
      SendDefaultUniforms(shader);
      SendParams(shader);
    }
    const bool inertiaBound = genericInertia_ && largeOutput && inertiaField_.Exists();
    struct UnitBinding {
      GLuint unit;
      GLuint texture;
    };
    UnitBinding bindings[5];
    int bound = 0;
    bindings[bound++] = {0, currentInput};
    bindings[bound++] = {1, maskField_.Current().GetTexture()};
    if (motionField_) bindings[bound++] = {3, motionFieldPair_.Current().GetTexture()};
    bindings[bound++] = {5, bodyP_.Current().GetTexture()};
    if (inertiaBound) bindings[bound++] = {15, inertiaField_.GetTexture()};
    for (int i = 0; i < bound; ++i) {
      glActiveTexture(GL_TEXTURE0 + bindings[i].unit);
      glBindTexture(GL_TEXTURE_2D, bindings[i].texture);
    }
    glActiveTexture(GL_TEXTURE0);

    shader.SetInt("inputTexture", 0);
    shader.Set("maxUV", maxU, maxV);
    shader.Set("fieldTexel", 1.0f / fxpipe::kAnalysisWidth, 1.0f / static_cast<float>(analysisHeight_));
    if (routeTarget)
      shader.Set("resolution", static_cast<float>(routeTarget->GetWidth()), static_cast<float>(routeTarget->GetHeight()));
    // Overlay sizes are in output pixels whatever size the effect renders at.
    shader.Set("fxOutputSize", routeTarget ? static_cast<float>(hostViewport[2]) : 0.0f,
               routeTarget ? static_cast<float>(hostViewport[3]) : 0.0f);
    shader.SetInt("maskField", 1);
    shader.Set("beatClock", barClock_.Advance(GetBarPhase()));
    if (motionField_) shader.SetInt("motionField", 3);
    shader.SetInt("physField", 5);
    if (inertiaBound) shader.SetInt("inertiaField", 15);
    if (genericInertia_) shader.Set("fxInertiaPre", inertiaBound ? 1.0f : 0.0f);

    SetEffectUniforms();
    Quad().Draw();
    OnEffectDrawn();

    // Extra units first, then units 1 and 0; unit 0 is left active.
    for (int i = bound - 1; i >= 0; --i) {
      glActiveTexture(GL_TEXTURE0 + bindings[i].unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }

  // 14. Output stretch on the reduced-scale route.
  BeginPassTimer(6);
  if (route == fxpipe::EffectRoute::ReducedScale) OutputPass(hostViewport);

  // 15. Debris draws the final picture.
  BeginPassTimer(7);
  if (route == fxpipe::EffectRoute::Debris) {
    SimulateDebris();
    DrawDebris(hostViewport);
  }

  // 16. Leave the host's state as it was given.
  glActiveTexture(GL_TEXTURE0);
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  EndPassTimers();
  PerfLogFrameEnd(hostViewport[2], hostViewport[3], scale);
  return ffgl::kSuccess;
}
