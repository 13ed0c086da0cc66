// Blob tracking: births, fading, smoothing, greedy matching, removal, the
// 16-track cap, identifiers, and the arrays the effect shader receives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blobs/blob_tracking.h"

namespace {

// A detection 0.04 uv square centred on (cx, cy).
BlobDetection At(float cx, float cy, float area = 0.01f) {
  return {cx - 0.02f, cy - 0.02f, cx + 0.02f, cy + 0.02f, area};
}

float CentreX(const BlobTrack& t) { return (t.box[0] + t.box[2]) * 0.5f; }

std::vector<int> Ids(const BlobTracker& tracker) {
  std::vector<int> ids;
  for (const BlobTrack& t : tracker.Tracks()) ids.push_back(t.id);
  return ids;
}

TEST(BlobTracking, ABlobThatStaysFadesInAndAges) {
  BlobTracker tracker;
  const std::vector<BlobDetection> one{At(0.5f, 0.5f, 0.03f)};
  const float alphas[] = {0.2f, 0.36f, 0.488f, 0.5904f};
  for (int n = 0; n < 4; ++n) {
    tracker.Update(one, 0.5f);
    ASSERT_EQ(tracker.Tracks().size(), 1u);
    const BlobTrack& t = tracker.Tracks()[0];
    EXPECT_EQ(t.id, 1);
    EXPECT_NEAR(t.alpha, alphas[n], 1e-6f) << "update " << n + 1;
    EXPECT_NEAR(t.age, static_cast<float>(n + 1) / 60.0f, 1e-6f);
    EXPECT_EQ(t.area, 0.03f);
    EXPECT_EQ(t.missed, 0);
    EXPECT_EQ(t.box, t.target) << "born on its target";
  }
  EXPECT_EQ(tracker.NextId(), 2);
}

// The shown box moves k = 0.7 - 0.62 s of the way to the target per update;
// settings outside 0..1 are held to the ends rather than overshooting.
TEST(BlobTracking, BoxSmoothingFollowsBlobSmooth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float smooth;
    float k;
  } cases[] = {{0.0f, 0.7f}, {0.5f, 0.39f}, {1.0f, 0.08f}, {2.0f, 0.08f}, {-1.0f, 0.7f}, {nan, 0.7f}};
  for (const auto& c : cases) {
    BlobTracker tracker;
    tracker.Update(std::vector{At(0.5f, 0.5f)}, c.smooth);
    tracker.Update(std::vector{At(0.6f, 0.5f)}, c.smooth);  // 0.1 away: still the same blob
    ASSERT_EQ(tracker.Tracks().size(), 1u) << c.smooth;
    EXPECT_NEAR(CentreX(tracker.Tracks()[0]), 0.5f + 0.1f * c.k, 1e-6f) << "Blob_Smooth " << c.smooth;
    tracker.Update(std::vector{At(0.6f, 0.5f)}, c.smooth);
    EXPECT_NEAR(CentreX(tracker.Tracks()[0]), 0.5f + 0.1f * (1 - (1 - c.k) * (1 - c.k)), 1e-6f) << c.smooth;
  }
}

TEST(BlobTracking, MatchesOnlyStrictlyWithinTheRadiusOfTheTarget) {
  const struct {
    float dx, dy;
    bool same;
  } cases[] = {{0.11f, 0.0f, true}, {0.0f, -0.119f, true}, {0.13f, 0.0f, false}, {0.09f, 0.09f, false}};
  for (const auto& c : cases) {
    BlobTracker tracker;
    tracker.Update(std::vector{At(0.4f, 0.4f)}, 1.0f);
    tracker.Update(std::vector{At(0.4f + c.dx, 0.4f + c.dy)}, 1.0f);
    const std::vector<int> want = c.same ? std::vector<int>{1} : std::vector<int>{1, 2};
    EXPECT_EQ(Ids(tracker), want) << c.dx << ", " << c.dy;
    if (!c.same) {
      EXPECT_EQ(tracker.Tracks()[0].missed, 1);
    }
  }
}

// Matching is measured from the target box (the last detection), not the
// lagging shown box: a slowly smoothed track keeps a blob that walks away.
TEST(BlobTracking, MatchingFollowsTheTargetNotTheShownBox) {
  BlobTracker tracker;
  for (int n = 0; n < 5; ++n)
    tracker.Update(std::vector{At(0.2f + 0.1f * static_cast<float>(n), 0.5f)}, 1.0f);
  EXPECT_EQ(Ids(tracker), std::vector<int>{1});
  EXPECT_LT(CentreX(tracker.Tracks()[0]), 0.45f) << "the shown box lags far behind";
}

