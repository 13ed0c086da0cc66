// The debris physics program on real GL against a CPU reference of the
// update: living pieces (drag, buffeting, position, body, floor and walls,
// depth, rotation, ageing, the death region), births (where, and with what
// values in each of the four rows), drips, and the collision switches.
#include <cmath>
#include <optional>

#include "test_debris_fixture.h"

namespace {

using namespace debristest;
using fxdebris::DebrisMaterial;
using fxdebris::kDebrisMaterials;

enum Row { kFragment = 0, kSolid, kLeaf, kWater, kViscous, kGasFire, kLight, kSparks, kSand, kDigital };

constexpr float kAspect = 64.0f / 36.0f;

// Everything one physics step reads, as CPU pictures and as textures.
struct Scene {
  Image field;   // mask field: r mask, g small blur, b wide blur
  Image body;    // body field P: rg velocity
  Image motion;  // motion field: r history
  Image effect;  // fxTex
};

// A body filling the right half of the picture: its outline at x = 0.5 is a
// band where the wide blur ramps from 0 to 1 (0.375 .. 0.625), so the
// outward normal points to -x. The body moves at `velocity` (uv/s).
Scene RightHalfBody(Vec4 velocity, float motion = 1.0f) {
  Scene s;
  s.field = Image::FromUV(48, 27, [](float u, float) {
    const float ramp = std::clamp(0.5f + (u - 0.5f) * 4.0f, 0.0f, 1.0f);
    return Vec4{u > 0.5f ? 1.0f : 0.0f, ramp, ramp, 0.0f};
  });
  s.body = Image(48, 27, velocity);
  s.motion = Image(48, 27, {motion, 0, 0, 1});
  s.effect = Image(64, 36, {0.4f, 0.3f, 0.2f, 1.0f});
  return s;
}

// A body above or below y = 0.5, at rest: its outline faces down (body
// above) or up (body below).
Scene HorizontalOutline(bool bodyAbove) {
  Scene s;
  s.field = Image::FromUV(48, 27, [bodyAbove](float, float v) {
    const float inward = bodyAbove ? v - 0.5f : 0.5f - v;
    const float ramp = std::clamp(0.5f + inward * 4.0f, 0.0f, 1.0f);
    return Vec4{inward > 0.0f ? 1.0f : 0.0f, ramp, ramp, 0.0f};
  });
  s.body = Image(48, 27, {0, 0, 0, 0});
  s.motion = Image(48, 27, {1, 0, 0, 1});
  s.effect = Image(64, 36, {0.4f, 0.3f, 0.2f, 1.0f});
  return s;
}

struct StepParams {
  float dt = 1.0f / 60;
  float amount = 0.0f;
  float inertia = 1.0f;
  float collide = 1.0f;
  float ground = 1.0f;
  int material = kSolid;
};

class DebrisPhysicsTest : public DebrisGLTest {
 protected:
  // Uploads a scene's textures once per scene.
  void Use(const Scene& scene) {
    scene_ = &scene;
    fieldTex_ = Texture(scene.field);
    bodyTex_ = Texture(scene.body);
    motionTex_ = Texture(scene.motion);
    effectTex_ = Texture(scene.effect);
  }

  fxdebris::SimulationInputs Inputs(const StepParams& p) const {
    fxdebris::SimulationInputs in;
    in.effect = effectTex_;
    in.bodyField = bodyTex_;
    in.maskField = fieldTex_;
    in.motionField = motionTex_;
    in.useMotion = true;
    in.dt = p.dt;
    in.amount = p.amount;
    in.inertia = p.inertia;
    in.collide = p.collide;
    in.ground = p.ground;
    in.material = p.material;
    return in;
  }

  // One frame; returns the new state.
  Pieces Step(const StepParams& p) {
    Frame(Inputs(p));
    return State();
  }

