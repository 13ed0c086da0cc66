// Blob detection on hand-made fields: which cells are on, which regions
// survive, their boxes, order and limit, and the reuse of storage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "blobs/blob_detection.h"

namespace {

// A field drawn as cells: one string per cell row, top row first; '#' is a
// cell whose 16 pixels hold `on` in the analysed channel, '.' holds 0.
struct CellField {
  int width = 0, height = 0;
  std::vector<float> rgba;
};

CellField FromCells(const std::vector<std::string>& rows, int channel = 3, float on = 1.0f) {
  CellField f;
  const int gh = static_cast<int>(rows.size());
  const int gw = static_cast<int>(rows[0].size());
  f.width = gw * 4;
  f.height = gh * 4;
  f.rgba.assign(static_cast<std::size_t>(f.width * f.height * 4), 0.0f);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (rows[static_cast<std::size_t>(gh - 1 - y / 4)][static_cast<std::size_t>(x / 4)] == '#')
        f.rgba[static_cast<std::size_t>((y * f.width + x) * 4 + channel)] = on;
  return f;
}

// The detection of a region spanning cells [minX, maxX] x [minY, maxY] with `count` cells.
BlobDetection Region(int minX, int minY, int maxX, int maxY, int count, int gw, int gh) {
  return {static_cast<float>(minX) / static_cast<float>(gw),
          static_cast<float>(minY) / static_cast<float>(gh),
          static_cast<float>(maxX + 1) / static_cast<float>(gw),
          static_cast<float>(maxY + 1) / static_cast<float>(gh),
          static_cast<float>(count) / static_cast<float>(gw * gh)};
}

std::string Show(const BlobDetection& d) {
  return "(" + std::to_string(d.x0) + ", " + std::to_string(d.y0) + ", " + std::to_string(d.x1) + ", " +
         std::to_string(d.y1) + " area " + std::to_string(d.area) + ")";
}

void ExpectDetections(const std::vector<BlobDetection>& got, const std::vector<BlobDetection>& want,
                      const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got[i].x0 == want[i].x0 && got[i].y0 == want[i].y0 && got[i].x1 == want[i].x1 &&
                got[i].y1 == want[i].y1 && got[i].area == want[i].area)
        << what << ": #" << i << " is " << Show(got[i]) << ", expected " << Show(want[i]);
  }
}

std::vector<BlobDetection> Detect(BlobDetector& detector, const CellField& f, int limit = 16, int channel = 3,
                                  float threshold = 0.5f) {
  std::vector<BlobDetection> out;
  detector.Detect(f.rgba, f.width, f.height, channel, threshold, limit, out);
  return out;
}

TEST(BlobDetection, RegionsAreFourConnectedAndNeedThreeCells) {
  const struct {
    const char* name;
    std::vector<std::string> cells;  // top row first; cell rows count up from the bottom
    std::vector<BlobDetection> want;
  } cases[] = {
      {"empty", {".....", ".....", "....."}, {}},
      {"one and two cells are dropped", {"#....", "...##", "....."}, {}},
      {"a row of three", {".....", ".###.", "....."}, {Region(1, 1, 3, 1, 3, 5, 3)}},
      {"an L of three", {".....", ".#...", ".##.."}, {Region(1, 0, 2, 1, 3, 5, 3)}},
      {"a diagonal does not connect", {"#....", ".#...", "..#.."}, {}},
      {"nor does the other diagonal", {"..#..", ".#...", "#...."}, {}},
      {"two Ls touching at a corner",
       {"##...", "#....", ".##..", ".#..."},
       {Region(1, 0, 2, 1, 3, 5, 4), Region(0, 2, 1, 3, 3, 5, 4)}},  // equal areas: lower cells first
      {"a ring around a hole is one region", {"###..", "#.#..", "###.."}, {Region(0, 0, 2, 2, 8, 5, 3)}},
      // A region that the fill reaches only by going back down and left.
      {"a spiral", {"#####", "#...#", "#.#.#", "#.###"}, {Region(0, 0, 4, 3, 14, 5, 4)}},
      {"the whole grid", {"#####", "#####", "#####"}, {{0.0f, 0.0f, 1.0f, 1.0f, 1.0f}}},
      {"the top-right corner ends at 1", {"...##", "....#", "....."}, {Region(3, 1, 4, 2, 3, 5, 3)}},
  };
  BlobDetector detector;
  for (const auto& c : cases) {
    const auto got = Detect(detector, FromCells(c.cells));
    ExpectDetections(got, c.want, c.name);
  }
  // The full-grid and corner boxes end exactly at 1.
  const auto corner = Detect(detector, FromCells({"...##", "....#", "....."}));
  ASSERT_EQ(corner.size(), 1u);
  EXPECT_EQ(corner[0].x1, 1.0f);
  EXPECT_EQ(corner[0].y1, 1.0f);
}

