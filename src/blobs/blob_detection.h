// Blob detection: turns one read-back analysis field into a short list of
// boxes, the largest regions where the analysed channel is above a threshold.
//
// Algorithm. The field (W x H pixels of four floats, rows bottom-up) is cut
// into 4 x 4-pixel cells; the last W mod 4 columns and H mod 4 rows are not
// looked at. A cell is on when the mean of the chosen channel over its 16
// pixels is strictly above the threshold (a mean equal to it, or NaN, is
// off). Cells that are on are grouped into 4-connected regions (left, right,
// below, above; corners do not connect) with a flood fill on an explicit
// stack, visiting seeds in increasing cell index. Each region of at least 3
// cells becomes a detection: its bounding box in field uv (0..1, y up, the
// far edge exclusive) and its cell count as a fraction of the grid. The list
// is ordered by area, largest first, and cut to the limit (1..16). Regions of
// equal area keep the order of their lowest cell index.
//
// Cost. One linear pass over the pixels (only the analysed channel is read,
// but every cache line of the field is touched: about 2 MB at 480 x 270),
// one pass over the cells (about 8,000 at 480 x 270; empty stretches are
// skipped eight cells at a time), each on-cell pushed and popped once, and a
// partial sort of the regions to pick the largest. On a typical field the
// whole detection costs about as much as reading the channel once; a field
// of scattered noise at the threshold costs a few times that. The cell
// grid, fill stack and region list keep their storage between calls: no
// allocation once the grid size is steady.
//
// Where it fails. One region is one blob: two objects that touch become one
// box, and a thin object (under a cell wide, or broken by the 4 x 4 mean)
// falls apart into pieces of 1 or 2 cells that are dropped. A cell on the
// threshold flickers between frames. The box is axis-aligned, so a diagonal
// streak gets a large, mostly empty box.
//
// The knobs. The threshold (what counts as on) and the blob limit (how many
// of the largest regions survive). The cell size (4) and the minimum region (3
// cells) are fixed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// One detected blob: a box in field uv and its share of the picture.
struct BlobDetection {
  float x0 = 0, y0 = 0;  // lower-left corner
  float x1 = 0, y1 = 0;  // upper-right corner, exclusive (far edge of the last cell)
  float area = 0;        // cells of the region / cells of the grid
};

inline constexpr int kBlobCellSize = 4;
inline constexpr int kMinRegionCells = 3;
inline constexpr int kMaxBlobs = 16;

// The number of detections kept for a Max Blobs value: rounded to the
// nearest integer and clamped to 1..16. A value that is not a number keeps 1.
int BlobLimit(float maxBlobsValue);

class BlobDetector {
 public:
  // Replaces `out` with the detections of a field of width x height pixels,
  // four floats per pixel, analysing `channel` (0..3) against `threshold`,
  // keeping at most `limit` (1..16) regions. A field smaller than one cell,
  // a channel outside 0..3 or data shorter than the field give an empty list.
  void Detect(std::span<const float> rgba, int width, int height, int channel, float threshold, int limit,
              std::vector<BlobDetection>& out);

  // Size of the cell grid of the last call.
  int GridWidth() const { return gridWidth_; }
  int GridHeight() const { return gridHeight_; }

 private:
  struct Pending {
    std::int32_t index;  // in the bordered grid
    std::int32_t x, y;   // cell coordinates
  };

  void BuildCellMask(const float* rgba, int width, int channel, float threshold);
  void LabelRegions();
  void FillRegion(std::int32_t seed, std::int32_t x, std::int32_t y);

  int gridWidth_ = 0;
  int gridHeight_ = 0;
  std::vector<float> cellSums_;  // one row of cells being summed
  // The cell mask and the visited flags in one: a cell is 1 while it is on
  // and not yet taken by a region. The grid has a border of 0 cells, so the
  // fill needs no bounds checks.
  std::vector<std::uint8_t> open_;
  std::vector<Pending> stack_;          // fill stack, room for every cell
  std::vector<BlobDetection> regions_;  // in order of lowest cell index
  std::vector<std::int32_t> order_;     // region indices, largest first after the partial sort
};
