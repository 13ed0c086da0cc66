// The overlay's reach per tile: every pixel that the effect body's own reach
// test (its per-pixel form, written out here in single precision as the
// shader has it) lets a blob draw on lies in a tile whose mask has that
// blob's bit, whatever the size of the target, the output, the marks and the
// labels; and tiles far from every blob stay empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blobs/blob_tiles.h"

namespace {

// The body's per-pixel test: can blob i's outline, cross, bars, fill or
// label reach the pixel at P?
bool ShaderReach(const float* b, float px, float pxR, float asp, float pX, float pY,
                 const BlobTileGeometry& g) {
  const float lhReach = 12.0f * px;
  const float margin = px * (g.line + 1.0f) + 2.0f * pxR;
  const float hx = (b[2] - b[0]) * 0.5f * asp, hy = (b[3] - b[1]) * 0.5f;
  const float cx = (b[0] + b[2]) * 0.5f * asp, cy = (b[1] + b[3]) * 0.5f;
  const float r = std::max(std::max(hx, hy) * g.size, 0.02f);
  bool reach = std::max(std::fabs(pX - cx), std::fabs(pY - cy)) < r * 1.35f + margin;
  if (g.labels) {
    const float qx = pX - cx - 0.72f * r, qy = pY - cy - 0.72f * r;
    reach = reach || (std::min(qx, qy) > -margin && qx < 2.4f * lhReach + margin && qy < lhReach + margin);
  }
  return reach;
}

struct TileCase {
  const char* name;
  BlobTileGeometry geometry;
};

TEST(BlobTiles, EveryPixelABlobCanReachIsInATileWithItsBit) {
  // Boxes in uv: small, large, at the edges and past them, one degenerate.
  const std::vector<float> boxes = {0.10f, 0.10f, 0.14f, 0.16f, 0.40f,  0.30f, 0.70f, 0.80f,
                                    0.95f, 0.90f, 1.02f, 1.05f, -0.05f, 0.45f, 0.02f, 0.55f,
                                    0.50f, 0.05f, 0.50f, 0.05f, 0.20f,  0.60f, 0.26f, 0.70f};
  const int count = static_cast<int>(boxes.size() / 4);
  const TileCase cases[] = {
      {"full size, labels", {320, 180, 180, 1.2f, 1.5f, true}},
      {"no labels, thick lines", {320, 180, 180, 3.0f, 6.0f, false}},
      {"reduced render of a larger output", {160, 90, 360, 1.2f, 1.5f, true}},
      {"odd size, small marks", {203, 117, 117, 0.3f, 0.5f, true}},
      {"portrait", {90, 200, 200, 2.0f, 3.0f, true}},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BlobTileGeometry& g = c.geometry;
    std::vector<std::uint32_t> masks;
    BlobTileMasks(boxes, count, g, masks);
    const int across = BlobTilesAcross(g);
    ASSERT_EQ(masks.size(), static_cast<std::size_t>(across * BlobTilesDown(g)));
    const float asp = static_cast<float>(g.width) / static_cast<float>(g.height);
    const float px = 1.0f / static_cast<float>(g.outputHeight);
    const float pxR = 1.0f / static_cast<float>(g.height);
    int reached = 0;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(g.width);
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(g.height);
        const std::uint32_t mask =
            masks[static_cast<std::size_t>(y / kBlobTileSize * across + x / kBlobTileSize)];
        for (int i = 0; i < count; ++i) {
          if (!ShaderReach(&boxes[static_cast<std::size_t>(i) * 4], px, pxR, asp, u * asp, v, g)) continue;
          ++reached;
          ASSERT_TRUE(mask & (1u << i)) << "blob " << i << " at pixel " << x << ", " << y;
        }
      }
    EXPECT_GT(reached, 0);
  }
}

TEST(BlobTiles, TilesAwayFromTheBlobsAreEmpty) {
  // One small blob in the lower left corner of a 640 x 360 target.
  const std::array<float, 4> box = {0.05f, 0.05f, 0.08f, 0.10f};
  const BlobTileGeometry g{640, 360, 360, 1.2f, 1.5f, true};
  std::vector<std::uint32_t> masks;
  BlobTileMasks(box, 1, g, masks);
  const int marked = static_cast<int>(std::count(masks.begin(), masks.end(), 1u));
  EXPECT_GT(marked, 0);
  EXPECT_LT(marked, static_cast<int>(masks.size()) / 10);
  EXPECT_EQ(masks.back(), 0u);  // the upper right tile
  // No blobs, or a target of no size: all tiles empty.
  BlobTileMasks(box, 0, g, masks);
  EXPECT_EQ(std::count(masks.begin(), masks.end(), 0u), static_cast<long>(masks.size()));
  BlobTileMasks(box, 1, BlobTileGeometry{0, 0, 0, 1.2f, 1.5f, true}, masks);
  EXPECT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0], 0u);
}

}  // namespace
