/*
 * Turns a list of blob boxes into one 32-bit mask per tile of the render target. Each box is
 * converted to height-normalised coordinates and grown to the reach of its drawing, and its bit is
 * set in the tiles that reach touches. Labels add a second rectangle under the same bit. The tile
 * counts size the array, so its row stride is BlobTilesAcross.
 */
#include "blobs/blob_tiles.h"

#include <algorithm>
#include <cmath>

// Rounds up so that a partly covered last tile counts: a width of 1000 gives 1015 / 16 = 63.
int BlobTilesAcross(const BlobTileGeometry& g) {
  return std::max(1, (g.width + kBlobTileSize - 1) / kBlobTileSize);
}
int BlobTilesDown(const BlobTileGeometry& g) {
  return std::max(1, (g.height + kBlobTileSize - 1) / kBlobTileSize);
}

void BlobTileMasks(std::span<const float> boxes, int count, const BlobTileGeometry& g,
                   std::vector<std::uint32_t>& masks) {
  const int across = BlobTilesAcross(g), down = BlobTilesDown(g);
  masks.assign(static_cast<std::size_t>(across) * static_cast<std::size_t>(down), 0u);
  if (g.width < 1 || g.height < 1) return;
  // One bit per blob limits the count to 32, and the span must hold four floats for each.
  count = std::clamp(count, 0, std::min(32, static_cast<int>(boxes.size() / 4)));
  // P space as the shader has it: x scaled by the aspect ratio, height 1.
  const double h = g.height;
  const double asp = static_cast<double>(g.width) / h;
  const double px = 1.0 / std::max(g.outputHeight > 0 ? g.outputHeight : g.height, 1);
  const double pxR = 1.0 / std::max(g.height, 1);
  const double margin = px * (g.line + 1.0) + 2.0 * pxR;
  const double lh = 12.0 * px;
  const double spare = 2.0 * pxR;
  // Marks the tiles that the P rectangle [x0, x1] x [y0, y1] meets. Pixel x
  // has its centre at P.x = (x + 0.5) / h.
  auto mark = [&](double x0, double y0, double x1, double y1, std::uint32_t bit) {
    if (!(x0 <= x1 && y0 <= y1)) return;  // also drops NaN
    // With spare * h = 2, an edge at 33 pixels gives first = floor(30.5 / 16) = 1 and last =
    // floor(34.5 / 16) = 2.
    auto first = [&](double p) { return std::floor(((p - spare) * h - 0.5) / kBlobTileSize); };
    auto last = [&](double p) { return std::floor(((p + spare) * h - 0.5) / kBlobTileSize); };
    const int tx0 = static_cast<int>(std::clamp(first(x0), 0.0, across - 1.0));
    const int tx1 = static_cast<int>(std::clamp(last(x1), 0.0, across - 1.0));
    const int ty0 = static_cast<int>(std::clamp(first(y0), 0.0, down - 1.0));
    const int ty1 = static_cast<int>(std::clamp(last(y1), 0.0, down - 1.0));
    // The clamped indices would pin an off-target rectangle to the border tiles, so the unclamped
    // ones reject it.
    if (last(x1) < 0.0 || last(y1) < 0.0 || first(x0) > across - 1.0 || first(y0) > down - 1.0) return;
    for (int ty = ty0; ty <= ty1; ++ty)
      for (int tx = tx0; tx <= tx1; ++tx) masks[static_cast<std::size_t>(ty) * across + tx] |= bit;
  };
  for (int i = 0; i < count; ++i) {
    const float* b = &boxes[static_cast<std::size_t>(i) * 4];
    const double hx = (b[2] - b[0]) * 0.5 * asp, hy = (b[3] - b[1]) * 0.5;
    const double cx = (b[0] + b[2]) * 0.5 * asp, cy = (b[1] + b[3]) * 0.5;
    const double r = std::max(std::max(hx, hy) * g.size, 0.02);
    const std::uint32_t bit = 1u << i;
    const double reach = r * 1.35 + margin;
    mark(cx - reach, cy - reach, cx + reach, cy + reach, bit);
    if (g.labels) {
      const double lx = cx + 0.72 * r, ly = cy + 0.72 * r;
      mark(lx - margin, ly - margin, lx + 2.4 * lh + margin, ly + lh + margin, bit);
    }
  }
}
