// The frame driver: every GPU pass of a frame in its fixed order. Stabiliser,
// analysis fields at 480 x h, OnFieldsReady, the effect pass on one of three
// routes (debris, reduced scale, direct), then the output stretch or the
// debris, which write the final picture into the framebuffer bound at entry.
// The passes belong to the subsystems; the driver reads the parameters once
// into the frame's settings and hands each pass its part of them.
#include <algorithm>
#include <cmath>

#include "debris/debris_material.h"
#include "host/fx_base.h"
#include "pipeline/frame_rules.h"

namespace {

// An effect pass of more pixels than this is a large output: the generic
// inertia's low-pass then runs once per frame at the analysis size rather
// than per output pixel.
constexpr double kLargeOutputPixels = 4000000.0;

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

  // 2. Input record, maxUV, analysis set. A new set starts the frame clock again.
  const FFGLTextureStruct& input = *frame.inputTextures[0];
  const FFUInt32 allocatedW = input.HardwareWidth ? input.HardwareWidth : input.Width;
  const FFUInt32 allocatedH = input.HardwareHeight ? input.HardwareHeight : input.Height;
  const float maxU = allocatedW ? static_cast<float>(input.Width) / static_cast<float>(allocatedW) : 1.0f;
  const float maxV = allocatedH ? static_cast<float>(input.Height) / static_cast<float>(allocatedH) : 1.0f;
  const FFGLViewportStruct& viewport = GetViewport();
  const int fieldHeight = fxpipe::AnalysisHeight(viewport.width, viewport.height);
  bool newFieldSet = false;
  if (!fields_.Allocate(fieldHeight, newFieldSet)) return ffgl::kFail;
  if (newFieldSet) lastHostTime_ = -1.0;
  // The field passes run in every frame: the first one compiles them, and
  // without them (a failed compile) there is no frame.
  if (!fields_.NeedPrograms(schedule_)) return ffgl::kFail;

  // 3. The frame's settings, the framework's and the effect's, read once.
  // The full-frame scope means MaskMode::kEverywhere (mask 1 everywhere).
  const fxparams::ParamValues values = ReadParamValues();
  const fxparams::FrameworkSettings settings = fxparams::ReadFrameworkSettings(values);
  ReadEffectSettings(values);
  const bool personScope = settings.PersonScope();
  ffglex::FFGLShader* effectProgram = ChooseEffectProgram(settings.studio3D);
  if (!effectProgram) return ffgl::kFail;

  // 4. Host viewport, render scale and effect size.
  GLint hostViewport[4];
  glGetIntegerv(GL_VIEWPORT, hostViewport);
  diagnostics_.FrameStart();
  const float scale = fxpipe::RenderScale(settings.renderScale, hostViewport[2], hostViewport[3]);
  const fxpipe::Size effectSize = fxpipe::EffectRenderSize(hostViewport[2], hostViewport[3], scale);
  // Without the inertia low-pass's program (not compiled yet) the wrapper
  // main low-passes per pixel, as for smaller outputs: the same picture.
  const bool largeOutput =
      genericInertia_ &&
      static_cast<double>(effectSize.width) * static_cast<double>(effectSize.height) > kLargeOutputPixels &&
      fields_.NeedInertia(schedule_);

  // 5-6. Input stabiliser, only on the person.
  diagnostics_.BeginStage(fxdiag::Stage::kStab);
  const float edgeSmooth = settings.edgeSmooth;
  GLuint currentInput = input.Handle;
  if (personScope && edgeSmooth > fxparams::kAmountOff && stabiliser_.NeedProgram(schedule_)) {
    const fxpipe::Size allocated{static_cast<int>(allocatedW), static_cast<int>(allocatedH)};
    currentInput =
        stabiliser_.Run(Quad(), {input.Handle, allocated, maxU, maxV, scale, effectSize, edgeSmooth, frameDt_});
  } else {
    stabiliser_.Rest();
  }

  // 7. Mask, blurs, smoothing and motion, with last frame's time step; the
  // foreground when the effect asks for it.
  diagnostics_.BeginStage(fxdiag::Stage::kFields);
  const float motionSens = settings.motionSens;
  const float motionDecay = settings.motionDecay;
  fxpipe::AnalysisFields::Frame fieldFrame;
  fieldFrame.input = currentInput;
  fieldFrame.maxU = maxU;
  fieldFrame.maxV = maxV;
  fieldFrame.maskMode = settings.maskMode;
  fieldFrame.lumaKey = settings.lumaKey;
  fieldFrame.edgeSmooth = edgeSmooth;
  fieldFrame.motionSens = motionSens;
  fieldFrame.motionDecay = motionDecay;
  fieldFrame.dt = frameDt_;
  // Nothing else reads the motion field: the effect's shader, the effect's
  // own use (the blob source) or, on the debris route, the debris.
  const bool debrisPossible = fxpipe::DebrisPossible(settings.material, settings.debris);
  fieldFrame.motionWanted = MotionFieldWanted() || debrisPossible;
  fxpipe::FrameFields fields = fields_.RunFields(Quad(), fieldFrame);
  const fxpipe::ForegroundModel::Frame foregroundFrame{currentInput, maxU,       maxV,
                                                       frameDt_,     motionSens, motionDecay};
  if (ForegroundFieldWanted() && fields_.NeedForeground(schedule_))
    fields.foreground = fields_.RunForeground(Quad(), foregroundFrame);
  else if (!fields_.WarmUpForegroundIfDue(Quad(), foregroundFrame, schedule_))
    fields_.SkipForeground();

