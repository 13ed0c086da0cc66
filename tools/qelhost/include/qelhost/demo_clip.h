// The built-in demo clip: a procedural keyed performer for driving the plugin
// without any file. Frame n is a pure function of (variant, n, width, height):
// no random state, the same picture on every call.
//
// Content (motion at kFramesPerSecond = 30 frames per second, t = n / 30):
//  - a performer: head, neck, torso, two arms with elbows and two legs with
//    knees, drifting left and right across the frame (period 9 s) with arms
//    swinging and one arm raised over the head periodically; a soft alpha
//    matte (about 0.4 % of the height wide) over full transparency;
//  - five bright spots: two on Lissajous paths, one crossing the frame from
//    left to right every 6 s (off screen for 1.5 s of each cycle), one
//    blinking in and out (3 s of every 5 s, with fades) and one held in the
//    performer's right hand.
// Variants: "keyed" (transparent background, alpha matte) and "dark" (the
// same over an opaque dark background, alpha 1 everywhere).
//
// Variant "walkers" is a fixed camera on a street instead: a static textured
// background (a brick wall over a paved walk), sensor noise (a different
// grain every frame, about 2 % deviation) and a slow brightness drift (±5 %
// over 12 s), opaque everywhere, with three people-like figures (head,
// body, swinging arms and legs) walking across in a 10 s cycle:
//  - "green", in front: enters from the left at 0.2 s, stops for exactly one
//    second at 1.9 s to 2.9 s (about a fifth of the way across) and walks on;
//  - "red", further back: walks in from the right from 1.0 s;
//  - "blue", as far back as red: walks in from the left from 3.0 s and
//    crosses red (their pictures overlap) at about 4.7 s.
// Green never overlaps the others; Describe gives every figure's box.
// Pictures are premultiplied RGBA8 (rgb <= a), rows bottom-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelhost/image.h"

namespace qelhost {

enum class ClipVariant { kKeyed, kDark, kWalkers };

// Where things are in a frame, in picture coordinates (uv: 0..1 over the
// picture, origin bottom left, y up). Radii are in units of the picture height.
struct ClipSpot {
  double u = 0, v = 0;
  double radius = 0;
  double strength = 0;    // 0 = not drawn, 1 = fully drawn
  bool onScreen = false;  // some of it inside the picture and strength > 0
};
// A walking figure of the "walkers" variant: its box in uv (clamped to the
// picture) and whether it is walking or standing still.
struct ClipFigure {
  double minU = 0, minV = 0, maxU = 0, maxV = 0;
  bool walking = false;
  bool onScreen = false;  // some of it inside the picture
};
struct ClipTruth {
  double performerMinU = 0, performerMinV = 0, performerMaxU = 0, performerMaxV = 0;
  std::vector<ClipSpot> spots;
  std::vector<ClipFigure> figures;  // walkers only: green, red, blue
};

class DemoClip {
 public:
  static constexpr double kFramesPerSecond = 30.0;

  explicit DemoClip(ClipVariant variant = ClipVariant::kKeyed) : variant_(variant) {}

  ClipVariant Variant() const { return variant_; }
  Image Render(long frame, int width, int height) const;
  // Writes width × height × 4 bytes.
  void RenderInto(long frame, int width, int height, std::uint8_t* rgba) const;
  ClipTruth Describe(long frame, int width, int height) const;

  static std::optional<ClipVariant> VariantFromName(std::string_view name);
  static std::string VariantName(ClipVariant variant);
  static std::vector<std::string> VariantNames();

 private:
  ClipVariant variant_;
};

}  // namespace qelhost
