/*
 * Draws synthetic clip frames from the frame number and picture size, and describes where the
 * moving things are in them. RenderInto paints either a street with walkers or a performer with
 * light spots over a transparent or dark background. Describe calls the same placement functions
 * (PerformerAt, SpotsAt, WalkerAt), so a change to the motion reaches picture and description
 * together. Geometry is computed in P space and row 0 of the output is the bottom row. No state is
 * kept between frames, so they can be asked for in any order.
 */
#include "qelhost/demo_clip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace qelhost {
namespace {

constexpr double kTau = 6.283185307179586;

struct Vec2 {
  double x = 0, y = 0;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

// Direction at `angle` from straight down, counter-clockwise.
Vec2 FromDown(double angle) { return {std::sin(angle), -std::cos(angle)}; }

struct Colour {
  double r = 0, g = 0, b = 0;
};

// A body part: a capsule (segment a-b with radius) of one colour. A circle
// is a capsule with a == b. Everything is in P space: x runs 0..aspect,
// y 0..1 from the bottom, lengths in units of the picture height.
struct Part {
  Vec2 a, b;
  double radius = 0;
  Colour colour;
  double stripes = 0;  // horizontal stripe contrast (the shirt)
};

// Signed distance to the outline, negative inside. h is the nearest point on the segment as a
// fraction of a-b, clamped to the ends; for a circle the length is 0 and the test avoids dividing
// by it. With a = (0,0), b = (0,1), radius 0.1 and p = (0.3,0.5), h is 0.5 and the result 0.3 -
// 0.1 = 0.2.
double CapsuleDistance(Vec2 p, const Part& part) {
  const Vec2 ab = part.b - part.a;
  const double len2 = Dot(ab, ab);
  const double h = len2 > 0 ? std::clamp(Dot(p - part.a, ab) / len2, 0.0, 1.0) : 0.0;
  return Length(p - (part.a + ab * h)) - part.radius;
}

// Rises from 0 at e0 to 1 at e1 with flat ends, 0.5 halfway. The two edges must differ, as their
// difference is the divisor.
double Smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// The order is torso, neck, head, four leg parts, four arm parts. It affects the colour only on a
// tie, because the painter picks the nearest part. rightHand is kept apart so that SpotsAt can
// attach a light to it.
struct Pose {
  std::array<Part, 11> parts;
  Vec2 rightHand;
};

// Joints are placed relative to the hip or the neck, which share cx and bob, so drift and bob
// carry through the whole body.
Pose PerformerAt(double t, double aspect) {
  const Colour skin{0.72, 0.52, 0.40};
  const Colour sleeve{0.20, 0.36, 0.62};
  const Colour shirt{0.16, 0.30, 0.58};
  const Colour trousers{0.14, 0.13, 0.20};

  // One full drift takes 9 s; the centre moves between 0.28 and 0.72 of the picture width.
  const double walk = std::sin(kTau * t / 9.0);  // drift across the frame
  const double step = kTau * 0.9 * t;            // leg and bob rhythm
  const double cx = aspect * (0.5 + 0.22 * walk);
  const double bob = 0.012 * std::fabs(std::sin(step));
  const Vec2 hip{cx, 0.43 + bob};
  const Vec2 neck{cx + 0.008 * std::sin(step * 0.5), 0.69 + bob};
  const Vec2 head{neck.x + 0.006 * std::sin(kTau * 0.4 * t), neck.y + 0.095};

  Pose pose;
  auto& p = pose.parts;
  p[0] = {hip, neck, 0.072, shirt, 0.12};              // torso
  p[1] = {neck, neck + Vec2{0, 0.04}, 0.03, skin, 0};  // neck
  p[2] = {head, head, 0.062, skin, 0};                 // head

  // Legs: thigh swings around the hip, the knee bends on the back swing.
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1.0 : -1.0;
    const double swing = 0.32 * sign * std::sin(step);
    // max keeps the bend from going negative, so the knee folds in one direction only, and sign
    // puts the two legs half a cycle apart.
    const double bend = 0.35 * std::max(0.0, -sign * std::sin(step + 0.6));
    const Vec2 hipJoint = hip + Vec2{0.04 * (side == 0 ? -1 : 1), 0.0};
    const Vec2 knee = hipJoint + FromDown(swing) * 0.19;
    const Vec2 foot = knee + FromDown(swing - bend) * 0.19;
    p[3 + side * 2] = {hipJoint, knee, 0.036, trousers, 0};
    p[4 + side * 2] = {knee, foot, 0.03, trousers, 0};
  }