  // 8. This frame's time step from the host clock.
  const double now = GetHostTime();
  frameDt_ = fxpipe::FrameDt(lastHostTime_, now);
  lastHostTime_ = now;

  // 9. Body physics and, for large outputs, the once-per-frame inertia low-pass.
  // Read by the ride (Inertia above 0), the Studio 3D look (the body's
  // velocity), the debris and any effect shader that samples it.
  const bool bodyWanted = (std::isfinite(settings.inertia) && settings.inertia > 0.0f) || settings.studio3D ||
                          debrisPossible || effectReadsBody_;
  const fxpipe::BodyFields body = fields_.RunPhysics(Quad(), frameDt_, settings.inertia, largeOutput,
                                                     hostViewport, effectSize, bodyWanted);
  fields.body = body.body;
  fields.inertia = body.inertia;
  fields.rideCells = body.rideCells;
  lastFields_ = fields;

  // 10. Fields are ready.
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  OnFieldsReady(fields);

  // 11. Stages that enclose no pass here.
  diagnostics_.BeginStage(fxdiag::Stage::kHist);
  diagnostics_.BeginStage(fxdiag::Stage::kPre);
  diagnostics_.BeginStage(fxdiag::Stage::kState);

  // 12. Route of the effect pass.
  diagnostics_.BeginStage(fxdiag::Stage::kMain);
  const int debrisMaterial = fxdebris::MaterialIndex(settings.material, DefaultDebrisMaterial());
  const fxpipe::EffectRoute route = fxpipe::ChooseRoute(
      settings.material, settings.debris, scale,
      [&] {
        return DebrisProgramsReady(debrisMaterial, personScope) &&
               debris_.PrepareFrame(effectSize, debrisMaterial);
      },
      [&] { return routes_.PrepareReducedScale(effectSize, schedule_); });
  const ffglex::RenderTarget* routeTarget = route == fxpipe::EffectRoute::Debris         ? debris_.EffectImage()
                                            : route == fxpipe::EffectRoute::ReducedScale ? routes_.ReducedImage()
                                                                                         : nullptr;

  // 13. Effect pass.
  effectProgram_ = effectProgram;
  DrawEffectPass({currentInput, maxU, maxV, routeTarget, largeOutput, &fields}, hostViewport);

  // 14. Output stretch on the reduced-scale route.
  diagnostics_.BeginStage(fxdiag::Stage::kBlit);
  if (route == fxpipe::EffectRoute::ReducedScale) routes_.Stretch(Quad(), hostViewport);

  // 15. Debris draws the final picture.
  diagnostics_.BeginStage(fxdiag::Stage::kDebris);
  if (route == fxpipe::EffectRoute::Debris) DebrisFrame(debrisMaterial, settings, fields, hostViewport);

  // 16. Leave the host's state as it was given.
  glActiveTexture(GL_TEXTURE0);
  glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  diagnostics_.FrameEnd(hostViewport[2], hostViewport[3], scale);

  // The first frame is drawn with what it needed alone; every later one
  // takes the rest a step further.
  if (schedule_.FirstFrame())
    schedule_.FirstFrameDrawn();
  else
    schedule_.Step();
  return ffgl::kSuccess;
}

ffglex::FFGLShader* FXBase::ChooseEffectProgram(bool studio3D) {
  const bool flat = make3D_ && !flatSource_.empty() && !studio3D;
  ffglex::FFGLShader& wanted = flat ? flatProgram_ : MainShader();
  ffglex::FFGLShader* other = flat ? &MainShader() : (flatSource_.empty() ? nullptr : &flatProgram_);
  if (schedule_.Need(wanted)) return &wanted;
  return other && other->IsReady() ? other : nullptr;
}

bool FXBase::DebrisProgramsReady(int material, bool birthsPossible) {
  if (schedule_.FirstFrame()) return debris_.EnsureProgramsFor(material);
  if (debris_.ProgramsReady(material) && debris_.ProgramsWarm(material, birthsPossible)) return true;
  schedule_.Want(&debris_);
  return false;
}

