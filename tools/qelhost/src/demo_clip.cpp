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

double CapsuleDistance(Vec2 p, const Part& part) {
  const Vec2 ab = part.b - part.a;
  const double len2 = Dot(ab, ab);
  const double h = len2 > 0 ? std::clamp(Dot(p - part.a, ab) / len2, 0.0, 1.0) : 0.0;
  return Length(p - (part.a + ab * h)) - part.radius;
}

double Smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

struct Pose {
  std::array<Part, 11> parts;
  Vec2 rightHand;
};

Pose PerformerAt(double t, double aspect) {
  const Colour skin{0.72, 0.52, 0.40};
  const Colour sleeve{0.20, 0.36, 0.62};
  const Colour shirt{0.16, 0.30, 0.58};
  const Colour trousers{0.14, 0.13, 0.20};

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
  const double raise = Smoothstep(0.2, 0.8, 0.5 + 0.5 * std::sin(kTau * t / 5.0 + 1.0));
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
  s[2] = {{-r2 + crossing * (aspect + 2 * r2), 0.84 - 0.12 * crossing},
          r2,
          crossing <= 1.0 ? 1.0 : 0.0,
          {1.0, 0.95, 0.8}};
  // On for 3 s of every 5 s, with 0.3 s fades.
  const double cycle = std::fmod(t, 5.0);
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
  const double keep = 1.0 - a;
  dst[0] = r + dst[0] * keep;
  dst[1] = g + dst[1] * keep;
  dst[2] = b + dst[2] * keep;
  dst[3] = a + dst[3] * keep;
}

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

}  // namespace

std::optional<ClipVariant> DemoClip::VariantFromName(std::string_view name) {
  if (name == "keyed") return ClipVariant::kKeyed;
  if (name == "dark") return ClipVariant::kDark;
  return std::nullopt;
}

std::string DemoClip::VariantName(ClipVariant variant) {
  return variant == ClipVariant::kDark ? "dark" : "keyed";
}

std::vector<std::string> DemoClip::VariantNames() { return {"keyed", "dark"}; }

Image DemoClip::Render(long frame, int width, int height) const {
  Image image(std::max(width, 0), std::max(height, 0));
  if (!image.empty()) RenderInto(frame, width, height, image.rgba.data());
  return image;
}

void DemoClip::RenderInto(long frame, int width, int height, std::uint8_t* rgba) const {
  if (width <= 0 || height <= 0 || !rgba) return;
  const double t = Time(frame);
  const double aspect = static_cast<double>(width) / height;
  const double pixel = 1.0 / height;                          // one pixel in P units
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
    int rowX0 = width, rowX1 = 0;
    for (const Part& part : pose.parts) {
      const double reach = part.radius + soft;  // beyond it the part adds no alpha
      // Segment points within `reach` of this row, as a parameter range on a..b.
      double h0 = 0.0, h1 = 1.0;
      const double dy = part.b.y - part.a.y;
      if (std::fabs(dy) > 1e-12) {
        h0 = (py - reach - part.a.y) / dy;
        h1 = (py + reach - part.a.y) / dy;
        if (h0 > h1) std::swap(h0, h1);
        h0 = std::max(h0, 0.0);
        h1 = std::min(h1, 1.0);
        if (h0 > h1) continue;
      } else if (std::fabs(py - part.a.y) > reach) {
        continue;
      }
      const double xa = part.a.x + (part.b.x - part.a.x) * h0;
      const double xb = part.a.x + (part.b.x - part.a.x) * h1;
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
      const double a = 1.0 - Smoothstep(-soft, soft, nearest);
      if (a <= 0.0) continue;
      // A little darker towards the feet; stripes on the shirt.
      const double shade = 0.8 + 0.2 * std::clamp(py * 1.4, 0.0, 1.0);
      const double stripe = 1.0 - owner->stripes * (0.5 + 0.5 * std::sin(py * 160.0));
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

ClipTruth DemoClip::Describe(long frame, int width, int height) const {
  ClipTruth truth;
  if (width <= 0 || height <= 0) return truth;
  const double t = Time(frame);
  const double aspect = static_cast<double>(width) / height;
  const Pose pose = PerformerAt(t, aspect);
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const Part& part : pose.parts) {
    minX = std::min({minX, part.a.x - part.radius, part.b.x - part.radius});
    maxX = std::max({maxX, part.a.x + part.radius, part.b.x + part.radius});
    minY = std::min({minY, part.a.y - part.radius, part.b.y - part.radius});
    maxY = std::max({maxY, part.a.y + part.radius, part.b.y + part.radius});
  }
  truth.performerMinU = std::clamp(minX / aspect, 0.0, 1.0);
  truth.performerMaxU = std::clamp(maxX / aspect, 0.0, 1.0);
  truth.performerMinV = std::clamp(minY, 0.0, 1.0);
  truth.performerMaxV = std::clamp(maxY, 0.0, 1.0);
  for (const Spot& s : SpotsAt(t, aspect, pose)) {
    ClipSpot spot;
    spot.u = s.centre.x / aspect;
    spot.v = s.centre.y;
    spot.radius = s.radius;
    spot.strength = s.strength;
    spot.onScreen = s.strength > 0 && s.centre.x + s.radius > 0 && s.centre.x - s.radius < aspect &&
                    s.centre.y + s.radius > 0 && s.centre.y - s.radius < 1;
    truth.spots.push_back(spot);
  }
  return truth;
}

}  // namespace qelhost
