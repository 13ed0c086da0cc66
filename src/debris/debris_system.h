// The GPU debris system: 96 pieces that break off the effect's picture where
// the performer moves, simulated and drawn entirely on the GPU.
//
// State. Piece i is texel (i, 0) of four 96 x 1 RGBA32F rows (position and
// velocity; life, gravity, angle, spin; size, phase, spawned flag, life
// scale; depth, depth speed, tilt, tilt speed) and owns a 32 x 32 tile of
// the 384 x 256 RGBA8 piece atlas, which holds the square of the effect it
// was cut from. Rows and atlas are kept twice; Current() names the copy with
// the latest state, each frame writes the other copy and then flips.
//
// A frame: Simulate() runs the physics program four times, once per row
// (each pass evaluates the same deterministic update and keeps one row, as
// GL 4.1 offers no cheaper way to write four float outputs per piece into
// separate 1-row textures); Draw() cuts new pieces' tiles into the atlas,
// flips the copies, lists per 16 x 16 tile of the output the pieces that can
// reach it, and draws the final picture, effect and pieces, into the
// framebuffer bound by the caller, each pixel visiting only its tile's list.
// Cost per frame: four draws of 96 fragments, one 384 x 256 pass, one pass
// of one fragment per output tile that tests 96 pieces, and one full-screen
// pass whose cost follows the pieces actually near each pixel (a tile holds
// one or two on average).
//
// Programs. The draw is compiled once per material shape, each variant
// without the code of the other shapes. Where the driver compiles in the
// background (GL_KHR_parallel_shader_compile), StartPrograms() starts all of
// them at GL initialisation and the frames poll and draw without debris
// until the programs they need are ready. Where it does not, PrepareStep()
// compiles one program per call and then draws each once off screen (the
// driver generates a program's code at its first draw), one per call, so
// that no frame pays for more than one; EnsureProgramsFor() compiles what
// one material needs at once, for a first frame that needs it.
//
// Idle frames. While no piece can be alive and none can be born (the caller
// says whether births are possible), Draw(idle) only composites the effect:
// the physics, atlas and tile passes are skipped, the picture is the same.
//
// The frame of the debris route. PrepareFrame holds the effect image fxTex,
// an 8-bit image of the effect size from the process-wide pool, which the
// effect pass draws into; SimulateFrame and DrawFrame then step the pieces
// and draw the final picture from it.
//
// Life cycle. Nothing exists until the programs are started and the state
// is first prepared. While the caller does not simulate, the pieces freeze.
// Release() frees every GL object, lets go of the effect image and forgets
// the size, so the next preparation starts from dead pieces; the copy index,
// clock and frame counter survive it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "debris/debris_material.h"
#include "pipeline/frame_rules.h"
#include "pipeline/targets.h"
#include "sdk/ffglex.h"

namespace fxdebris {

inline constexpr int kPieceCount = 96;
inline constexpr int kStateRowCount = 4;
inline constexpr int kAtlasWidth = 384;  // 12 x 8 tiles of 32 x 32
inline constexpr int kAtlasHeight = 256;
inline constexpr int kShapeCount = 9;     // mShape 0..8
inline constexpr int kDrawTileSize = 16;  // output pixels per side of a piece-list tile

// Fragment sources of the debris programs (all drawn with kPassVS). `draw`
// is the template of every shape's variant (DrawSourceForShape).
struct DebrisSources {
  const char* physics;
  const char* draw;
  const char* atlas;
  const char* tiles;
};
DebrisSources DefaultDebrisSources();

// The draw's source for one material shape: DEBRIS_SHAPE defined right
// after the template's #version line.
std::string DrawSourceForShape(const char* drawTemplate, int shape);

// Every fragment source the system hands to the driver, with a name
// ("physics", "atlas", "tiles", "draw shape 0" ..), for checks of the GLSL.
std::vector<std::pair<std::string, std::string>> DebrisFragmentSources(
    const DebrisSources& sources = DefaultDebrisSources());

// What one simulation step reads. Textures are GL names.
struct SimulationInputs {
  GLuint effect = 0;       // fxTex: the effect pass output
  GLuint bodyField = 0;    // body field P [current]: rg body velocity in uv/s
  GLuint maskField = 0;    // mask field [current]: r mask, g small blur, b wide blur
  GLuint motionField = 0;  // motion field [current], or the mask field when there is none
  bool useMotion = false;
  float dt = 1.0f / 60.0f;
  float amount = 0.0f;  // Debris
  float inertia = 1.0f;
  float collide = 1.0f;
  float ground = 1.0f;
  int material = 0;  // table row 0..9
  // False promises that no piece can be born this frame (no outline to break off).
  bool birthsPossible = true;
};

struct DrawInputs {
  GLuint effect = 0;  // fxTex
  float dt = 1.0f / 60.0f;
  int material = 0;
};

class DebrisSystem {
 public:
  DebrisSystem() = default;
  DebrisSystem(const DebrisSystem&) = delete;
  DebrisSystem& operator=(const DebrisSystem&) = delete;

