// People for the Foreground source: the assignment, the person-sized
// detection (joins, cuts, noise) and the tracker (confirmation, coasting,
// re-identification, crossings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "people/assignment.h"
#include "people/people_tracking.h"

namespace {

TEST(Assignment, FindsTheMinimumWhereGreedyWouldNotAndLeavesForbiddenPairsOut) {
  struct Case {
    const char* what;
    std::vector<double> cost;
    int rows, cols;
    std::vector<int> want;
  };
  const double x = 1e6;
  const Case cases[] = {
      // Greedy row by row takes (0,0) and pays 1 + 10; the best is 2 + 2.
      {"greedy loses", {1, 2, 2, 10}, 2, 2, {1, 0}},
      {"more columns", {5, 1, 9, 4, 3, 1}, 2, 3, {1, 2}},
      {"more rows", {5, 1, 2, 9, 4, 8}, 3, 2, {1, 0, -1}},
      {"forbidden left out", {1, x, x, x}, 2, 2, {0, -1}},
  };
  blobassign::Workspace work;
  std::vector<int> got;
  for (const Case& c : cases) {
    blobassign::Assign(c.cost, c.rows, c.cols, x, got, work);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// A field of w x h pixels, rows bottom-up, mask in r, colour in gba.
struct Field {
  int width, height;
  std::vector<float> rgba;
  Field(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
  void Fill(int x0, int y0, int x1, int y1, float r = 1.0f, float g = 0.8f, float b = 0.2f) {  // inclusive
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = 1.0f;
        p[1] = r;
        p[2] = g;
        p[3] = b;
      }
  }
};

std::vector<PersonDetection> Detect(const Field& f, std::vector<PersonHint> hints = {}) {
  PeopleDetector detector;
  std::vector<PersonDetection> out;
  detector.Detect(f.rgba, f.width, f.height, hints, PersonSizes{}, out);
  std::sort(out.begin(), out.end(),
            [](const PersonDetection& a, const PersonDetection& b) { return a.x0 < b.x0; });
  return out;
}

TEST(PeopleDetection, FitsBoxesToPeopleJoinsTheirPartsAndDropsNoise) {
  Field f(200, 120);
  f.Fill(20, 10, 39, 59);      // a person, 20 x 50
  f.Fill(24, 62, 35, 71);      // their head, two rows of background between
  f.Fill(120, 30, 121, 31);    // a speck
  f.Fill(150, 100, 199, 101);  // a flat streak: too low to be a person
  const auto found = Detect(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FLOAT_EQ(found[0].x0, 20.0f / 200);
  EXPECT_FLOAT_EQ(found[0].x1, 40.0f / 200);
  EXPECT_FLOAT_EQ(found[0].y0, 10.0f / 120);
  EXPECT_FLOAT_EQ(found[0].y1, 72.0f / 120);
  for (const ColourSignature* half : {&found[0].look.upper, &found[0].look.lower}) {
    float sum = 0;
    for (float c : *half) sum += c;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
}

TEST(PeopleDetection, CutsARegionWiderThanAPersonAtItsWaist) {
  Field f(200, 120);
  // Two people of 50 rows side by side, touching only at the shoulders.
  f.Fill(40, 10, 60, 59);
  f.Fill(61, 50, 63, 55);
  f.Fill(64, 10, 84, 59);
  const auto found = Detect(f);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[0].x1 * 200, 61.0f, 3.0f);
  EXPECT_NEAR(found[1].x0 * 200, 62.0f, 3.0f);
  // One person alone, as wide as a person, is not cut.
  Field one(200, 120);
  one.Fill(40, 10, 64, 69);
  EXPECT_EQ(Detect(one).size(), 1u);
}

TEST(PeopleDetection, CutsBetweenTwoTrackedPeopleInOneRegion) {
  Field f(200, 120);
  // A region no wider than 1.7 people, holding two tracked people who
  // overlap but for a notch between their heads.
  f.Fill(40, 10, 55, 59);
  f.Fill(56, 10, 57, 40);
  f.Fill(58, 10, 72, 59);
  const std::vector<PersonHint> hints{{48.0f / 200, 35.0f / 120, 0.1f, 0.4f},
                                      {66.0f / 200, 35.0f / 120, 0.1f, 0.4f}};
  EXPECT_EQ(Detect(f).size(), 1u);
  const auto found = Detect(f, hints);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FLOAT_EQ(found[0].x1 * 200, 56.0f);
  EXPECT_FLOAT_EQ(found[1].x0 * 200, 56.0f);
}

// A person-sized detection centred on (cx, cy) with one dominant colour bin,
// moving (or still: what a person left behind).
PersonDetection Person(float cx, float cy, int colourBin = 0, float moving = 0.3f) {
  PersonDetection d{cx - 0.03f, cy - 0.1f, cx + 0.03f, cy + 0.1f, 0.01f, moving, {}};
  d.look.upper[static_cast<std::size_t>(colourBin)] = 1.0f;
  d.look.lower[static_cast<std::size_t>(colourBin)] = 1.0f;
  d.rx0 = d.x0, d.ry0 = d.y0, d.rx1 = d.x1, d.ry1 = d.y1;
  return d;
}

constexpr float kDt = 0.04f;  // 25 frames per second
constexpr float kAspect = 1.0f;

std::vector<int> ShownIds(const PeopleTracker& t) {
  std::vector<int> ids;
  for (const BlobTrack& b : t.Shown()) ids.push_back(b.id);
  return ids;
}

TEST(PeopleTracker, ConfirmsAfterTheConfirmTimeAndSpendsNoIdOnFlickerOrGhosts) {
  PeopleTracker tracker;
  // Flicker: three frames, gone.
  for (int n = 0; n < 3; ++n) tracker.Update(std::vector{Person(0.8f, 0.5f)}, kDt, kAspect);
  for (int n = 0; n < 3; ++n) tracker.Update({}, kDt, kAspect);
  // A region where nothing moves, for a second.
  for (int n = 0; n < 25; ++n) tracker.Update(std::vector{Person(0.5f, 0.5f, 0, 0.0f)}, kDt, kAspect);
  for (int n = 0; n < 3; ++n) tracker.Update({}, kDt, kAspect);
  EXPECT_TRUE(tracker.Shown().empty());
  EXPECT_EQ(tracker.NextId(), 1);
  // A walker: shown once seen for 0.4 s, with id 1.
  int firstShown = -1;
  for (int n = 0; n < 20; ++n) {
    tracker.Update(std::vector{Person(0.2f + 0.005f * n, 0.5f)}, kDt, kAspect);
    if (firstShown < 0 && !tracker.Shown().empty()) {
      firstShown = n;
      EXPECT_EQ(tracker.Shown()[0].state, TrackState::kNew);
    }
  }
  EXPECT_EQ(firstShown, 10);
  EXPECT_EQ(ShownIds(tracker), std::vector<int>{1});
  // The data out: moving right at 0.125 uv per second, tracked, 20 updates old.
  const BlobTrack& shown = tracker.Shown()[0];
  EXPECT_NEAR(shown.vx, 0.005f / kDt, 0.02f);
  EXPECT_NEAR(shown.vy, 0.0f, 0.01f);
  EXPECT_NEAR(shown.ageSeconds, 20 * kDt, kDt + 1e-4f);
  EXPECT_EQ(shown.state, TrackState::kTracked);
}

TEST(PeopleTracker, CoastsThroughAShortGapAndReidentifiesByColourAfterALongOne) {
  PeopleTracker tracker;
  float x = 0.2f;
  const auto walk = [&](int frames, bool visible, int colour = 3) {
    for (int n = 0; n < frames; ++n, x += 0.004f)
      tracker.Update(visible ? std::vector{Person(x, 0.5f, colour)} : std::vector<PersonDetection>{}, kDt,
                     kAspect);
  };
  walk(15, true);
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  walk(12, false);  // half a second behind a pillar: still shown, at its prediction
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  EXPECT_EQ(tracker.Shown()[0].state, TrackState::kCoasting);
  EXPECT_NEAR((tracker.Shown()[0].box[0] + tracker.Shown()[0].box[2]) * 0.5f, x, 0.02f);
  EXPECT_LT(tracker.Shown()[0].alpha, 1.0f);
  walk(2, true);
  EXPECT_EQ(ShownIds(tracker), std::vector<int>{1});
  walk(50, false);  // two seconds: no longer shown
  EXPECT_TRUE(tracker.Shown().empty());
  walk(1, true);  // back, same colours: the old id at once, new to the receivers
  EXPECT_EQ(ShownIds(tracker), std::vector<int>{1});
  EXPECT_EQ(tracker.Shown()[0].state, TrackState::kNew);
  walk(100, false);  // five seconds: forgotten
  walk(12, true, 40);
  EXPECT_EQ(ShownIds(tracker), std::vector<int>{2});
}

TEST(PeopleTracker, WhoWalksOutIsNoLongerShownAndTheLimitKeepsTheOldest) {
  PeopleTracker tracker;
  float x = 0.8f;
  for (int n = 0; n < 20; ++n, x += 0.01f) tracker.Update(std::vector{Person(x, 0.5f)}, kDt, kAspect);
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  // Gone at the right edge: its prediction leaves the picture within a few
  // frames, and from then on it is not drawn outside it.
  for (int n = 0; n < 6; ++n) tracker.Update({}, kDt, kAspect);
  EXPECT_TRUE(tracker.Shown().empty());

  PeopleTracker limited;
  for (int n = 0; n < 20; ++n) {
    std::vector<PersonDetection> three{Person(0.2f, 0.5f, 1), Person(0.5f, 0.5f, 20), Person(0.8f, 0.5f, 40)};
    if (n < 3) three.resize(1);  // the first one is older
    limited.Update(three, kDt, kAspect, 2);
  }
  ASSERT_EQ(ShownIds(limited).size(), 2u);
  EXPECT_EQ(ShownIds(limited)[0], 1);
}

TEST(PeopleTracker, TwoPeopleWhoCrossKeepTheirIds) {
  PeopleTracker tracker;
  for (int n = 0; n < 60; ++n) {
    const float a = 0.2f + 0.01f * n, b = 0.8f - 0.01f * n;
    std::vector<PersonDetection> d{Person(a, 0.5f, 5), Person(b, 0.52f, 50)};
    if (std::fabs(a - b) < 0.05f) d = {Person(0.5f * (a + b), 0.51f, 5)};  // one region while they overlap
    tracker.Update(d, kDt, kAspect);
  }
  ASSERT_EQ(tracker.Shown().size(), 2u);
  for (const BlobTrack& t : tracker.Shown()) {
    const float cx = (t.box[0] + t.box[2]) * 0.5f;
    EXPECT_EQ(t.id, cx > 0.5f ? 1 : 2) << "the one who started on the left is now on the right";
  }
  EXPECT_EQ(tracker.NextId(), 3);
}

}  // namespace

namespace {

// A tracker that has followed one walker at (x, 0.5) moving right at `step`
// uv per update for `frames` updates.
void Follow(PeopleTracker& tracker, float& x, float step, int frames, int colour = 3) {
  for (int n = 0; n < frames; ++n, x += step)
    tracker.Update(std::vector{Person(x, 0.5f, colour)}, kDt, kAspect);
}

TEST(PeopleTracker, AWalkerWhoTurnsBackDuringAGapGetsASaneVelocity) {
  PeopleTracker tracker;
  float x = 0.3f;
  const float step = 0.006f, speed = step / kDt;
  Follow(tracker, x, step, 25);
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  // Unseen for 0.6 s, in which they turned back at the middle: they come out
  // where they went in, 0.6 s of walking behind their prediction.
  for (int n = 0; n < 15; ++n) tracker.Update({}, kDt, kAspect);
  x -= step;
  tracker.Update(std::vector{Person(x, 0.5f)}, kDt, kAspect);
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  // The correction is spread over the 0.64 s since the last sighting, not
  // one frame: no jump to three heights a second.
  EXPECT_LE(std::fabs(tracker.Shown()[0].vx), 1.5f * speed);
}

TEST(PeopleTracker, ACoastingTrackCannotPullAnEstablishedOneOffItsDetection) {
  PeopleTracker tracker;
  // Two people; the one on the left walks behind something for a second.
  float a = 0.2f, b = 0.5f;
  for (int n = 0; n < 25; ++n, a += 0.004f)
    tracker.Update(std::vector{Person(a, 0.5f, 3), Person(b, 0.5f, 3)}, kDt, kAspect);
  ASSERT_EQ(ShownIds(tracker), (std::vector<int>{1, 2}));
  for (int n = 0; n < 20; ++n, a += 0.004f) tracker.Update(std::vector{Person(b, 0.5f, 3)}, kDt, kAspect);
  // Now a second region appears beside the established person, alike in
  // colour: the established one stays on its own detection (it costs
  // nothing), and the far-fetched match of the coasting one does not push
  // it onto the other.
  tracker.Update(std::vector{Person(b, 0.5f, 3), Person(b + 0.06f, 0.5f, 3)}, kDt, kAspect);
  const auto& shown = tracker.Shown();
  const auto two = std::find_if(shown.begin(), shown.end(), [](const BlobTrack& t) { return t.id == 2; });
  ASSERT_NE(two, shown.end());
  EXPECT_NEAR((two->box[0] + two->box[2]) * 0.5f, b, 0.01f);
  EXPECT_EQ(two->state, TrackState::kTracked);
}

TEST(PeopleTracker, WhatNeverMovedDoesNotCoastAndAWalkerEndsAtTheBorder) {
  PeopleTracker tracker;
  // A person standing since the first frame (a little sway, so it is
  // confirmed): shown while seen, gone at once when it is not.
  for (int n = 0; n < 20; ++n)
    tracker.Update(std::vector{Person(0.5f + (n % 2) * 0.002f, 0.5f)}, kDt, kAspect);
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  tracker.Update({}, kDt, kAspect);
  EXPECT_TRUE(tracker.Shown().empty());

  // A walker reaching the right edge: it coasts while inside, and ends as
  // soon as its box crosses the border moving out.
  PeopleTracker walker;
  float x = 0.8f;
  Follow(walker, x, 0.01f, 15);
  ASSERT_FALSE(walker.Shown().empty());
  walker.Update({}, kDt, kAspect);
  EXPECT_FALSE(walker.Shown().empty()) << "coasting inside the picture";
  for (int n = 0; n < 3; ++n) walker.Update({}, kDt, kAspect);
  EXPECT_TRUE(walker.Shown().empty());

  // Close to the camera, cut by the bottom border, walking along it: once
  // unseen it has left (nothing of its box or velocity says so), not
  // coasting on where nobody is.
  PeopleTracker close;
  for (int n = 0; n < 15; ++n) {
    PersonDetection d = Person(0.3f + 0.01f * static_cast<float>(n), 0.08f);
    d.y0 = d.ry0 = 0.0f;
    d.edge = true;
    close.Update(std::vector{d}, kDt, kAspect);
  }
  ASSERT_FALSE(close.Shown().empty());
  close.Update({}, kDt, kAspect);
  EXPECT_TRUE(close.Shown().empty());
}

TEST(PeopleTracker, AMemberOfAGroupKeepsItsIdAndIsShownCoastingUntilTheGroupSplits) {
  PeopleTracker tracker;
  // Two people who look different walk towards each other, then stand
  // together as one region for 1.2 s (longer than a plain coast),
  // then part again the way they came.
  float a = 0.3f, b = 0.7f;
  for (int n = 0; n < 25; ++n, a += 0.006f, b -= 0.006f)
    tracker.Update(std::vector{Person(a, 0.5f, 5), Person(b, 0.5f, 50)}, kDt, kAspect);
  ASSERT_EQ(ShownIds(tracker), (std::vector<int>{1, 2}));
  PersonDetection group = Person(0.5f, 0.5f, 5);
  group.x0 = group.rx0 = 0.4f;
  group.x1 = group.rx1 = 0.6f;
  for (int n = 0; n < 30; ++n) {
    tracker.Update(std::vector{group}, kDt, kAspect);
    ASSERT_EQ(ShownIds(tracker), (std::vector<int>{1, 2})) << "update " << n << " in the group";
  }
  const auto coasting = std::count_if(tracker.Shown().begin(), tracker.Shown().end(),
                                      [](const BlobTrack& t) { return t.state == TrackState::kCoasting; });
  EXPECT_EQ(coasting, 1);
  for (int n = 0; n < 5; ++n)
    tracker.Update(std::vector{Person(0.44f - 0.01f * n, 0.5f, 5), Person(0.56f + 0.01f * n, 0.5f, 50)}, kDt,
                   kAspect);
  ASSERT_EQ(tracker.Shown().size(), 2u);
  for (const BlobTrack& t : tracker.Shown())
    EXPECT_EQ(t.id, (t.box[0] + t.box[2]) * 0.5f < 0.5f ? 1 : 2) << "each by their looks";
}

TEST(PeopleTracker, ACutEndsEveryTrackAndForgetsTheViewIdsGoOn) {
  PeopleTracker tracker;
  float x = 0.2f;
  Follow(tracker, x, 0.005f, 40);
  ASSERT_EQ(ShownIds(tracker), std::vector<int>{1});
  tracker.Cut();
  EXPECT_TRUE(tracker.Shown().empty());
  float width = 0, height = 0;
  EXPECT_FALSE(tracker.Sizes().At(0.37f, 0.4f, 0.43f, 0.6f, width, height));
  x = 0.6f;
  Follow(tracker, x, 0.005f, 15, 40);
  EXPECT_EQ(ShownIds(tracker), std::vector<int>{2});
}

TEST(PersonSizes, LearntPerRegionBoundedAndOnlyWhereSeen) {
  PersonSizes sizes;
  const auto at = [&](const PersonDetection& d, float& width, float& height) {
    return sizes.At(d.x0, d.y0, d.x1, d.y1, width, height);
  };
  const PersonDetection tall = Person(0.3f, 0.3f);  // 0.06 x 0.2, feet at 0.2
  float width = 0, height = 0;
  for (int n = 0; n < 40; ++n) sizes.LearnPerson(tall, 1.0f);
  ASSERT_TRUE(at(tall, width, height));
  EXPECT_NEAR(height, 0.2f, 1e-3f);
  EXPECT_NEAR(width, 0.06f, 1e-3f);
  // Upright, a cell that saw nobody borrows its row's people (the same
  // row of feet); in other rows it knows nothing: no guess from the rows it
  // learnt on.
  ASSERT_TRUE(at(Person(0.9f, 0.3f), width, height));
  EXPECT_NEAR(height, 0.2f, 1e-3f);
  EXPECT_FALSE(at(Person(0.3f, 0.9f), width, height));
  EXPECT_FALSE(at(Person(0.9f, 0.6f), width, height));
  // A wide shape is not one upright person: not learnt.
  PersonDetection wide = Person(0.9f, 0.9f);
  wide.x0 = 0.7f;
  for (int n = 0; n < 40; ++n) sizes.LearnPerson(wide, 1.0f);
  EXPECT_FALSE(at(wide, width, height));
}

TEST(PeopleDetection, ShorterPeopleAreFoundAfterTheSizesLearntTallOnesElsewhere) {
  PersonSizes sizes;
  // Tall people (0.5 of the picture) at the bottom left.
  PersonDetection tall{0.1f, 0.05f, 0.3f, 0.55f, 0.05f, 0.3f, {}};
  for (int n = 0; n < 40; ++n) sizes.LearnPerson(tall, 1.0f);
  // A person a fifth of the picture tall at the top right, farther away.
  Field f(200, 120);
  f.Fill(150, 80, 158, 104);
  PeopleDetector detector;
  std::vector<PersonDetection> out;
  detector.Detect(f.rgba, f.width, f.height, {}, sizes, out);
  EXPECT_EQ(out.size(), 1u);
  // Where it learnt them, a piece a third as tall is a piece, not a person.
  Field piece(200, 120);
  piece.Fill(30, 8, 38, 25);
  detector.Detect(piece.rgba, piece.width, piece.height, {}, sizes, out);
  EXPECT_TRUE(out.empty());
}

TEST(PeopleDetection, FromAboveWideRegionsAreOnePersonEach) {
  // People seen from the ceiling: regions wider than tall, as often as not.
  PersonSizes sizes;
  for (int n = 0; n < 60; ++n) sizes.ObserveRegion(n % 2 ? 0.12f : 0.06f, 0.08f, 1.0f, 1.0f);
  EXPECT_FALSE(sizes.Upright());
  Field f(200, 120);
  f.Fill(40, 40, 75, 58);  // 36 x 19: lying across the picture
  PeopleDetector detector;
  std::vector<PersonDetection> out;
  detector.Detect(f.rgba, f.width, f.height, {}, sizes, out);
  ASSERT_EQ(out.size(), 1u) << "not cut as if it were two upright people";
  // Upright (the default), the same region is several people side by side.
  detector.Detect(f.rgba, f.width, f.height, {}, PersonSizes{}, out);
  EXPECT_GT(out.size(), 1u);
}

TEST(PeopleDetection, ASpeckledMaskStillGivesThePeopleAndNotANumberColoursAreSafe) {
  Field f(480, 270);
  // Thousands of specks of 5 x 6 pixels (above the noise floor) ...
  for (int y = 0; y + 6 < 270; y += 8)
    for (int x = 0; x + 5 < 480; x += 7) f.Fill(x, y, x + 4, y + 5);
  // ... and two people, one with colours that are not numbers.
  for (int y = 40; y < 140; ++y)
    for (int x = 100; x < 140; ++x) f.rgba[(static_cast<std::size_t>(y) * 480 + x) * 4] = 0.0f;
  f.Fill(105, 45, 134, 134);
  f.Fill(300, 45, 329, 134, std::nanf(""), INFINITY, -INFINITY);
  PeopleDetector detector;
  std::vector<PersonDetection> out;
  detector.Detect(f.rgba, f.width, f.height, {}, PersonSizes{}, out);
  ASSERT_FALSE(out.empty());
  const auto person = std::find_if(out.begin(), out.end(), [](const PersonDetection& d) {
    return std::fabs(d.x0 * 480 - 105) < 1 && std::fabs(d.x1 * 480 - 135) < 1;
  });
  EXPECT_NE(person, out.end()) << "the person apart from the speckle";
  for (const PersonDetection& d : out)
    for (float v : d.look.upper) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