  // Arms: the left swings, the right is raised over the head periodically.
  const Vec2 leftShoulder = neck + Vec2{-0.085, -0.025};
  const Vec2 rightShoulder = neck + Vec2{0.085, -0.025};
  const double leftAngle = -(0.25 + 0.55 * (0.5 + 0.5 * std::sin(kTau * 0.6 * t)));
  // The sine is mapped to 0..1 and then steepened, so raise rests at 0 or 1 for part of each 5 s
  // period.
  const double raise = Smoothstep(0.2, 0.8, 0.5 + 0.5 * std::sin(kTau * t / 5.0 + 1.0));
  // A quarter turn (1.57) is level, so 0.3 hangs down and 0.3 + 2.3 = 2.6 points above the
  // shoulder; the last term waves the arm by up to 0.25.
  const double rightAngle = 0.3 + 2.3 * raise + 0.25 * std::sin(kTau * 0.7 * t);
  const Vec2 leftElbow = leftShoulder + FromDown(leftAngle) * 0.15;
  const Vec2 leftHand = leftElbow + FromDown(leftAngle - 0.5) * 0.14;
  const Vec2 rightElbow = rightShoulder + FromDown(rightAngle) * 0.15;
  const Vec2 rightHand = rightElbow + FromDown(rightAngle + 0.4 + 0.3 * raise) * 0.14;
  p[7] = {leftShoulder, leftElbow, 0.028, sleeve, 0};
  p[8] = {leftElbow, leftHand, 0.023, skin, 0};
  p[9] = {rightShoulder, rightElbow, 0.028, sleeve, 0};
  p[10] = {rightElbow, rightHand, 0.023, skin, 0};
  pose.rightHand = rightHand;
  return pose;
}

struct Spot {
  Vec2 centre;
  double radius = 0;
  double strength = 0;
  Colour colour;
};

// Spots are painted in array order, so the light in the hand lies over the others. The pose must
// be that of the same t and aspect, or this light would leave the hand.
std::array<Spot, 5> SpotsAt(double t, double aspect, const Pose& pose) {
  std::array<Spot, 5> s;
  s[0] = {{aspect * (0.5 + 0.38 * std::sin(kTau * t / 7.3)), 0.55 + 0.30 * std::sin(kTau * t / 5.1 + 0.7)},
          0.030,
          1.0,
          {1.0, 0.85, 0.5}};
  s[1] = {
      {aspect * (0.5 + 0.42 * std::cos(kTau * t / 6.1 + 1.3)), 0.50 + 0.35 * std::sin(kTau * t / 8.7 + 2.1)},
      0.025,
      1.0,
      {0.6, 0.9, 1.0}};
  // Crosses from off the left edge to off the right edge in 4.5 s of every 6 s.
  const double crossing = std::fmod(t, 6.0) / 4.5;
  const double r2 = 0.035;
  // Starts at -0.035 and ends at aspect + 0.035, just outside the picture, so switching the
  // strength off past 1 is not visible. At t = 2.25 crossing is 0.5, which puts the centre at x =
  // aspect / 2 and y = 0.78.
  s[2] = {{-r2 + crossing * (aspect + 2 * r2), 0.84 - 0.12 * crossing},
          r2,
          crossing <= 1.0 ? 1.0 : 0.0,
          {1.0, 0.95, 0.8}};
  // On for 3 s of every 5 s, with 0.3 s fades.
  const double cycle = std::fmod(t, 5.0);
  // Strength is 0 before 0.4 s and after 3.4 s, so the jump of cycle back to 0 falls in the dark
  // part.
  const double blink = Smoothstep(0.4, 0.7, cycle) * (1.0 - Smoothstep(3.1, 3.4, cycle));
  s[3] = {{aspect * 0.82, 0.26}, 0.040, blink, {1.0, 0.7, 0.9}};
  s[4] = {pose.rightHand, 0.022, 1.0, {1.0, 1.0, 0.9}};
  return s;
}

// Rounds a 0..1 value to 0..255 (clamped).
std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); }