TEST(BlobTracking, OlderTracksChooseFirst) {
  BlobTracker tracker;
  tracker.Update(std::vector{At(0.30f, 0.5f)}, 0.0f);                   // id 1
  tracker.Update(std::vector{At(0.30f, 0.5f), At(0.40f, 0.5f)}, 0.0f);  // id 2 born at 0.40
  ASSERT_EQ(Ids(tracker), (std::vector<int>{1, 2}));

  // Both tracks are nearest to 0.35 (id 2 exactly as near); id 1 takes it,
  // id 2 takes the nearest one left within reach.
  tracker.Update(std::vector{At(0.35f, 0.5f), At(0.50f, 0.5f)}, 0.0f);
  EXPECT_EQ(Ids(tracker), (std::vector<int>{1, 2}));
  EXPECT_NEAR(tracker.Tracks()[0].target[0] + 0.02f, 0.35f, 1e-6f);
  EXPECT_NEAR(tracker.Tracks()[1].target[0] + 0.02f, 0.50f, 1e-6f);

  // Nothing left within reach for the younger one: it misses, the leftover is born.
  tracker.Update(std::vector{At(0.40f, 0.5f), At(0.90f, 0.5f)}, 0.0f);
  EXPECT_EQ(Ids(tracker), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(tracker.Tracks()[0].missed, 0);
  EXPECT_EQ(tracker.Tracks()[1].missed, 1);

  // Two detections equally far from a track: the earlier (larger) one wins.
  // (Coordinates in eighths and sixteenths, so both distances are exactly 1/16.)
  BlobTracker tie;
  tie.Update(std::vector<BlobDetection>{{0.375f, 0.375f, 0.625f, 0.625f, 0.03f}}, 0.0f);
  tie.Update(std::vector<BlobDetection>{{0.375f, 0.3125f, 0.625f, 0.5625f, 0.02f},
                                        {0.375f, 0.4375f, 0.625f, 0.6875f, 0.01f}},
             0.0f);
  EXPECT_EQ(tie.Tracks()[0].area, 0.02f);
  EXPECT_EQ(tie.Tracks().size(), 2u);
}

TEST(BlobTracking, LostTrackRisesThreeUpdatesThenFadesAndGoesAtTheTwentyFirstMiss) {
  BlobTracker tracker;
  for (int n = 0; n < 60; ++n) tracker.Update(std::vector{At(0.5f, 0.5f)}, 0.5f);
  ASSERT_GT(tracker.Tracks()[0].alpha, 0.9999f);
  float previous = tracker.Tracks()[0].alpha;
  for (int miss = 1; miss <= 20; ++miss) {
    tracker.Update({}, 0.5f);
    ASSERT_EQ(tracker.Tracks().size(), 1u) << "miss " << miss;
    const BlobTrack& t = tracker.Tracks()[0];
    EXPECT_EQ(t.missed, miss);
    if (miss <= 3)
      EXPECT_GE(t.alpha, previous) << "miss " << miss;
    else
      EXPECT_NEAR(t.alpha, std::pow(0.8f, static_cast<float>(miss - 3)), 1e-4f) << "miss " << miss;
    previous = t.alpha;
  }
  tracker.Update({}, 0.5f);
  EXPECT_TRUE(tracker.Tracks().empty());
}

TEST(BlobTracking, AMatchWhileFadingBringsTheTrackBack) {
  BlobTracker tracker;
  for (int n = 0; n < 30; ++n) tracker.Update(std::vector{At(0.5f, 0.5f)}, 0.5f);
  for (int n = 0; n < 8; ++n) tracker.Update({}, 0.5f);
  const float faded = tracker.Tracks()[0].alpha;
  tracker.Update(std::vector{At(0.55f, 0.5f)}, 0.5f);
  ASSERT_EQ(Ids(tracker), std::vector<int>{1});
  EXPECT_EQ(tracker.Tracks()[0].missed, 0);
  EXPECT_NEAR(tracker.Tracks()[0].alpha, faded + (1 - faded) * 0.2f, 1e-6f);
}

// Removal keeps the order of the others; the shader's arrays close up and
// stay zero past the count; identifiers are not handed out again.
TEST(BlobTracking, RemovalClosesUpTheUniformArraysAndIdsAreNeverReused) {
  BlobTracker tracker;
  const std::vector<BlobDetection> three{At(0.2f, 0.5f, 0.03f), At(0.5f, 0.5f, 0.02f), At(0.8f, 0.5f, 0.01f)};
  tracker.Update(three, 0.0f);
  const std::vector<BlobDetection> outer{three[0], three[2]};
  for (int n = 0; n < 40; ++n) tracker.Update(outer, 0.0f);
  ASSERT_EQ(Ids(tracker), (std::vector<int>{1, 3}));

  const BlobUniforms u = tracker.Uniforms();
  EXPECT_EQ(u.count, 2);
  const BlobTrack& last = tracker.Tracks()[1];
  EXPECT_EQ(u.boxes[4], last.box[0]);
  EXPECT_EQ(u.boxes[7], last.box[3]);
  EXPECT_EQ(u.infos[4], last.alpha);
  EXPECT_EQ(u.infos[5], 3.0f);
  EXPECT_EQ(u.infos[6], 0.01f);
  EXPECT_EQ(u.infos[7], last.age);
  for (std::size_t i = 8; i < u.boxes.size(); ++i) EXPECT_TRUE(u.boxes[i] == 0.0f && u.infos[i] == 0.0f) << i;

  // The middle blob comes back where it was: a new track, a new id.
  tracker.Update(three, 0.0f);
  EXPECT_EQ(Ids(tracker), (std::vector<int>{1, 3, 4}));
  for (int n = 0; n < 40; ++n) tracker.Update({}, 0.0f);
  EXPECT_TRUE(tracker.Tracks().empty());
  tracker.Update(three, 0.0f);
  EXPECT_EQ(Ids(tracker), (std::vector<int>{5, 6, 7}));
}

TEST(BlobTracking, SixteenTracksAtMostEvenWhenTheyAreFading) {
  BlobTracker tracker;
  std::vector<BlobDetection> grid;  // 20 detections 0.2 apart
  for (int i = 0; i < 20; ++i)
    grid.push_back(At(0.1f + 0.2f * static_cast<float>(i % 5), 0.1f + 0.2f * static_cast<float>(i / 5)));
  tracker.Update(grid, 0.5f);
  EXPECT_EQ(tracker.Tracks().size(), 16u);
  EXPECT_EQ(tracker.NextId(), 17) << "ignored detections take no id";
  EXPECT_EQ(tracker.Uniforms().count, 16);

  // All sixteen lost and fading: new blobs elsewhere still get no track.
  for (int n = 0; n < 5; ++n) tracker.Update({}, 0.5f);
  ASSERT_EQ(tracker.Tracks().size(), 16u);
  tracker.Update(std::vector{grid[18], grid[19]}, 0.5f);
  EXPECT_EQ(tracker.Tracks().size(), 16u);
  EXPECT_EQ(tracker.NextId(), 17);

  // Once the faded ones are gone, the next blob gets the next id.
  for (int n = 0; n < 20; ++n) tracker.Update({}, 0.5f);
  ASSERT_TRUE(tracker.Tracks().empty());
  tracker.Update(std::vector{grid[19]}, 0.5f);
  EXPECT_EQ(Ids(tracker), std::vector<int>{17});
}

// For the data out: the velocity is the shown centre's movement over the
// input time between updates (an update at the same time, on the last
// detections again, keeps it), the age counts input time, and the state says
// new, matched or not matched.
TEST(BlobTracking, VelocityAgeAndStateFollowTheInputTime) {
  BlobTracker tracker;
  const double dt = 1.0 / 30.0;
  tracker.Update(std::vector{At(0.5f, 0.4f)}, 0.0f, 2.0);
  ASSERT_EQ(tracker.Tracks().size(), 1u);
  EXPECT_EQ(tracker.Tracks()[0].state, TrackState::kNew);
  EXPECT_EQ(tracker.Tracks()[0].vx, 0.0f);
  float before = CentreX(tracker.Tracks()[0]);
  tracker.Update(std::vector{At(0.53f, 0.4f)}, 0.0f, 2.0 + dt);
  const BlobTrack& t = tracker.Tracks()[0];
  EXPECT_EQ(t.state, TrackState::kTracked);
  EXPECT_NEAR(t.vx, (CentreX(t) - before) / dt, 1e-3f);
  EXPECT_NEAR(t.vx, 0.03f * 0.7f * 30.0f, 1e-3f);
  EXPECT_NEAR(t.vy, 0.0f, 1e-4f);
  EXPECT_NEAR(t.ageSeconds, dt, 1e-6);
  const float vx = t.vx;
  tracker.Update(std::vector{At(0.53f, 0.4f)}, 0.0f, 2.0 + dt);  // the same input frame again
  EXPECT_EQ(tracker.Tracks()[0].vx, vx);
  EXPECT_NEAR(tracker.Tracks()[0].ageSeconds, dt, 1e-6);
  before = CentreX(tracker.Tracks()[0]);
  tracker.Update({}, 0.0f, 2.0 + 2 * dt);  // missed: the box glides on to its target
  EXPECT_EQ(tracker.Tracks()[0].state, TrackState::kCoasting);
  EXPECT_NEAR(tracker.Tracks()[0].vx, (CentreX(tracker.Tracks()[0]) - before) / dt, 1e-3f);
  tracker.Update({}, 0.0f, 1.0);  // the host's time went back: no time passes
  EXPECT_NEAR(tracker.Tracks()[0].ageSeconds, 2 * dt, 1e-6);
}

TEST(TrackerClock, FollowsTheHostAndCarriesOnWhereItStandsStillOrRunsBack) {
  TrackerClock clock;
  struct Step {
    double host, monotonic, want;
  };
  const Step steps[] = {
      {10.0, 100.0, 10.0},    {10.04, 100.5, 10.04},   // the host's time, exactly, while it runs
      {10.04, 100.54, 10.08}, {10.04, 100.58, 10.12},  // stands still: the monotonic steps
      {10.08, 100.62, 10.16},                          // runs again, from where the trackers were
      {2.0, 100.66, 10.20},                            // scrubbed back: still forward
  };
  for (const Step& s : steps) EXPECT_NEAR(clock.Next(s.host, s.monotonic), s.want, 1e-9) << s.host;
}

}  // namespace
