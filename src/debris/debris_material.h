// The ten debris materials as one data table, and the small CPU rules of the
// debris system (which row a Material option picks, the per-frame seed, the
// debris clock). Kept free of GL so they can be checked exactly.
//
// Motion columns drive the physics program, look columns the draw program:
//   mG        gravity in uv/s²; 0 <= mG < 0.5 marks a floating material whose
//             pieces each get a small random gravity (0.02 .. 0.14) instead
//   mTau      drag time constant in seconds for a piece of middle size
//   mInherit  share of the body's velocity a piece takes along
//   mPop      outward pop off the outline
//   mSpin     spin scale
//   mFlutA/W  flutter amplitude and angular frequency (leaves)
//   mStretch  stretch along the travel (drops, sparks)
//   mExpand   growth over the life (gas)
//   mTwinkle  brightness flicker (lights, sparks)
//   mAdditive share of the colour that is added as glow
//   mLife     base life in seconds
//   mSizeMin/Max  size range, in picture heights (half size of a piece)
//   mSpawn    spawn-rate factor
//   mDrip     1 when pieces drip off the underside of a body at rest
//   mQuant    1 when pieces snap to a grid of their own size (digital)
//   mTurb     random buffeting
//   mShape    look: 0 chunk, 1 cut polygon, 2 leaf, 3 drop, 4 gas cloud,
//             5 light, 6 spark streak, 7 grain, 8 digital square
//   mSizeBy   how a violent move changes the size (+ bigger chunks, - smaller drops)
//   mRest     restitution
//   mFric     friction
//   collide   factor applied to the Collide parameter (0: passes through everything)
#pragma once

#include <cstdint>

#include "params/param_table.h"

namespace fxdebris {

// One row: 23 values in this order (mShape is the only integer).
struct DebrisMaterial {
  float mG, mTau, mInherit, mPop, mSpin, mFlutA, mFlutW, mStretch, mExpand, mTwinkle, mAdditive, mLife,
      mSizeMin, mSizeMax, mSpawn, mDrip, mQuant, mTurb;
  int mShape;
  float mSizeBy, mRest, mFric, collide;
};

inline constexpr int kMaterialCount = 10;
static_assert(static_cast<int>(fxparams::Material::kDigital) -
                  static_cast<int>(fxparams::Material::kFragment) + 1 ==
              kMaterialCount);

// Row index = Material option - Material::kFragment ("Fragment" .. "Digital").
// clang-format off
inline constexpr DebrisMaterial kDebrisMaterials[kMaterialCount] = {
  //  mG    mTau  mInh  mPop  mSpin mFlutA mFlutW mStr  mExp mTwi mAdd mLife mSzMin mSzMax mSpawn mDrip mQuant mTurb  shape mSizeBy mRest mFric coll
  { 0.03f, 0.3f, 2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,  0,  0.3f, 0.25f, 0.4f,  1.0f},  // Fragment
  { 4.9f,  2.5f, 1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f,  1,  1.0f, 0.45f, 0.3f,  1.0f},  // Solid
  { 4.9f,  0.09f,1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,  2,  0.5f, 0.1f,  0.6f,  1.0f},  // Leaf Paper
  { 4.9f,  1.5f, 1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,  3, -1.0f, 0.05f, 0.25f, 1.0f},  // Water
  { 4.9f,  0.9f, 0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,  3, -0.5f, 0.0f,  0.9f,  1.0f},  // Viscous
  {-0.9f,  0.45f,0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4,  1.0f, 0.0f,  0.05f, 1.0f},  // Gas Fire
  { 0.0f,  0.35f,0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5,  0.0f, 0.0f,  0.0f,  0.0f},  // Light
  { 2.2f,  0.7f, 1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f,  6, -0.3f, 0.5f,  0.2f,  1.0f},  // Sparks
  { 4.9f,  0.22f,1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7,  0.0f, 0.2f,  0.5f,  1.0f},  // Sand Dust
  { 3.0f,  0.6f, 1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f,  8,  0.5f, 0.3f,  0.3f,  1.0f},  // Digital
};
// clang-format on

// Table row for a Material option: "Fragment" .. "Digital" pick their own
// row, "Auto" and anything before it pick the effect's default material; the
// result is always a valid row.
int MaterialIndex(fxparams::Material materialOption, int defaultMaterial);

// Per-frame seed of the physics program for debris frame n (after its
// increment): repeats every 9973 frames and stays within [1, 8).
float DebrisSeed(std::int64_t frame);

// The debris clock advanced by dt and wrapped into [0, 4096) seconds.
float AdvanceDebrisClock(float clock, float dt);

}  // namespace fxdebris