double Time(long frame) { return static_cast<double>(frame) / DemoClip::kFramesPerSecond; }

// Premultiplied "over" into a float accumulator (r, g, b, a).
void Over(double* dst, double r, double g, double b, double a) {
  // The source colour must already be multiplied by a. Painting alpha 0.5 over alpha 0.5 leaves
  // 0.5 + 0.5 * 0.5 = 0.75.
  const double keep = 1.0 - a;
  dst[0] = r + dst[0] * keep;
  dst[1] = g + dst[1] * keep;
  dst[2] = b + dst[2] * keep;
  dst[3] = a + dst[3] * keep;
}

// Takes v before u. The performer and spots are blended over these values, so alpha 0 for the
// keyed variant keeps the area around them transparent.
void Background(ClipVariant variant, double v, double u, double* out) {
  if (variant == ClipVariant::kKeyed) {
    out[0] = out[1] = out[2] = out[3] = 0.0;
    return;
  }
  // Dark stage: a faint vertical gradient with a slightly lighter floor.
  const double floor = v < 0.06 ? 0.025 : 0.0;
  const double vignette = 1.0 - 0.25 * (u - 0.5) * (u - 0.5);
  out[0] = (0.035 + 0.03 * v + floor) * vignette;
  out[1] = (0.040 + 0.03 * v + floor) * vignette;
  out[2] = (0.060 + 0.05 * v + floor) * vignette;
  out[3] = 1.0;
}

// ---- The "walkers" variant ----

// Deterministic hash of integers to 0..1.
double Hash(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // Unsigned arithmetic wraps by definition, so large products are well defined and equal inputs
  // give equal results.
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ z * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<double>(h & 0xffffffu) / 16777216.0;
}

// The street, in P space (y 0..1 from the bottom): a paved walk below 0.42,
// a brick wall above, each brick and slab its own tone.
Colour StreetAt(double px, double py) {
  if (py < 0.42) {
    const double sx = px / 0.11, sy = py / 0.07;
    const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
    // A joint takes the first 6% of a slab's width or 8% of its height and darkens that slab's own
    // tone.
    const bool joint = sx - ix < 0.06 || sy - iy < 0.08;
    const double tone =
        0.42 + 0.08 * Hash(static_cast<std::uint32_t>(ix + 999), static_cast<std::uint32_t>(iy + 99), 7);
    const double k = joint ? 0.75 * tone : tone;
    return {k, k * 0.98, k * 0.93};
  }
  const double by = (py - 0.42) / 0.045;
  const int row = static_cast<int>(std::floor(by));
  const double bx = px / 0.1 + (row % 2 ? 0.5 : 0.0);
  const int column = static_cast<int>(std::floor(bx));
  const bool mortar = by - row < 0.14 || bx - column < 0.06;
  if (mortar) return {0.62, 0.60, 0.56};
  const double tone =
      0.85 + 0.3 * Hash(static_cast<std::uint32_t>(column + 999), static_cast<std::uint32_t>(row), 3);
  return {0.52 * tone, 0.32 * tone, 0.26 * tone};
}

struct Walker {
  std::array<Part, 7> parts;  // body, head, two legs, two arms, neck
  bool walking = false;
};