  const Scene* scene_ = nullptr;
  GLuint fieldTex_ = 0, bodyTex_ = 0, motionTex_ = 0, effectTex_ = 0;
};

// ---- CPU reference ----

float WideBlur(const Image& field, float u, float v) { return Bilinear(field, u, v)[2]; }

std::array<float, 2> OutlineGradient(const Image& field, float u, float v) {
  return {WideBlur(field, u + 0.004f, v) - WideBlur(field, u - 0.004f, v),
          WideBlur(field, u, v + 0.004f) - WideBlur(field, u, v - 0.004f)};
}

// The update of a living piece i, as the physics program does it.
Piece LivingUpdate(Piece p, int i, const StepParams& s, float seed, const Scene& scene) {
  const DebrisMaterial& m = kDebrisMaterials[s.material];
  const float mCollide = s.collide * m.collide;
  const float fi = static_cast<float>(i);
  const float aspect = kAspect;
  const float lifeS = p.lifeS() > 0.1f ? p.lifeS() : 1.0f;
  const float sizeMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
  const float tau = m.mTau * std::clamp(p.size() / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
  const float k = std::exp(-s.dt / tau);
  const float gvy = -p.grav() * tau;
  const float vpx = p.vx(), vpy = p.vy();
  float vx = vpx * k;
  float vy = gvy + (vpy - gvy) * k;
  vx += (H21(fi, seed) - 0.5f) * m.mTurb * (1.0f / aspect) * std::sqrt(s.dt) * 4.0f;
  vy += (H21(seed, fi + 5.0f) - 0.5f) * m.mTurb * std::sqrt(s.dt) * 4.0f;
  float x = p.x() + vpx * tau * (1.0f - k);
  float y = p.y() + gvy * s.dt + (vpy - gvy) * tau * (1.0f - k);
  float spin = p.spin(), tspd = p.tspd(), tilt = p.tilt(), z = p.z(), vz = p.vz();
  const float age = (1.0f - p.life()) * m.mLife;

  if (mCollide > 0.0f && age > 0.08f && std::fabs(z) < 0.28f) {
    const Vec4 fc = Bilinear(scene.field, x, y);
    if (fc[0] > 0.5f) {
      const auto gn = OutlineGradient(scene.field, x, y);
      const float gpx = gn[0] / aspect, gpy = gn[1];
      const float gl = std::hypot(gpx, gpy);
      if (gl > 1e-6f) {
        const float nx = -gpx / gl, ny = -gpy / gl;
        const Vec4 b = Bilinear(scene.body, x, y);
        const float bx = b[0] * 1.6f * aspect, by = b[1] * 1.6f;
        float rx = vx * aspect - bx, ry = vy - by;
        const float vn = rx * nx + ry * ny;
        if (vn < 0.0f) {
          const float tx = rx - vn * nx, ty = ry - vn * ny;
          const float r = m.mRest * mCollide, fr = m.mFric * mCollide;
          rx = -r * vn * nx + tx * (1.0f - fr);
          ry = -r * vn * ny + ty * (1.0f - fr);
          spin += (tx * ny - ty * nx) * 40.0f * fr;
          tspd += std::fabs(vn) * 6.0f * fr;
          vx = (bx + rx) / aspect;
          vy = by + ry;
        }
        const float pen = std::max((fc[1] - 0.5f) * 0.03f, 0.0f) + 0.004f;
        x += nx / aspect * pen * mCollide;
        y += ny * pen * mCollide;
      }
    }
  }
  if (s.ground > 0.5f && mCollide > 0.0f && p.grav() > 0.05f) {
    const float fy = 0.03f + p.size() / 2.0f;
    if (y < fy) {
      y = fy;
      if (vy < 0.0f) {
        vy = -vy * m.mRest;
        if (vy < 0.06f) vy = 0.0f;
        vx *= 1.0f - 0.7f * m.mFric;
        spin *= 0.4f;
        tspd *= 0.3f;
      }
      vx *= std::exp(-6.0f * m.mFric * s.dt);
      tilt = tilt + (3.14159f * std::floor(tilt / 3.14159f + 0.5f) - tilt) * 0.25f;
    }
  }
  if (mCollide > 0.0f) {
    if (x < 0.0f && vx < 0.0f) {
      x = 0.0f;
      vx = -vx * m.mRest;
    }
    if (x > 1.0f && vx > 0.0f) {
      x = 1.0f;
      vx = -vx * m.mRest;
    }
  }
  vz *= k;
  z = std::clamp(z + vz * s.dt, -1.1f, 3.0f);
  float ang = p.ang() + spin * s.dt;
  spin *= std::exp(-s.dt / 1.5f);
  tilt += tspd * s.dt;
  tspd *= std::exp(-s.dt / 2.0f);
  float life = p.life() - s.dt / (m.mLife * lifeS);
  if (x < -0.2f || x > 1.2f || y < -0.2f || y > 1.35f) life = 0.0f;

  Piece out = p;
  out.x() = x;
  out.y() = y;
  out.vx() = vx;
  out.vy() = vy;
  out.life() = std::max(life, 0.0f);
  out.ang() = ang;
  out.spin() = spin;
  out.spawned() = 0.0f;
  out.z() = z;
  out.vz() = vz;
  out.tilt() = tilt;
  out.tspd() = tspd;
  return out;
}

::testing::AssertionResult PieceNear(const Piece& got, const Piece& want, float abs, float rel) {
  static const char* kNames[4][4] = {{"x", "y", "vx", "vy"},
                                     {"life", "grav", "ang", "spin"},
                                     {"size", "sd", "spawned", "lifeS"},
                                     {"z", "vz", "tilt", "tspd"}};
  std::string misses;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const float g = got.row[r][c], w = want.row[r][c];
      if (!(std::fabs(g - w) <= abs + rel * std::fabs(w)))
        misses += std::string(" ") + kNames[r][c] + ": got " + std::to_string(g) + " want " +
                  std::to_string(w) + ";";
    }
  if (misses.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << misses;
}

// Pieces that each exercise one part of the living update (the right half
// of the picture is the moving body; see RightHalfBody).
Pieces LivingSet(bool rising) {
  Pieces set(kPieceCount);
  const float g = rising ? -0.9f : 4.9f;
  auto put = [&](int i, Piece p) { set[static_cast<std::size_t>(i)] = p; };
  Piece flight = Living(0.3f, 0.7f, 0.1f, 0.2f, 0.8f, g);
  flight.spin() = 2.0f;
  flight.tspd() = 1.0f;
  flight.tilt() = 0.3f;
  flight.z() = -0.2f;
  flight.vz() = 0.4f;
  put(0, flight);
  Piece floorHit = Living(0.25f, 0.04f, 0.2f, -1.0f, 0.7f, g);
  floorHit.tilt() = 0.5f;
  floorHit.spin() = 3.0f;
  put(1, floorHit);
  put(2, Living(0.003f, 0.6f, -0.6f, 0.0f, 0.7f, g));  // the left side
  put(3, Living(0.998f, 0.6f, 0.6f, 0.1f, 0.7f, g));   // the right side, inside the body too
  put(4, Living(0.56f, 0.5f, 0.5f, 0.0f, 0.5f, g));    // flies into the body
  Piece deep = Living(0.56f, 0.5f, 0.5f, 0.0f, 0.5f, g);
  deep.z() = 0.4f;  // in front of the body's depth: passes
  put(5, deep);
  put(6, Living(0.56f, 0.5f, 0.5f, 0.0f, 0.999f, g));  // too young to hit the body
  Piece resting = Living(0.3f, 0.04f, 0.3f, 0.0f, 0.6f, g, 0.02f);
  resting.tilt() = 2.0f;
  resting.tspd() = 0.5f;
  put(7, resting);
  put(8, Living(0.4f, 1.349f, 0.0f, 2.0f, 0.6f, g));  // leaves through the top
  Piece old = Living(0.2f, 0.5f, 0.0f, 0.0f, 0.004f, g);
  old.lifeS() = 0.0f;  // stored 0 counts as 1
  put(9, old);
  Piece longLived = Living(0.35f, 0.6f, -0.1f, 0.0f, 0.9f, g);
  longLived.lifeS() = 1.4f;
  put(10, longLived);
  Piece dead;  // stays dead, its values untouched
  dead.x() = 0.3f;
  dead.size() = 0.01f;
  dead.sd() = 40.0f;
  dead.lifeS() = 0.9f;
  put(11, dead);
  Piece grazing = Living(0.53f, 0.45f, 0.2f, -0.6f, 0.4f, g);  // hits the body at an angle: tumbles
  put(12, grazing);
  return set;
}

TEST_F(DebrisPhysicsTest, LivingPiecesFollowTheReferenceUpdate) {
  const Scene scene = RightHalfBody({0.1f, 0.05f, 0, 0});
  Use(scene);
  Prepare();
  const struct {
    int material;
    float collide, ground;
  } cases[] = {{kSolid, 1, 1}, {kFragment, 1, 1}, {kLeaf, 1, 1},        {kGasFire, 1, 1},
               {kLight, 1, 1}, {kSparks, 1, 1},   {kSolid, 0.5f, 0.3f}, {kSolid, 0, 1}};
  const float dts[] = {1.0f / 60, 1.0f / 30, 1.0f / 240, 1.0f / 15};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "material " << c.material << " collide " << c.collide << " ground "
                                    << c.ground);
    SetState(LivingSet(c.material == kGasFire));
    for (float dt : dts) {
      const StepParams params{dt, 0.0f, 1.0f, c.collide, c.ground, c.material};
      const Pieces before = State();
      const Pieces after = Step(params);
      const float seed = fxdebris::DebrisSeed(debris_.FrameCount());
      for (int i = 0; i < kPieceCount; ++i) {
        const Piece& b = before[static_cast<std::size_t>(i)];
        const Piece want = b.row[1][0] > 0.0f ? LivingUpdate(b, i, params, seed, scene) : b;
        EXPECT_TRUE(PieceNear(after[static_cast<std::size_t>(i)], want, 2e-5f, 2e-4f))
            << "piece " << i << " dt " << dt;
      }
    }
  }
}

