// The analysis fields: the input analysed at 480 x h (h from the output's
// aspect, AnalysisHeight), which the effect pass, the blob detection and the
// debris read.
//
// Owns. The programs of the field passes (mask, blur and its flat stand-in,
// temporal smoothing, motion, the physics signal and step, the inertia
// low-pass, the ride's still map), compiled at GL initialisation; the
// analysis set: two scratch images, the mask field pair,
// the motion field pair, the body fields P and V (pairs sharing one index,
// each member pair drawn at once through a dual framebuffer), the physics
// signal with its margin, the inertia field and the ride's cells; and the
// foreground model.
//
// Life cycle. Init hands the programs to the instance's schedule (motion
// and inertia only for the effects that use them; program_schedule.h), and
// the foreground model's programs are a job of it. Allocate creates the set on the first frame and
// again when h changes: every field restarts its warm-up and the body fields
// start at rest. Release (GL clean-up) frees every program and target.
//
// A frame. RunFields (mask, two blurs, smoothing, motion), RunForeground or
// SkipForeground, then RunPhysics (signal, spring and body step, and for
// large outputs the inertia low-pass). Each returns what it made; the frame
// driver collects them in a FrameFields and hands that to the passes after.
// The motion pass and the physics run only on frames that read their fields
// (the frame driver decides); after a pause they start again from rest.
// With the mask 1 everywhere (the full-frame scope) a flat program stands in
// for the two blurs, which would give 1 everywhere. Cost per frame, physics
// included: about 9 copy passes of a 1280 x 720 output on the person scope,
// 6 on the full frame, and less than half that at 1920 x 1080 (the set is
// 480 wide whatever the output); the foreground adds its own (foreground.h)
// on the frames that ask for it.
#pragma once

#include <string>

#include "params/settings.h"
#include "pipeline/foreground.h"
#include "pipeline/frame_rules.h"
#include "pipeline/program_schedule.h"
#include "pipeline/targets.h"
#include "sdk/ffglex.h"

namespace fxpipe {

// The fields of one frame, as the field passes made them, for the passes
// that read them (the effect pass, the blob read-back, the debris).
struct FrameFields {
  int height = 0;                                 // the set is kAnalysisWidth x height
  ffglex::RenderTarget* mask = nullptr;           // mask r, luma a
  ffglex::RenderTarget* motion = nullptr;         // motion history r; null without the motion field
  ffglex::RenderTarget* foreground = nullptr;     // foreground r at its own size; null when not made this frame
  GLuint body = 0;                                // body field P after this frame's step
  const ffglex::RenderTarget* inertia = nullptr;  // the inertia low-pass; null without one
  const ffglex::RenderTarget* rideCells = nullptr;  // the ride's still map; null when not made this frame
};

// What the physics step made.
struct BodyFields {
  GLuint body = 0;
  const ffglex::RenderTarget* inertia = nullptr;
  const ffglex::RenderTarget* rideCells = nullptr;
};

// The mask pass's fragment source, with the mask modes' constants.
std::string MaskFieldSource();
// The inertia low-pass's and the ride's still map's, with the ride's constants.
std::string InertiaSource();
std::string RideCellsSource();

class AnalysisFields {
 public:
  // What the field passes read: the input (the part 0..maxU, 0..maxV holds
  // the picture) and the settings of this frame.
  struct Frame {
    GLuint input = 0;
    float maxU = 1.0f;
    float maxV = 1.0f;
    fxparams::MaskMode maskMode = fxparams::MaskMode::kAlpha;
    float lumaKey = 0.12f;
    float edgeSmooth = 0.8f;   // temporal smoothing of the mask field
    float motionSens = 0.5f;   // motion field only
    float motionDecay = 0.9f;  // motion field only
    float dt = 1.0f / 60.0f;   // the time step the smoothing and decay follow
    bool motionWanted = true;  // something reads the motion field this frame
  };

  // Hands the programs to the schedule, the field passes' first, then the
  // inertia low-pass and the foreground model's job; compiles nothing.
  void Init(bool motionField, bool inertiaField, ProgramSchedule& schedule);
  void Release();

  // This frame needs the field passes' programs (ProgramSchedule::Need):
  // true when all of them are ready.
  bool NeedPrograms(ProgramSchedule& schedule);
  // The same for the inertia low-pass; without it a frame does without.
  bool NeedInertia(ProgramSchedule& schedule) { return inertia_ && schedule.Need(inertiaProgram_); }
  // The same for the foreground model's programs.
  bool NeedForeground(ProgramSchedule& schedule);