// Figure i (0 green, 1 red, 2 blue) at time t of the 10 s cycle: its
// position along the walk and whether it moves now.
Walker WalkerAt(int i, double t, double aspect) {
  // speed is signed: red starts off the right edge and walks left. height scales the whole figure,
  // and ground is the level its legs stand on.
  struct Path {
    double start, x0, speed, ground, height;
    Colour coat;
  };
  const Path paths[3] = {
      {0.2, -0.15, 0.3, 0.03, 0.32, {0.16, 0.62, 0.22}},           // green, in front, stops
      {1.0, aspect + 0.15, -0.35, 0.45, 0.3, {0.80, 0.16, 0.12}},  // red, at the back
      {3.0, -0.15, 0.45, 0.41, 0.31, {0.12, 0.22, 0.78}},          // blue, at the back
  };
  const Path& path = paths[i];
  double walked = std::max(0.0, t - path.start);
  bool walking = t > path.start;
  if (i == 0) {  // green stands still from 1.9 s to 2.9 s
    // stop is 1.9 - 0.2 = 1.7 s of walking. At t = 2.5 walked is 2.3, and max(1.7, 1.3) holds it
    // at 1.7, so x stays at -0.15 + 0.3 * 1.7 = 0.36. At t = 3.9 it is 3.7 - 1.0 = 2.7, so the
    // path goes on without a jump.
    const double stop = 1.9 - path.start;
    if (walked > stop && walked < stop + 1.0) walking = false;
    walked = walked <= stop ? walked : std::max(stop, walked - 1.0);
  }
  const double x = path.x0 + path.speed * walked;
  const double h = path.height;
  // Zero when standing, which makes both the bob and the limb swing 0, so the figure stands
  // upright with its legs together.
  const double step = walking ? kTau * 1.6 * walked / (0.8 + h) : 0.0;  // stride
  const double bob = 0.01 * h * std::fabs(std::sin(step));
  const Vec2 hip{x, path.ground + 0.47 * h + bob};
  const Vec2 shoulder{x, path.ground + 0.80 * h + bob};
  const Vec2 head{x, path.ground + 0.91 * h + bob};
  const Colour trousers{0.10, 0.10, 0.13};
  const Colour skin{0.86, 0.66, 0.52};

  Walker w;
  w.walking = walking;
  auto& p = w.parts;
  p[0] = {hip, shoulder, 0.11 * h, path.coat, 0};
  p[1] = {head, head, 0.085 * h, skin, 0};
  const double swing = 0.45 * std::sin(step);
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1.0 : -1.0;
    p[2 + side] = {hip, hip + FromDown(sign * swing) * (0.47 * h), 0.055 * h, trousers, 0};
    p[4 + side] = {shoulder + Vec2{0, -0.02 * h}, shoulder + FromDown(-sign * swing * 0.8) * (0.36 * h),
                   0.04 * h, path.coat, 0};
  }
  p[6] = {shoulder, head, 0.035 * h, skin, 0};
  return w;
}

// The walk repeats every 10 s. RenderWalkers takes grain and gain from the frame number itself, so
// they do not restart with it.
double CycleTime(long frame) { return std::fmod(Time(frame), 10.0); }

// The box around every part of a figure, in P space.
struct Bounds {
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
};

// A capsule's extremes lie on its end circles, so both ends widened by the radius give the exact
// box.
template <std::size_t N>
Bounds BoundsOf(const std::array<Part, N>& parts) {
  Bounds box;
  for (const Part& part : parts) {
    box.minX = std::min({box.minX, part.a.x - part.radius, part.b.x - part.radius});
    box.maxX = std::max({box.maxX, part.a.x + part.radius, part.b.x + part.radius});
    box.minY = std::min({box.minY, part.a.y - part.radius, part.b.y - part.radius});
    box.maxY = std::max({box.maxY, part.a.y + part.radius, part.b.y + part.radius});
  }
  return box;
}