void FXBase::DrawEffectPass(const EffectPassFrame& pass, const GLint hostViewport[4]) {
  const ffglex::RenderTarget* routeTarget = pass.target;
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
  ffglex::FFGLShader& shader = *effectProgram_;
  ffglex::ScopedShaderBinding program(shader.GetGLID());
  // The SDK set the standard and parameter uniforms on the main program
  // before the frame, when it was ready then.
  if (&shader != &MainShader() || !mainUniformsSent_) {
    SendDefaultUniforms(shader);
    SendParams(shader);
  }
  const fxpipe::FrameFields& fields = *pass.fields;
  const bool inertiaBound = genericInertia_ && pass.largeOutput && fields.inertia;
  struct UnitBinding {
    GLuint unit;
    GLuint texture;
  };
  // The physics makes the still map only for the generic inertia and only
  // when it made no low-pass.
  const bool rideCellsBound = fields.rideCells != nullptr;
  UnitBinding bindings[6];
  int bound = 0;
  bindings[bound++] = {kInputUnit, pass.input};
  bindings[bound++] = {kMaskUnit, fields.mask->GetTexture()};
  if (fields.motion) bindings[bound++] = {kMotionUnit, fields.motion->GetTexture()};
  bindings[bound++] = {kBodyUnit, fields.body};
  if (inertiaBound) bindings[bound++] = {kInertiaUnit, fields.inertia->GetTexture()};
  if (rideCellsBound) bindings[bound++] = {kRideCellsUnit, fields.rideCells->GetTexture()};
  for (int i = 0; i < bound; ++i) {
    glActiveTexture(GL_TEXTURE0 + bindings[i].unit);
    glBindTexture(GL_TEXTURE_2D, bindings[i].texture);
  }
  glActiveTexture(GL_TEXTURE0);

  shader.SetInt("inputTexture", kInputUnit);
  shader.Set("maxUV", pass.maxU, pass.maxV);
  shader.Set("fieldTexel", 1.0f / fxpipe::kAnalysisWidth, 1.0f / static_cast<float>(fields.height));
  if (routeTarget)
    shader.Set("resolution", static_cast<float>(routeTarget->GetWidth()), static_cast<float>(routeTarget->GetHeight()));
  // What the shader sees as `resolution`: the route's target, else the SDK's viewport record.
  const FFGLViewportStruct& sdkViewport = GetViewport();
  effectPassSize_.width = routeTarget ? routeTarget->GetWidth() : static_cast<int>(sdkViewport.width);
  effectPassSize_.height = routeTarget ? routeTarget->GetHeight() : static_cast<int>(sdkViewport.height);
  effectPassSize_.outputHeight = routeTarget ? hostViewport[3] : effectPassSize_.height;
  // Overlay sizes are in output pixels whatever size the effect renders at.
  shader.Set("fxOutputSize", routeTarget ? static_cast<float>(hostViewport[2]) : 0.0f,
             routeTarget ? static_cast<float>(hostViewport[3]) : 0.0f);
  shader.SetInt("maskField", kMaskUnit);
  shader.Set("beatClock", barClock_.Advance(GetBarPhase()));
  if (fields.motion) shader.SetInt("motionField", kMotionUnit);
  shader.SetInt("physField", kBodyUnit);
  if (inertiaBound) shader.SetInt("inertiaField", kInertiaUnit);
  if (genericInertia_) shader.Set("fxInertiaPre", inertiaBound ? 1.0f : 0.0f);
  if (rideCellsBound) shader.SetInt("fxRideCells", kRideCellsUnit);
  if (genericInertia_) shader.Set("fxRideCellsOn", rideCellsBound ? 1.0f : 0.0f);

  SetEffectUniforms();
  Quad().Draw();
  OnEffectDrawn();

  // Extra units first, then the mask and input units; unit 0 is left active.
  for (int i = bound - 1; i >= 0; --i) {
    glActiveTexture(GL_TEXTURE0 + bindings[i].unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

// Pieces break off the performer's outline in the person mask; with the
// "Full Frame" scope the mask is 1 everywhere, so nothing can be born there
// and, once the last piece has died, the debris frames only composite.
void FXBase::DebrisFrame(int material, const fxparams::FrameworkSettings& settings, const fxpipe::FrameFields& fields,
                         const GLint hostViewport[4]) {
  fxdebris::SimulationInputs step;
  step.bodyField = fields.body;
  step.maskField = fields.mask->GetTexture();
  step.useMotion = fields.motion != nullptr;
  step.motionField = fields.motion ? fields.motion->GetTexture() : step.maskField;
  step.dt = frameDt_;
  step.amount = settings.debris;
  step.inertia = settings.inertia;
  step.collide = settings.collide;
  step.ground = settings.ground;
  step.material = material;
  step.birthsPossible = settings.PersonScope();
  debris_.SimulateFrame(Quad(), step);

  fxdebris::DrawInputs draw;
  draw.dt = frameDt_;
  draw.material = material;
  debris_.DrawFrame(Quad(), draw, hostViewport);
}