  // Makes the set 480 x height unless it is so already. `restarted` tells
  // that a new set was made (warm-ups restarted, body at rest). False, with
  // no recorded size, when a target could not be made: the next frame tries
  // the whole set again.
  bool Allocate(int height, bool& restarted);

  // The mask and motion fields of this frame (height, mask, motion set).
  FrameFields RunFields(const ffglex::FFGLScreenQuad& quad, const Frame& frame);
  // The foreground field of this frame, or null when the model could not run.
  ffglex::RenderTarget* RunForeground(const ffglex::FFGLScreenQuad& quad, const ForegroundModel::Frame& frame) {
    const bool ran =
        foreground_.Run(quad, ForegroundModel::FieldWidth(), ForegroundModel::FieldHeight(height_), frame);
    foregroundWarm_ = true;
    return ran ? &foreground_.Field() : nullptr;
  }
  void SkipForeground() { foreground_.Skip(); }
  // A frame without the foreground, once every program is compiled and
  // while the foreground has never run: a step of a hidden update of the
  // model (ForegroundModel::WarmUpStep), so that switching to it later costs
  // no long frame. True when a step was due (then done instead of
  // SkipForeground).
  bool WarmUpForegroundIfDue(const ffglex::FFGLScreenQuad& quad, const ForegroundModel::Frame& frame,
                             const ProgramSchedule& schedule) {
    if (foregroundWarm_ || !foregroundPrepared_ || schedule.FirstFrame() || !schedule.Done() || height_ <= 0)
      return false;
    foregroundWarm_ = foreground_.WarmUpStep(quad, ForegroundModel::FieldWidth(),
                                             ForegroundModel::FieldHeight(height_), frame);
    return true;
  }
  // Body physics with this frame's step; when inertia is on, the inertia
  // low-pass follows for `largeOutput`, else the ride's still map (a texel
  // per kRideCell x kRideCell texels of the body field: 1 where the ride may
  // move a pixel, 0 where its disc is sure to give less than kRideStill).
  // A non-finite inertia counts as 0. Returns the body field, the low-pass
  // field once it exists, and the still map when it was made.
  // Not `wanted` (nothing reads the body field this frame): no pass runs and
  // the fields are left as they are; the next wanted frame starts them from
  // rest, like a new allocation.
  // `effectSize` is the reduced size the effect pass may draw at.
  BodyFields RunPhysics(const ffglex::FFGLScreenQuad& quad, float dt, float inertia, bool largeOutput,
                        const GLint hostViewport[4], Size effectSize, bool wanted = true);

  // For inspection and tests; a frame's passes hand on what the runs return.
  int Height() const { return height_; }  // 0 while no set is allocated
  TargetPair& Mask() { return mask_; }
  TargetPair& Motion() { return motionPair_; }

 private:
  static constexpr int kSignalMargin = 4;  // texels of bodySignal_ beyond the fields on each side

  bool motion_ = false;
  bool inertia_ = false;
  bool motionRested_ = false;  // the motion pass was skipped: its history is stale
  bool bodyRested_ = false;    // the physics passes were skipped: P and V are stale
  bool foregroundPrepared_ = false;  // its programs compiled, or failed to

  ffglex::FFGLShader maskProgram_;
  ffglex::FFGLShader blurProgram_;
  ffglex::FFGLShader blurFlatProgram_;  // the blurs of a mask that is 1 everywhere
  ffglex::FFGLShader motionProgram_;
  ffglex::FFGLShader physicsProgram_;
  ffglex::FFGLShader physicsSignalProgram_;
  ffglex::FFGLShader fieldSmoothProgram_;
  ffglex::FFGLShader inertiaProgram_;
  ffglex::FFGLShader rideCellsProgram_;

  int height_ = 0;  // recorded size; 0 = not allocated
  ffglex::RenderTarget scratchA_;
  ffglex::RenderTarget scratchB_;
  TargetPair mask_;
  TargetPair motionPair_;
  TargetPair bodyP_;  // shares its index with bodyV_
  TargetPair bodyV_;
  DualTarget bodyVP_[2];             // draws bodyV_ and bodyP_ member i at once
  ffglex::RenderTarget bodySignal_;  // the physics window's signal, per texel (32-bit float)
  ffglex::RenderTarget inertiaField_;
  ffglex::RenderTarget ridePeaks_;  // the largest displacement per cell (32-bit float)
  ffglex::RenderTarget rideCells_;  // the still map
  ForegroundModel foreground_;
  bool foregroundWarm_ = false;  // the model has drawn once since GL initialisation
};

}  // namespace fxpipe
