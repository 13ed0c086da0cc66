#include "blobs/blob_detection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

int BlobLimit(float maxBlobsValue) {
  // Clamp before converting: a float outside int's range (or NaN) has no
  // defined conversion, and host values are stored as sent.
  const float rounded = std::floor(maxBlobsValue + 0.5f);
  if (!(rounded >= 1.0f)) return 1;
  if (rounded >= static_cast<float>(kMaxBlobs)) return kMaxBlobs;
  return static_cast<int>(rounded);
}

void BlobDetector::Detect(std::span<const float> rgba, int width, int height, int channel, float threshold,
                          int limit, std::vector<BlobDetection>& out) {
  out.clear();
  regions_.clear();
  gridWidth_ = width > 0 ? width / kBlobCellSize : 0;
  gridHeight_ = height > 0 ? height / kBlobCellSize : 0;
  const std::size_t cells = static_cast<std::size_t>(gridWidth_) * static_cast<std::size_t>(gridHeight_);
  const bool usable = cells > 0 && cells <= static_cast<std::size_t>(INT32_MAX) && channel >= 0 &&
                      channel <= 3 &&
                      rgba.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (!usable) {
    gridWidth_ = gridHeight_ = 0;
    return;
  }

  BuildCellMask(rgba.data(), width, channel, threshold);
  LabelRegions();

  // Only the `limit` largest survive, so a partial sort is enough. Ties go
  // to the region with the lower first cell, which makes the result
  // independent of the sort's internals.
  const std::size_t keep =
      std::min(regions_.size(), static_cast<std::size_t>(std::clamp(limit, 1, kMaxBlobs)));
  order_.resize(regions_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::int32_t>(i);
  std::partial_sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(keep), order_.end(),
                    [this](std::int32_t a, std::int32_t b) {
                      const float areaA = regions_[static_cast<std::size_t>(a)].area;
                      const float areaB = regions_[static_cast<std::size_t>(b)].area;
                      return areaA != areaB ? areaA > areaB : a < b;
                    });
  out.reserve(kMaxBlobs);
  for (std::size_t i = 0; i < keep; ++i) out.push_back(regions_[static_cast<std::size_t>(order_[i])]);
}

// Mean of the channel over each 4 x 4 cell, compared with the threshold. The
// pixels are read row by row (the order they lie in memory); each pixel row
// adds its four pixels per cell to a running row of cell sums.
void BlobDetector::BuildCellMask(const float* rgba, int width, int channel, float threshold) {
  const int gw = gridWidth_;
  const std::size_t pitch = static_cast<std::size_t>(gw) + 2;
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
  cellSums_.resize(static_cast<std::size_t>(gw));
  open_.assign(pitch * (static_cast<std::size_t>(gridHeight_) + 2), 0);
  for (int gy = 0; gy < gridHeight_; ++gy) {
    std::fill(cellSums_.begin(), cellSums_.end(), 0.0f);
    float* sums = cellSums_.data();
    for (int r = 0; r < kBlobCellSize; ++r) {
      const float* p = rgba + static_cast<std::size_t>(gy * kBlobCellSize + r) * rowFloats + channel;
      for (int gx = 0; gx < gw; ++gx, p += 16) sums[gx] += (p[0] + p[4]) + (p[8] + p[12]);
    }
    // A NaN mean fails the comparison: the cell stays off.
    std::uint8_t* row = open_.data() + (static_cast<std::size_t>(gy) + 1) * pitch + 1;
    for (int gx = 0; gx < gw; ++gx) row[gx] = sums[gx] * 0.0625f > threshold ? 1 : 0;
  }
}

// Seeds in increasing cell index; runs of eight closed cells are skipped in
// one step, which is most of a typical field.
void BlobDetector::LabelRegions() {
  const int gw = gridWidth_;
  const std::size_t pitch = static_cast<std::size_t>(gw) + 2;
  stack_.resize(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gridHeight_));
  for (int gy = 0; gy < gridHeight_; ++gy) {
    const std::size_t rowStart = (static_cast<std::size_t>(gy) + 1) * pitch + 1;
    const std::uint8_t* row = open_.data() + rowStart;
    int gx = 0;
    while (gx < gw) {
      if (gx + 8 <= gw) {
        std::uint64_t eight;
        std::memcpy(&eight, row + gx, sizeof eight);
        if (eight == 0) {
          gx += 8;
          continue;
        }
      }
      if (row[gx]) FillRegion(static_cast<std::int32_t>(rowStart + static_cast<std::size_t>(gx)), gx, gy);
      ++gx;
    }
  }
}

// 4-connected flood fill on an explicit stack: left, right, below, above.
// Every cell is pushed at most once, so the stack never outgrows the grid.
void BlobDetector::FillRegion(std::int32_t seed, std::int32_t x, std::int32_t y) {
  const std::int32_t pitch = gridWidth_ + 2;
  std::uint8_t* open = open_.data();
  Pending* stack = stack_.data();
  std::size_t top = 0;
  open[seed] = 0;
  stack[top++] = {seed, x, y};
  int count = 0;
  std::int32_t minX = x, maxX = x, minY = y, maxY = y;
  auto visit = [&](std::int32_t j, std::int32_t jx, std::int32_t jy) {
    if (open[j]) {
      open[j] = 0;
      stack[top++] = {j, jx, jy};
    }
  };
  while (top > 0) {
    const Pending c = stack[--top];
    ++count;
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
    visit(c.index - 1, c.x - 1, c.y);
    visit(c.index + 1, c.x + 1, c.y);
    visit(c.index - pitch, c.x, c.y - 1);
    visit(c.index + pitch, c.x, c.y + 1);
  }
  if (count < kMinRegionCells) return;  // one or two cells: noise
  const float gw = static_cast<float>(gridWidth_);
  const float gh = static_cast<float>(gridHeight_);
  regions_.push_back({static_cast<float>(minX) / gw, static_cast<float>(minY) / gh,
                      static_cast<float>(maxX + 1) / gw, static_cast<float>(maxY + 1) / gh,
                      static_cast<float>(count) / (gw * gh)});
}