// This variant is opaque, so straight and premultiplied colour are the same. Figures are placed
// once per frame, then blended over the street pixel by pixel.
void RenderWalkers(long frame, int width, int height, std::uint8_t* rgba) {
  const double t = CycleTime(frame);
  const double aspect = static_cast<double>(width) / height;
  const double pixel = 1.0 / height;
  const double gain =
      1.0 + 0.05 * std::sin(kTau * static_cast<double>(frame) / DemoClip::kFramesPerSecond / 12.0);
  std::array<Walker, 3> walkers;
  std::array<double, 4> boxes[3];  // x0, y0, x1, y1 in P space, with a pixel to spare
  for (int i = 0; i < 3; ++i) {
    walkers[i] = WalkerAt(i, t, aspect);
    const Bounds box = BoundsOf(walkers[i].parts);
    // Edges fade out half a pixel beyond the outline; the extra pixel keeps the box test from
    // cutting them off.
    boxes[i] = {box.minX - pixel, box.minY - pixel, box.maxX + pixel, box.maxY + pixel};
  }
  const std::uint32_t grain = static_cast<std::uint32_t>(frame);
  for (int y = 0; y < height; ++y) {
    const double py = (y + 0.5) * pixel;
    std::uint8_t* out = rgba + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const double px = (x + 0.5) * pixel;
      const Colour street = StreetAt(px, py);
      double c[3] = {street.r, street.g, street.b};
      // Back to front: red and blue behind green.
      for (int i : {1, 2, 0}) {
        if (px < boxes[i][0] || px > boxes[i][2] || py < boxes[i][1] || py > boxes[i][3]) continue;
        // Taking the nearest part of the whole figure gives one coverage value, so joints where
        // parts overlap show no seam.
        double nearest = 1e9;
        const Part* owner = nullptr;
        for (const Part& part : walkers[i].parts) {
          const double d = CapsuleDistance({px, py}, part);
          if (d < nearest) {
            nearest = d;
            owner = &part;
          }
        }
        const double a = 1.0 - Smoothstep(-0.5 * pixel, 0.5 * pixel, nearest);
        if (a <= 0.0) continue;
        c[0] += (owner->colour.r - c[0]) * a;
        c[1] += (owner->colour.g - c[1]) * a;
        c[2] += (owner->colour.b - c[2]) * a;
      }
      // Sensor grain: a sum of three uniforms, about 0.02 deviation, per channel.
      for (int ch = 0; ch < 3; ++ch) {
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        // Each uniform has variance 1/12, so three give 1/4 and a deviation of 0.5, which 0.04
        // scales to 0.02. Subtracting 1.5 centres the sum on 0.
        const double n = Hash(ux, uy, grain * 3 + ch) + Hash(uy + 7, ux, grain * 5 + ch) +
                         Hash(ux + 13, uy + 3, grain * 7 + ch) - 1.5;
        out[x * 4 + ch] = ToByte(c[ch] * gain + 0.04 * n);
      }
      out[x * 4 + 3] = 255;
    }
  }
}

// Adds figures in index order green, red, blue, not in painting order. A box covers the whole
// figure, even where another one hides part of it.
void DescribeWalkers(long frame, int width, int height, ClipTruth& truth) {
  const double t = CycleTime(frame);
  const double aspect = static_cast<double>(width) / height;
  for (int i = 0; i < 3; ++i) {
    const Walker w = WalkerAt(i, t, aspect);
    const Bounds box = BoundsOf(w.parts);
    ClipFigure figure;
    // A figure outside the picture is still listed, with its box clamped to the edge: off the left
    // side both minU and maxU are 0.
    figure.onScreen = box.maxX > 0 && box.minX < aspect;
    figure.minU = std::clamp(box.minX / aspect, 0.0, 1.0);
    figure.maxU = std::clamp(box.maxX / aspect, 0.0, 1.0);
    figure.minV = std::clamp(box.minY, 0.0, 1.0);
    figure.maxV = std::clamp(box.maxY, 0.0, 1.0);
    figure.walking = w.walking;
    truth.figures.push_back(figure);
  }
}

}  // namespace

// Exact, case-sensitive match. A new variant must be added here, in VariantName and in
// VariantNames together; VariantName would otherwise call it "keyed".
std::optional<ClipVariant> DemoClip::VariantFromName(std::string_view name) {
  if (name == "keyed") return ClipVariant::kKeyed;
  if (name == "dark") return ClipVariant::kDark;
  if (name == "walkers") return ClipVariant::kWalkers;
  return std::nullopt;
}

std::string DemoClip::VariantName(ClipVariant variant) {
  if (variant == ClipVariant::kWalkers) return "walkers";
  return variant == ClipVariant::kDark ? "dark" : "keyed";
}

std::vector<std::string> DemoClip::VariantNames() { return {"keyed", "dark", "walkers"}; }

Image DemoClip::Render(long frame, int width, int height) const {
  Image image(std::max(width, 0), std::max(height, 0));
  if (!image.empty()) RenderInto(frame, width, height, image.rgba.data());
  return image;
}