// The cases above reach the branches they are meant for (so the reference
// comparison is not vacuous).
TEST_F(DebrisPhysicsTest, CollisionsFollowTheMaterialAndTheSwitches) {
  const Scene scene = RightHalfBody({0, 0, 0, 0});
  Use(scene);
  Prepare();
  const struct {
    int material;
    float collide, ground;
    bool floor, walls, body;
  } cases[] = {
      {kSolid, 1, 1, true, true, true},
      {kSolid, 1, 0.5f, false, true, true},  // Ground at 0.5 or below: no floor
      {kSolid, 0, 1, false, false, false},   // Collide 0: nothing
      {kLight, 1, 1, false, false, false},   // Light never collides
      {kGasFire, 1, 1, true, true, true},    // (a falling piece of it would land)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "material " << c.material << " collide " << c.collide << " ground "
                                    << c.ground);
    Pieces set(kPieceCount);
    set[0] = Living(0.3f, 0.035f, 0.0f, -1.0f);      // into the floor
    set[1] = Living(0.002f, 0.5f, -1.0f, 0.0f);      // into the left side
    set[2] = Living(0.56f, 0.6f, 1.0f, 0.0f, 0.5f);  // into the body
    for (auto& p : set) p.grav() = p.life() > 0 ? 4.9f : 0.0f;
    SetState(set);
    const Pieces after = Step({1.0f / 60, 0.0f, 1.0f, c.collide, c.ground, c.material});
    const float fy = 0.03f + set[0].size() / 2;
    EXPECT_EQ(after[0].row[0][1] >= fy - 1e-6f, c.floor) << "floor: y " << after[0].row[0][1];
    EXPECT_EQ(after[1].row[0][0] == 0.0f, c.walls) << "wall: x " << after[1].row[0][0];
    EXPECT_EQ(after[2].row[0][2] <= 0.0f, c.body) << "body: vx " << after[2].row[0][2];
  }
}

