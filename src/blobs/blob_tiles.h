// Which blobs can draw where: the overlay's reach per tile of the effect
// pass's target, so that the shader looks up the few blobs near a pixel in
// one texel instead of testing every blob at every pixel.
//
// A blob reaches the square of half side 1.35 r plus a margin around its
// centre (its outline, cross, bars and fill) and, with labels on, the
// label's cells and rim up and to the right (the effect body's reach test
// describes the same region in its units). A tile's mask has bit i set when
// blob i's region meets the tile, with two render pixels to spare for the
// shader's float arithmetic; a blob left out of a tile draws nothing there,
// and one too many draws nothing either, so the picture does not depend on
// the tiling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct BlobTileGeometry {
  int width = 0;  // the effect pass's target, render pixels
  int height = 0;
  int outputHeight = 0;  // the host viewport's height (lines and labels are sized in its pixels)
  float size = 1.2f;     // Size
  float line = 1.5f;     // Line
  bool labels = true;    // Labels
};

// Render pixels per tile side.
inline constexpr int kBlobTileSize = 16;

// Tiles across and down for a target of the geometry's size.
int BlobTilesAcross(const BlobTileGeometry& g);
int BlobTilesDown(const BlobTileGeometry& g);

// The masks, row by row from the bottom (as GL stores a texture), of the
// first `count` boxes (uv x0, y0, x1, y1, four floats a blob).
void BlobTileMasks(std::span<const float> boxes, int count, const BlobTileGeometry& g,
                   std::vector<std::uint32_t>& masks);
