// The foreground field's codes and the stages of its model pass: one
// contract between the C++ that runs the passes or reads the field back (the
// people tracker) and the shader, which sees the same names as constants
// (ForegroundCodesGlsl, put after its #version line).
#pragma once

#include <string>

namespace fxpipe {

// The stages of the model pass (kForegroundFS.glsl), in the order a frame
// runs them.
enum class ForegroundStage : int {
  kState,       // this frame's state from last frame's
  kMoving,      // 1 where the texel moved lately: the near-motion mask, before it is opened and spread
  kForeground,  // the foreground field (the codes below) with the colour, before the close
  kModel,       // the background model, updated from this frame's state
};

// The foreground field's r, per texel.
inline constexpr float kForegroundMoving = 1.0f;  // foreground that moves
inline constexpr float kForegroundStill = 0.75f;  // foreground that is still (a region without movement)
inline constexpr float kBackground = 0.0f;
// Reading the field back: above kForegroundAbove a texel is foreground
// (still or moving), above kMovingAbove it moves.
inline constexpr float kForegroundAbove = 0.5f;
inline constexpr float kMovingAbove = 0.9f;
static_assert(kBackground < kForegroundAbove && kForegroundAbove < kForegroundStill);
static_assert(kForegroundStill < kMovingAbove && kMovingAbove < kForegroundMoving);

// The stages (kStageState, kStageMoving, kStageForeground, kStageModel) and
// the three codes as GLSL constants, one line each.
std::string ForegroundCodesGlsl();

}  // namespace fxpipe