// ---- births ----

struct Candidate {
  float u, v;
};

Candidate CandidatePoint(int i, int k, float seed) {
  const float fi = static_cast<float>(i), fk = static_cast<float>(k);
  return {H21(1.37f * fi + fk, 1.1f * seed), H21(2.11f * fk + fi, 1.7f * seed + 3.0f)};
}

// How clearly a candidate passes or fails the outline, motion and effect tests
// (negative: rejected); values near 0 are too close to call on the CPU.
float CandidateMargin(const Scene& s, Candidate c) {
  const float edge = 1.0f - std::fabs(WideBlur(s.field, c.u, c.v) - 0.5f) * 2.0f;
  const float mot = Bilinear(s.motion, c.u, c.v)[0];
  const float alpha = Bilinear(s.effect, c.u, c.v)[3];
  return std::min({edge - 0.35f, mot - 0.3f, alpha - 0.6f});
}

// Birth strength of a candidate: smoothstep( 0.15, 1.2, body speed there ).
float Strong(Candidate c, const Scene& scene) {
  const Vec4 body = Bilinear(scene.body, c.u, c.v);
  return Smoothstep(0.15f, 1.2f, std::hypot(body[0] * 1.6f * kAspect, body[1] * 1.6f));
}

// The four random numbers of a birth.
struct BirthRandoms {
  float x, y, z, w;
};