// A cell is on when the mean of the channel over its 16 pixels is strictly
// above the threshold: not its brightest pixel, not a mean equal to it, not NaN.
TEST(BlobDetection, CellThresholdIsOnTheStrictMean) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float pixel;     // value of every pixel of the middle row of cells
    float hotPixel;  // one pixel of each of those cells, overriding `pixel`
    float threshold;
    bool on;
  } cases[] = {
      {"mean above", 0.5f, 0.5f, 0.49f, true},
      {"mean equal", 0.5f, 0.5f, 0.5f, false},
      {"one bright pixel, low mean", 0.0f, 1.0f, 0.1f, false},
      {"one bright pixel lifts the mean", 0.5f, 2.0f, 0.55f, true},  // (15 x 0.5 + 2) / 16 = 0.59375
      {"a NaN pixel leaves the cell off", 1.0f, nan, 0.1f, false},
  };
  BlobDetector detector;
  for (const auto& c : cases) {
    CellField f = FromCells({".....", ".....", "....."});
    for (int y = 4; y < 8; ++y)
      for (int x = 0; x < f.width; ++x)
        f.rgba[static_cast<std::size_t>((y * f.width + x) * 4 + 3)] =
            (x % 4 == 1 && y == 6) ? c.hotPixel : c.pixel;
    const auto got = Detect(detector, f, 16, 3, c.threshold);
    EXPECT_EQ(got.size(), c.on ? 1u : 0u) << c.name;
  }
}

TEST(BlobDetection, ReadsOnlyTheChosenChannelAndWholeCells) {
  BlobDetector detector;
  const CellField red = FromCells({".....", "###..", "....."}, /*channel=*/0);
  EXPECT_EQ(Detect(detector, red, 16, 0).size(), 1u);
  EXPECT_TRUE(Detect(detector, red, 16, 3).empty()) << "red data read as alpha";

  // 4 cells + 3 columns and 2 rows left over, bright in the leftovers only.
  const int w = 19, h = 14;
  std::vector<float> field(static_cast<std::size_t>(w * h * 4), 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x >= 16 || y >= 12) field[static_cast<std::size_t>((y * w + x) * 4 + 3)] = 1.0f;
  std::vector<BlobDetection> out;
  detector.Detect(field, w, h, 3, 0.5f, 16, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(detector.GridWidth(), 4);
  EXPECT_EQ(detector.GridHeight(), 3);
}

TEST(BlobDetection, DegenerateInputsGiveAnEmptyList) {
  BlobDetector detector;
  std::vector<float> field(16 * 16 * 4, 1.0f);
  std::vector<BlobDetection> out{{0, 0, 1, 1, 1}};
  const struct {
    const char* name;
    int width, height, channel;
    std::size_t floats;
  } cases[] = {
      {"narrower than a cell", 3, 16, 3, field.size()},
      {"lower than a cell", 16, 3, 3, field.size()},
      {"channel out of range", 16, 16, 4, field.size()},
      {"data shorter than the field", 16, 16, 3, field.size() - 1},
  };
  for (const auto& c : cases) {
    detector.Detect(std::span<const float>(field.data(), c.floats), c.width, c.height, c.channel, 0.5f, 16,
                    out);
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// 20 square regions of 3..22 cells, scattered so that their order by area
// differs from their order in the grid.
CellField TwentyRegions() {
  std::vector<std::string> rows(24, std::string(120, '.'));
  for (int r = 0; r < 20; ++r) {
    const int cells = 3 + (r * 7) % 20;  // every count from 3 to 22 once
    const int x0 = r * 6;
    for (int k = 0; k < cells; ++k)
      rows[static_cast<std::size_t>(1 + k / 5)][static_cast<std::size_t>(x0 + k % 5)] = '#';
  }
  return FromCells(rows);
}

TEST(BlobDetection, KeepsTheLargestRegionsUpToTheLimitLargestFirst) {
  BlobDetector detector;
  const CellField f = TwentyRegions();
  const float cells = 120.0f * 24.0f;
  for (int limit : {16, 3, 1}) {
    const auto got = Detect(detector, f, limit);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(limit));
    for (int i = 0; i < limit; ++i)
      EXPECT_EQ(got[static_cast<std::size_t>(i)].area, static_cast<float>(22 - i) / cells);
  }
}

TEST(BlobDetection, LimitFromMaxBlobs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    int limit;
  } cases[] = {{0.0f, 1},   {1.0f, 1},   {1.49f, 1},  {1.5f, 2},  {8.0f, 8}, {15.6f, 16},
               {16.0f, 16}, {40.0f, 16}, {1e30f, 16}, {-3.0f, 1}, {inf, 16}, {nan, 1}};
  for (const auto& c : cases) EXPECT_EQ(BlobLimit(c.value), c.limit) << c.value;
}

// The mask, visited flags and stack keep their storage between frames: a
// second detection must not see anything left over from the first.
TEST(BlobDetection, StorageReusedAcrossFieldsLeavesNoTrace) {
  BlobDetector detector;
  const CellField big = TwentyRegions();
  const CellField small = FromCells({"....", ".###", "...."});
  const auto first = Detect(detector, big);
  const auto again = Detect(detector, big);
  ExpectDetections(again, first, "the same field twice");
  ExpectDetections(Detect(detector, small), {Region(1, 1, 3, 1, 3, 4, 3)},
                   "a smaller field after a larger one");
  ExpectDetections(Detect(detector, FromCells({"....", "....", "...."})), {},
                   "an empty field after a full one");
  ExpectDetections(Detect(detector, big), first, "the larger field again");
}

}  // namespace