// rgba must hold width * height * 4 bytes without row padding. Outside the walkers variant each
// row is built in floating point, background first, then the performer, then the spots, and turned
// into bytes only at the end so that rounding errors do not add up.
void DemoClip::RenderInto(long frame, int width, int height, std::uint8_t* rgba) const {
  if (width <= 0 || height <= 0 || !rgba) return;
  if (variant_ == ClipVariant::kWalkers) {
    RenderWalkers(frame, width, height, rgba);
    return;
  }
  const double t = Time(frame);
  const double aspect = static_cast<double>(width) / height;
  const double pixel = 1.0 / height;                          // one pixel in P units
  // This is 4.32 pixels at height 1080, and one pixel at heights of 250 and below.
  const double soft = std::max(1.0, 0.004 * height) * pixel;  // half width of the matte edge
  const Pose pose = PerformerAt(t, aspect);
  const std::array<Spot, 5> spots = SpotsAt(t, aspect, pose);

  // Each part is convex, so on one row it covers a single span of pixels;
  // the distance field is evaluated only inside those spans.
  struct Span {
    const Part* part;
    int x0, x1;
  };
  std::array<Span, std::tuple_size_v<decltype(pose.parts)>> spans{};

  std::vector<double> row(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    const double py = (y + 0.5) * pixel;
    for (int x = 0; x < width; ++x)
      Background(variant_, py, (x + 0.5) / width, &row[static_cast<std::size_t>(x) * 4]);

    std::size_t spanCount = 0;
    // Starts as an empty range, so a row that no part reaches skips the performer loop.
    int rowX0 = width, rowX1 = 0;
    for (const Part& part : pose.parts) {
      const double reach = part.radius + soft;  // beyond it the part adds no alpha
      // Segment points within `reach` of this row, as a parameter range on a..b.
      double h0 = 0.0, h1 = 1.0;
      const double dy = part.b.y - part.a.y;
      if (std::fabs(dy) > 1e-12) {
        // For a.y = 0.4, b.y = 0.6 and reach 0.05, a row at py = 0.62 gives 0.85..1.35, cut to
        // 0.85..1, the top of the part; py = 0.7 gives 1.25..1.75, which is empty after the cut,
        // and the part is skipped.
        h0 = (py - reach - part.a.y) / dy;
        h1 = (py + reach - part.a.y) / dy;
        // A part pointing downwards, such as a thigh, has a negative dy and yields the ends in
        // reverse.
        if (h0 > h1) std::swap(h0, h1);
        h0 = std::max(h0, 0.0);
        h1 = std::min(h1, 1.0);
        if (h0 > h1) continue;
      } else if (std::fabs(py - part.a.y) > reach) {
        continue;
      }
      const double xa = part.a.x + (part.b.x - part.a.x) * h0;
      const double xb = part.a.x + (part.b.x - part.a.x) * h1;
      // Multiplying by height turns P units into pixels, in x too. Rounding outwards may include
      // pixels the part does not touch; those get alpha 0 below. x1 is exclusive.
      const int x0 = std::clamp(static_cast<int>(std::floor((std::min(xa, xb) - reach) * height)), 0, width);
      const int x1 = std::clamp(static_cast<int>(std::ceil((std::max(xa, xb) + reach) * height)), 0, width);
      if (x0 >= x1) continue;
      spans[spanCount++] = {&part, x0, x1};
      rowX0 = std::min(rowX0, x0);
      rowX1 = std::max(rowX1, x1);
    }

    for (int x = rowX0; x < rowX1; ++x) {
      const Vec2 p{(x + 0.5) * pixel, py};
      double nearest = 1e9;
      const Part* owner = nullptr;
      for (std::size_t i = 0; i < spanCount; ++i) {
        if (x < spans[i].x0 || x >= spans[i].x1) continue;
        const double d = CapsuleDistance(p, *spans[i].part);
        if (d < nearest) {
          nearest = d;
          owner = spans[i].part;
        }
      }
      if (!owner) continue;
      // Alpha is 1 from soft inside the outline, 0.5 on it and 0 from soft outside, which is why
      // reach includes soft.
      const double a = 1.0 - Smoothstep(-soft, soft, nearest);
      if (a <= 0.0) continue;
      // A little darker towards the feet; stripes on the shirt.
      const double shade = 0.8 + 0.2 * std::clamp(py * 1.4, 0.0, 1.0);
      const double stripe = 1.0 - owner->stripes * (0.5 + 0.5 * std::sin(py * 160.0));
      // Shade and stripes darken the colour but not the coverage, so a alone is passed on as
      // alpha.
      const double k = a * shade * stripe;
      Over(&row[static_cast<std::size_t>(x) * 4], owner->colour.r * k, owner->colour.g * k,
           owner->colour.b * k, a);
    }

    for (const Spot& s : spots) {
      if (s.strength <= 0.0 || std::fabs(py - s.centre.y) >= s.radius) continue;
      const int x0 = std::clamp(static_cast<int>(std::floor((s.centre.x - s.radius) * height)), 0, width);
      const int x1 = std::clamp(static_cast<int>(std::ceil((s.centre.x + s.radius) * height)), 0, width);
      for (int x = x0; x < x1; ++x) {
        const Vec2 p{(x + 0.5) * pixel, py};
        const double r = Length(p - s.centre) / s.radius;
        if (r >= 1.0) continue;
        const double a = (1.0 - Smoothstep(0.55, 1.0, r)) * s.strength;
        const double white = 1.0 - Smoothstep(0.0, 0.6, r);  // white-hot core
        const double cr = s.colour.r + (1.0 - s.colour.r) * white;
        const double cg = s.colour.g + (1.0 - s.colour.g) * white;
        const double cb = s.colour.b + (1.0 - s.colour.b) * white;
        Over(&row[static_cast<std::size_t>(x) * 4], cr * a, cg * a, cb * a, a);
      }
    }

    std::uint8_t* out = rgba + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const double* c = &row[static_cast<std::size_t>(x) * 4];
      const std::uint8_t a8 = ToByte(c[3]);
      for (int ch = 0; ch < 3; ++ch) out[x * 4 + ch] = std::min(ToByte(c[ch]), a8);  // stays premultiplied
      out[x * 4 + 3] = a8;
    }
  }
}