  // Starts compiling every program unless already started (see Programs
  // above); `quad` draws the off-screen warm-up where the driver compiled
  // at once. A program that fails to compile releases them all and sets
  // the failed flag; from then on nothing is compiled until Release().
  void StartPrograms(const ffglex::FFGLScreenQuad& quad, const DebrisSources& sources = DefaultDebrisSources());

  // True when the programs a frame of this material row needs are ready.
  // Takes up finished background compiles; never compiles or waits.
  bool ProgramsReady(int material);

  // One step towards every program compiled and drawn once off screen: the
  // next program compiled (or a finished background compile taken up), else
  // the next warm-up draw. True once nothing is left (or a program failed).
  bool PrepareStep(const ffglex::FFGLScreenQuad& quad, const DebrisSources& sources = DefaultDebrisSources());
  // True when every program the next frame of this material row draws
  // (an idle frame only composites) has been drawn once, off screen or in a
  // frame: its code is generated.
  bool ProgramsWarm(int material, bool birthsPossible) const;
  bool Prepared() const { return programsFailed_ || warmUps_ >= kWarmUpCount; }

  // Compiles now, or waits for, the programs a frame of this material row
  // needs. False when one fails (all are released, the failed flag set).
  bool EnsureProgramsFor(int material, const DebrisSources& sources = DefaultDebrisSources());

  // Compiles every program now and waits for them (tests and tools). False
  // when any fails, which releases all and sets the failed flag.
  bool EnsurePrograms(const DebrisSources& sources = DefaultDebrisSources());

  // Creates the rows and atlas (both copies, cleared: all pieces dead) when
  // they do not exist, and records w x h as the debris size. A new size
  // keeps the pieces in flight. A failed creation releases what was made.
  bool EnsureState(int width, int height);

  // Whether a piece may be alive: false once every piece has died for
  // certain (a bound on the lives kept on the CPU), true after any frame in
  // which births were possible.
  bool MayHaveLivingPieces() const { return lifeBound_ > 0.0; }

  // One physics step into the other copy of every row (the copy index flips
  // in Draw). Needs the programs and the state; the viewport is restored.
  // An idle frame (no piece can be alive, none can be born) only advances
  // the clock and frame counter, as a step would.
  void Simulate(const ffglex::FFGLScreenQuad& quad, const SimulationInputs& in);
  bool IdleFrame() const { return idleFrame_; }

  // Atlas pass, flip, piece lists, then the draw pass into the framebuffer
  // bound now, at `viewport` (left in force). After an idle step only the
  // draw runs, with empty lists: the same picture for a fraction of the work.
  void Draw(const ffglex::FFGLScreenQuad& quad, const DrawInputs& in, const GLint viewport[4]);