// The piece born at candidate c (not a drip) from the randoms hh, as the
// physics program makes it.
Piece Born(Candidate c, BirthRandoms hh, const StepParams& s, const Scene& scene) {
  const DebrisMaterial& m = kDebrisMaterials[s.material];
  const float aspect = kAspect;
  const Vec4 body = Bilinear(scene.body, c.u, c.v);
  const float bvx = body[0] * 1.6f, bvy = body[1] * 1.6f;
  const auto gn = OutlineGradient(scene.field, c.u, c.v);
  const float gl = std::hypot(gn[0], gn[1]);
  const float nx = gl > 1e-5f ? -gn[0] / gl : 0.0f, ny = gl > 1e-5f ? -gn[1] / gl : 0.0f;
  const float hx = hh.x, hy = hh.y, hz = hh.z, hw = hh.w;
  const float strong = Strong(c, scene);
  const float ix = bvx * m.mInherit * s.inertia, iy = bvy * m.mInherit * s.inertia;
  const float pop = m.mPop * (0.6f + 0.8f * hz) * (0.5f + strong) * s.inertia;
  float vx = ix + nx * pop / aspect + (hx - 0.5f) * (0.14f / aspect) * (0.5f + strong);
  float vy = iy + ny * pop + (hy - 0.5f) * 0.14f * (0.5f + strong);
  const float sMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
  const float target = m.mSizeBy >= 0 ? m.mSizeMax : m.mSizeMin;
  float size = (sMid + (target - sMid) * strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hz);
  size = std::clamp(size * std::exp((hw - 0.5f) * 1.9f), 0.4f * m.mSizeMin, 2.0f * m.mSizeMax);
  const float massK = std::clamp(size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
  const float keep = 0.7f + 0.6f * Fract(5.3f * hy);
  vx = (vx - ix) / std::sqrt(massK) + ix * keep;
  vy = (vy - iy) / std::sqrt(massK) + iy * keep;

  Piece p;
  p.x() = c.u;
  p.y() = c.v;
  p.vx() = vx;
  p.vy() = vy;
  p.life() = 1.0f;
  p.grav() = (m.mG >= 0 && m.mG < 0.5f) ? 0.02f + 0.12f * hx : m.mG * (0.8f + 0.4f * hx);
  p.ang() = 0.0f;
  p.spin() = (hy - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
  p.size() = size;
  p.sd() = 97.0f * hx;
  p.spawned() = 1.0f;
  p.lifeS() = 0.6f + 0.8f * Fract(7.31f * hx + hw);
  p.z() = 0.0f;
  p.vz() = (hw - 0.5f) * 2.0f * (1.8f * m.mPop + 0.15f) * (0.4f + strong) * s.inertia;
  p.tilt() = 0.0f;
  p.tspd() = (hz - 0.5f) * 2.0f * (1.2f * m.mSpin + 0.4f) * (0.4f + strong);
  return p;
}

// Each of the four stage passes keeps its own row of one and the same
// update, so a newborn piece's rows must agree: the randoms that rows 1 to 3
// carry (spin, phase, depth speed, tilt speed) must rebuild rows 0 to 2
// (velocity, gravity, size, life scale), at the candidate point that the
// frame's seed gives. Pieces that were not born stay untouched.
//
// Only the well-conditioned randoms are also compared with a CPU hash: for
// large arguments the hash's float rounding differs between compilers.
TEST_F(DebrisPhysicsTest, BirthsWriteOneUpdateAcrossTheFourRows) {
  const Scene scene = RightHalfBody({0.2f, 0.1f, 0, 0});  // a moderate move: strong between 0 and 1
  Use(scene);
  Prepare();
  for (int material : {kSolid, kFragment, kLeaf, kGasFire}) {  // materials that spin: every random is visible
    SCOPED_TRACE(testing::Message() << "material " << material);
    const DebrisMaterial& m = kDebrisMaterials[material];
    SetState(Pieces(kPieceCount));
    const StepParams params{1.0f / 60, 1.0f, 0.8f, 1.0f, 1.0f, material};
    const Pieces after = Step(params);
    const float seed = fxdebris::DebrisSeed(debris_.FrameCount());
    const float chance = std::min(params.amount * 0.6f * m.mSpawn, 0.95f);
    int born = 0, checked = 0;
    for (int i = 0; i < kPieceCount; ++i) {
      Piece got = after[static_cast<std::size_t>(i)];
      const float fi = static_cast<float>(i);
      // The CPU's choice: the first candidate that passes, unless too close to call.
      std::optional<Candidate> first;
      bool ambiguous = std::fabs(H21(fi, seed) - chance) < 1e-3f;
      if (H21(fi, seed) < chance) {
        for (int k = 0; k < 24 && !first; ++k) {
          const Candidate c = CandidatePoint(i, k, seed);
          const float margin = CandidateMargin(scene, c);
          if (std::fabs(margin) < 2e-3f) ambiguous = true;
          if (margin > 0) first = c;
        }
      }
      if (ambiguous) continue;
      ++checked;
      if (!first) {
        EXPECT_TRUE(PieceNear(got, Piece{}, 0, 0)) << "piece " << i << " should stay dead and untouched";
        continue;
      }
      ++born;
      const float strong = Strong(*first, scene);
      BirthRandoms hh;
      hh.x = got.sd() / 97.0f;
      hh.y = got.spin() / (2.0f * m.mSpin * (0.5f + strong)) + 0.5f;
      hh.z = got.tspd() / (2.0f * (1.2f * m.mSpin + 0.4f) * (0.4f + strong)) + 0.5f;
      hh.w = got.vz() / (2.0f * (1.8f * m.mPop + 0.15f) * (0.4f + strong) * params.inertia) + 0.5f;
      EXPECT_NEAR(hh.x, H21(fi, seed + 7.0f), 2e-3f) << "piece " << i;
      EXPECT_NEAR(hh.y, H21(fi + 9.0f, seed), 2e-3f) << "piece " << i;
      for (float h : {hh.z, hh.w}) {
        EXPECT_GE(h, -1e-4f) << "piece " << i;
        EXPECT_LT(h, 1.0f + 1e-4f) << "piece " << i;
      }
      const Piece want = Born(*first, hh, params, scene);
      EXPECT_TRUE(PieceNear(got, want, 1e-5f, 1e-4f)) << "piece " << i;
    }
    EXPECT_GT(checked, 80);
    EXPECT_GT(born, 20);
  }
}

TEST_F(DebrisPhysicsTest, PiecesAreBornOnlyWhereTheOutlineMovesAndTheEffectIsSolid) {
  // Motion only in the upper half; the effect transparent right of x = 0.55.
  Scene scene = RightHalfBody({0.3f, 0.0f, 0, 0});
  scene.motion = Image::FromUV(48, 27, [](float, float v) { return Vec4{v > 0.5f ? 1.0f : 0.0f, 0, 0, 1}; });
  scene.effect = Image::FromUV(64, 36, [](float u, float) {
    return u < 0.55f ? Vec4{0.5f, 0.5f, 0.5f, 1.0f} : Vec4{0, 0, 0, 0};
  });
  Use(scene);
  Prepare();
  int born = 0;
  for (int frame = 0; frame < 12; ++frame) {
    const Pieces after = Step({1.0f / 60, 1.0f, 1.0f, 1.0f, 1.0f, kSolid});
    for (int i = 0; i < kPieceCount; ++i) {
      const Piece& p = after[static_cast<std::size_t>(i)];
      if (p.row[2][2] < 0.5f) continue;
      ++born;
      const float u = p.row[0][0], v = p.row[0][1];
      const float edge = 1.0f - std::fabs(WideBlur(scene.field, u, v) - 0.5f) * 2.0f;
      EXPECT_GE(edge, 0.35f - 1e-3f) << "piece " << i << " at " << u << ", " << v;
      EXPECT_GE(v, 0.5f - 1.0f / 27) << "piece " << i << " born where nothing moves";
      EXPECT_LE(u, 0.55f + 1.0f / 64) << "piece " << i << " born where the effect is transparent";
    }
  }
  EXPECT_GT(born, 30);
}

// A body at rest sheds nothing but drips, and only drips of "Water" and
// "Viscous" from its undersides, falling straight with (0, -0.05).
TEST_F(DebrisPhysicsTest, BodyAtRestShedsOnlyDripsFromUndersides) {
  const Scene under = HorizontalOutline(/*bodyAbove=*/true);
  const Scene top = HorizontalOutline(/*bodyAbove=*/false);
  const struct {
    int material;
    const Scene* scene;
    bool drips;
  } cases[] = {{kWater, &under, true},  {kViscous, &under, true}, {kWater, &top, false},
               {kSolid, &under, false}, {kSparks, &under, false}, {kSand, &under, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "material " << c.material
                                    << (c.scene == &under ? " underside" : " top"));
    Use(*c.scene);
    Prepare();
    SetState(Pieces(kPieceCount));
    int born = 0;
    for (int frame = 0; frame < 20; ++frame) {
      const Pieces after = Step({1.0f / 60, 1.0f, 1.0f, 1.0f, 1.0f, c.material});
      for (const Piece& p : after) {
        if (p.row[2][2] < 0.5f) continue;
        ++born;
        EXPECT_EQ(p.row[0][2], 0.0f);
        EXPECT_EQ(p.row[0][3], -0.05f);
        EXPECT_EQ(p.row[3][1], 0.0f);
      }
    }
    if (c.drips) {
      EXPECT_GT(born, 0);
    } else {
      EXPECT_EQ(born, 0);
    }
  }
}

TEST_F(DebrisPhysicsTest, GasFireRisesWhileSolidPiecesFall) {
  const Scene scene = RightHalfBody({0.3f, 0.1f, 0, 0});
  Use(scene);
  Prepare();
  const struct {
    int material;
    float gravMin, gravMax;
    bool rises;
  } cases[] = {{kGasFire, -1.08f, -0.72f, true},
               {kSolid, 3.92f, 5.88f, false},
               {kFragment, 0.02f, 0.14f, false},  // floating: a small random gravity
               {kLight, 0.02f, 0.14f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "material " << c.material);
    SetState(Pieces(kPieceCount));
    const Pieces born = Step({1.0f / 60, 1.0f, 1.0f, 1.0f, 1.0f, c.material});
    Pieces later = born;
    for (int frame = 0; frame < 30; ++frame) later = Step({1.0f / 60, 0.0f, 1.0f, 1.0f, 1.0f, c.material});
    int count = 0;
    float drift = 0.0f;
    for (int i = 0; i < kPieceCount; ++i) {
      const Piece& b = born[static_cast<std::size_t>(i)];
      const Piece& l = later[static_cast<std::size_t>(i)];
      if (b.row[2][2] < 0.5f || l.row[1][0] <= 0.0f) continue;
      ++count;
      EXPECT_GE(b.row[1][1], c.gravMin - 1e-5f);
      EXPECT_LE(b.row[1][1], c.gravMax + 1e-5f);
      drift += l.row[0][1] - b.row[0][1];
    }
    ASSERT_GT(count, 5);
    const float meanDrift = drift / static_cast<float>(count);
    if (c.rises) {
      EXPECT_GT(meanDrift, 0.05f);
    } else if (c.gravMin > 1.0f) {
      EXPECT_LT(meanDrift, -0.05f);
    }
  }
}

}  // namespace