// Uses the same pose and spots as RenderInto for that frame and size, without painting. For a
// width or height of 0 or less nothing is filled in.
ClipTruth DemoClip::Describe(long frame, int width, int height) const {
  ClipTruth truth;
  if (width <= 0 || height <= 0) return truth;
  if (variant_ == ClipVariant::kWalkers) {
    DescribeWalkers(frame, width, height, truth);
    return truth;
  }
  const double t = Time(frame);
  const double aspect = static_cast<double>(width) / height;
  const Pose pose = PerformerAt(t, aspect);
  const Bounds box = BoundsOf(pose.parts);
  // The box follows the part outlines; the soft matte edge reaches up to soft beyond it.
  truth.performerMinU = std::clamp(box.minX / aspect, 0.0, 1.0);
  truth.performerMaxU = std::clamp(box.maxX / aspect, 0.0, 1.0);
  truth.performerMinV = std::clamp(box.minY, 0.0, 1.0);
  truth.performerMaxV = std::clamp(box.maxY, 0.0, 1.0);
  for (const Spot& s : SpotsAt(t, aspect, pose)) {
    ClipSpot spot;
    // Unlike the performer box, u and v are not clamped and can lie outside 0..1. The radius stays
    // in picture heights, so it is multiplied by the height, not the width, to get pixels.
    spot.u = s.centre.x / aspect;
    spot.v = s.centre.y;
    spot.radius = s.radius;
    spot.strength = s.strength;
    // Tests the square around the circle. A spot in its dark phase counts as off screen even when
    // inside the picture.
    spot.onScreen = s.strength > 0 && s.centre.x + s.radius > 0 && s.centre.x - s.radius < aspect &&
                    s.centre.y + s.radius > 0 && s.centre.y - s.radius < 1;
    truth.spots.push_back(spot);
  }
  return truth;
}

}  // namespace qelhost