  // A frame of the debris route. PrepareFrame: true when the programs of
  // material row `material` are ready (a background compile may still be at
  // it: the frame is then drawn without debris), the effect image of the
  // effect size is held and the state exists. SimulateFrame and DrawFrame
  // are Simulate and Draw with the effect image as `effect`; both do nothing
  // while no image is held.
  bool PrepareFrame(fxpipe::Size effectSize, int material);
  const ffglex::RenderTarget* EffectImage() const { return effectImage_ ? &effectImage_->target : nullptr; }
  void SimulateFrame(const ffglex::FFGLScreenQuad& quad, SimulationInputs in);
  void DrawFrame(const ffglex::FFGLScreenQuad& quad, DrawInputs in, const GLint viewport[4]);

  // Frees every GL object, lets go of the effect image, forgets the debris
  // size and the failed flag.
  void Release();

  // Every program compiled and ready.
  bool HasPrograms() const;
  bool ProgramsFailed() const { return programsFailed_; }
  bool HasState() const;
  int Current() const { return current_; }
  fxpipe::Size DebrisSize() const { return size_; }
  // w / h of the debris size, 1.7778 while it has none.
  float Aspect() const;
  float Clock() const { return clock_; }
  std::int64_t FrameCount() const { return frames_; }
  // Puts the debris clock and frame counter where a long set would have them.
  void SetClock(float clock, std::int64_t frames);

  ffglex::RenderTarget& Row(int stage, int copy) { return rows_[stage & 3][copy & 1]; }
  ffglex::RenderTarget& Atlas(int copy) { return atlas_[copy & 1]; }

 private:
  // Compiles (or starts) every program; a failure releases them all and sets the failed flag.
  bool CompilePrograms(const DebrisSources& sources, ffglex::CompileMode mode);
  bool CreateState();
  void ReleaseState();
  void ReleasePrograms();
  // Finishes programs whose compile has completed; `wait` blocks until all have.
  void PollPrograms(bool wait);
  // Compiles one program now unless it is ready or being compiled; false when it fails.
  bool CompileOne(ffglex::FFGLShader& program, const std::string& fragment);
  void FailPrograms();
  // The off-screen draws: `step` 0 physics, 1 atlas, 2 piece lists, then
  // the draw of each shape a material uses, then the composite.
  static constexpr int kWarmUpCount = 4 + kShapeCount;
  // Bits of warm_: the programs drawn once, in the warm-up steps' order.
  enum WarmProgram {
    kWarmPhysics = 0,
    kWarmAtlas = 1,
    kWarmTiles = 2,
    kWarmDraw = 3,
    kWarmComposite = 3 + kShapeCount
  };
  static constexpr std::uint32_t WarmBit(int program) { return 1u << program; }
  void WarmUp(const ffglex::FFGLScreenQuad& quad);
  void WarmUpStep(const ffglex::FFGLScreenQuad& quad, int step);
  bool EnsureTileTarget(int width, int height);
  void ListPieces(const ffglex::FFGLScreenQuad& quad, const DebrisMaterial& m, float dt, const GLint viewport[4]);
  void DrawPass(const ffglex::FFGLScreenQuad& quad, const DrawInputs& in, const GLint viewport[4]);

  ffglex::FFGLShader physicsProgram_;
  ffglex::FFGLShader atlasProgram_;
  ffglex::FFGLShader tilesProgram_;
  ffglex::FFGLShader compositeProgram_;  // frames without a living piece
  ffglex::FFGLShader drawPrograms_[kShapeCount];
  bool programsStarted_ = false;
  bool programsFailed_ = false;
  int warmUps_ = 0;         // off-screen draws done (PrepareStep)
  std::uint32_t warm_ = 0;  // WarmBit of each program drawn once

  ffglex::RenderTarget rows_[kStateRowCount][2];
  ffglex::RenderTarget atlas_[2];
  ffglex::RenderTarget tiles_;  // piece lists, one texel per output tile
  fxpipe::PoolEntry* effectImage_ = nullptr;  // fxTex, held while the debris route is taken
  int current_ = 0;
  fxpipe::Size size_{0, 0};
  float clock_ = 0.0f;
  std::int64_t frames_ = 0;
  double lifeBound_ = 0.0;  // no piece has more life left than this
  bool idleFrame_ = false;  // the last step was idle
};

}  // namespace fxdebris
