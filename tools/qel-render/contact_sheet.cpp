/*
 * Collects downscaled tiles while a render runs and lays the chosen ones out as one labelled
 * picture. Add shrinks each picture at once and keeps the newest frame in latest_. That frame
 * moves to held_ only when the next offset arrives, and only if it is planned or falls on the
 * sampling step. ShownOffsets later picks from those two stores, and ShownFrames and Compose both
 * build on it, so the reported frame numbers match the drawn tiles. Offsets must rise from 0
 * without gaps, since the latest offset plus one is taken as the number of frames rendered.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bitmap_font.h"

namespace qelrender {
namespace {

constexpr int kMargin = 6;
constexpr int kGutter = 6;
constexpr int kLabelPad = 3;
constexpr int kMaxAutoColumns = 5;
constexpr std::uint8_t kBackground = 28;
constexpr std::uint8_t kNameGrey = 235;
constexpr std::uint8_t kFrameGrey = 150;
// Frames sampled per wanted tile when the length is uncertain: each shown
// frame is then within an eighth of a tile's share of the render of its spot.
constexpr std::size_t kSamplesPerTile = 4;

// Offsets i*n/k - 1 for i = 1..k: spread evenly, ending with the last.
std::vector<long> SpreadEvenly(long count, int wanted) {
  std::vector<long> picked;
  for (long i = 1; i <= wanted; ++i) {
    // With count 10 and wanted 4 this gives 1, 4, 6, 9. With fewer frames than tiles, some steps
    // give -1 or repeat: count 3 and wanted 6 gives -1, 0, 0, 1, 1, 2, and the test below leaves
    // 0, 1, 2. The result is strictly ascending, which the binary search in Planned relies on.
    const long offset = i * count / wanted - 1;
    if (offset >= 0 && (picked.empty() || picked.back() != offset)) picked.push_back(offset);
  }
  return picked;
}

}  // namespace

Canvas::Canvas(int w, int h, std::uint8_t grey)
    : width(w), height(h), rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, grey) {}

qelhost::Image Canvas::ToImage() const {
  qelhost::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The canvas counts rows from the top and the image from the bottom, so the row is mirrored
      // here.
      std::uint8_t* to = image.Pixel(x, height - 1 - y);
      std::memcpy(to, At(x, y), 3);
      to[3] = 255;
    }
  }
  return image;
}

// Alpha is never read: in a premultiplied picture the colour bytes already are the colour over
// black.
Canvas DownscaleOverBlack(const qelhost::Image& picture, int tileWidth, int tileHeight) {
  Canvas tile(tileWidth, tileHeight, 0);
  // Source span [first, last) of every destination column and row; never empty.
  auto spans = [](int from, int to) {
    std::vector<std::pair<int, int>> span(static_cast<std::size_t>(to));
    for (int d = 0; d < to; ++d) {
      // Neighbouring spans share their borders, so when shrinking each source pixel counts once:
      // 10 columns into 4 give [0,2), [2,5), [5,7), [7,10). The product is taken in long before
      // dividing.
      const int first = static_cast<int>(static_cast<long>(d) * from / to);
      const int last = static_cast<int>(static_cast<long>(d + 1) * from / to);
      // When the tile is larger than the source a span would come out empty; taking at least one
      // pixel repeats source pixels and keeps the divisor below above zero.
      span[static_cast<std::size_t>(d)] = {first, std::max(last, first + 1)};
    }
    return span;
  };
  const auto columns = spans(picture.width, tileWidth);
  const auto rows = spans(picture.height, tileHeight);
  for (int ty = 0; ty < tileHeight; ++ty) {
    const auto [rowFirst, rowLast] = rows[static_cast<std::size_t>(ty)];
    for (int tx = 0; tx < tileWidth; ++tx) {
      const auto [colFirst, colLast] = columns[static_cast<std::size_t>(tx)];
      unsigned long sum[3] = {0, 0, 0};
      for (int sy = rowFirst; sy < rowLast; ++sy) {
        // Tile rows run top-down, the picture's bottom-up.
        const std::uint8_t* p = picture.Pixel(colFirst, picture.height - 1 - sy);
        for (int sx = colFirst; sx < colLast; ++sx, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const unsigned long count = static_cast<unsigned long>(rowLast - rowFirst) * (colLast - colFirst);
      std::uint8_t* out = tile.At(tx, ty);
      // Adding half the count rounds to nearest instead of down: a sum of 7 over 4 pixels gives 2,
      // not 1.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return tile;
}

std::vector<long> EvenlySpacedOffsets(long total, int wanted) {
  if (total <= 0 || wanted <= 0) return {};
  return SpreadEvenly(total, wanted);
}

int SheetColumns(int variations, int tilesPerVariation, int requested) {
  const int count = variations * tilesPerVariation;
  if (count <= 0) return 1;
  if (requested > 0) return std::min(requested, count);
  // One row per variation, so the same frame of every variation stands in the same column.
  if (variations > 1 && tilesPerVariation > 1) return tilesPerVariation;
  // The fewest rows that keep to the limit come first, then the tiles are shared out over them: 7
  // tiles need 2 rows and so get 4 columns, giving 4 and 3 rather than 5 and 2.
  const int rows = (count + kMaxAutoColumns - 1) / kMaxAutoColumns;
  return (count + rows - 1) / rows;
}

ContactSheet::ContactSheet(std::vector<std::string> names, int pictureWidth, int pictureHeight,
                           long totalFrames, Settings settings)
    : names_(std::move(names)), settings_(settings), total_(totalFrames) {
  // At least one variation must exist, because the frame number of a slot is read from its first
  // tile.
  if (names_.empty()) names_.emplace_back();
  settings_.tilesPerRow = std::max(1, settings_.tilesPerRow);
  // The picture must be at least one pixel wide: the width is the upper bound here and the divisor
  // of the rounded height below. A tile is never wider than its picture.
  tileWidth_ = std::clamp(settings_.tileWidth, 1, pictureWidth);
  tileHeight_ = std::max(
      1, static_cast<int>((static_cast<long>(tileWidth_) * pictureHeight + pictureWidth / 2) / pictureWidth));
  if (total_ > 0) planned_ = EvenlySpacedOffsets(total_, settings_.tilesPerRow);
}

bool ContactSheet::Planned(long offset) const {
  return std::binary_search(planned_.begin(), planned_.end(), offset);
}

void ContactSheet::Thin() {
  step_ *= 2;
  for (auto it = held_.begin(); it != held_.end();) {
    // Sampled offsets are those where offset + 1 is a multiple of the step. Going from step 1 to 2
    // keeps 1, 3, 5 and so on, still an even grid. Planned offsets stay whatever the step.
    it = (it->first + 1) % step_ == 0 || Planned(it->first) ? std::next(it) : held_.erase(it);
  }
}

void ContactSheet::Add(int variation, long offset, long frameNumber, const qelhost::Image& picture) {
  if (variation < 0 || variation >= static_cast<int>(names_.size()) || offset < 0) return;
  // Variations of one frame share an offset, so this branch runs once per frame and files away the
  // previous one as a whole.
  if (offset != latestOffset_) {
    // A new frame: the previous latest one stays only if it is planned or sampled.
    if (latestOffset_ >= 0 && (Planned(latestOffset_) || (latestOffset_ + 1) % step_ == 0)) {
      if (!Planned(latestOffset_)) {
        // Planned frames do not count towards the limit; there are at most tilesPerRow of them
        // anyway.
        const std::size_t sampled = static_cast<std::size_t>(std::count_if(
            held_.begin(), held_.end(), [this](const auto& entry) { return !Planned(entry.first); }));
        if (sampled >= kSamplesPerTile * static_cast<std::size_t>(settings_.tilesPerRow)) Thin();
      }
      // Tested again because Thin may just have doubled the step. With 6 tiles per row, no known
      // length and offsets 0 to 23 held, offset 24 triggers thinning to step 2 and is itself
      // dropped, as 25 is odd.
      if (Planned(latestOffset_) || (latestOffset_ + 1) % step_ == 0)
        held_[latestOffset_] = std::move(latest_);
    }
    latestOffset_ = offset;
    // Starts every variation with an empty tile. It must come after the move above, which leaves
    // latest_ without usable contents.
    latest_.assign(names_.size(), Tile{});
  }
  latest_[static_cast<std::size_t>(variation)] = {frameNumber,
                                                  DownscaleOverBlack(picture, tileWidth_, tileHeight_)};
}

const std::vector<ContactSheet::Tile>& ContactSheet::TilesAt(long offset) const {
  // The map's at() throws for an offset that is not held, so callers pass only offsets from
  // ShownOffsets.
  return offset == latestOffset_ ? latest_ : held_.at(offset);
}

std::vector<long> ContactSheet::ShownOffsets() const {
  if (latestOffset_ < 0) return {};
  const long rendered = latestOffset_ + 1;
  // The expected length came true: the planned frames, all of them held.
  if (rendered == total_) return planned_;
  std::vector<long> kept;
  for (const auto& [offset, tiles] : held_) kept.push_back(offset);
  // The latest offset is larger than those held, so the list stays sorted for the search below.
  kept.push_back(latestOffset_);
  std::vector<long> shown;
  for (const long ideal : SpreadEvenly(rendered, settings_.tilesPerRow)) {
    const auto after = std::lower_bound(kept.begin(), kept.end(), ideal);
    long nearest = after == kept.end() ? kept.back() : *after;
    // On a tie the later frame wins: with 3 and 7 kept and 5 wanted, 7 is taken.
    if (after != kept.begin() && (after == kept.end() || ideal - *std::prev(after) < *after - ideal)) {
      nearest = *std::prev(after);
    }
    // Two wanted spots can share one nearest frame; it is shown once, so the sheet may have fewer
    // tiles than asked for.
    if (shown.empty() || shown.back() < nearest) shown.push_back(nearest);
  }
  return shown;
}

std::vector<long> ContactSheet::ShownFrames() const {
  std::vector<long> frames;
  for (const long offset : ShownOffsets()) frames.push_back(TilesAt(offset).front().frameNumber);
  return frames;
}

Canvas ContactSheet::Compose() const {
  const std::vector<long> shown = ShownOffsets();
  if (shown.empty()) return Canvas();
  const int variations = static_cast<int>(names_.size());
  const int perVariation = static_cast<int>(shown.size());
  const int count = variations * perVariation;
  const int columns = SheetColumns(variations, perVariation, settings_.columns);
  const int rows = (count + columns - 1) / columns;

  // Labels: the name on the left, the frame number on the right; twice the
  // font size when every label fits the tile that way.
  auto frameText = [](const std::string& name, long frame) {
    return (name.empty() ? "FRAME " : "") + std::to_string(frame);
  };
  int scale = 2;
  for (const std::string& name : names_) {
    for (const long offset : shown) {
      const long frame = TilesAt(offset).front().frameNumber;
      // Both texts, one blank character between them and the padding at both ends must fit; a
      // single label that does not puts the whole sheet at scale 1, so all cells keep the same
      // height.
      const int need = TextWidth(name, 2) + (name.empty() ? 0 : kGlyphAdvance * 2) +
                       TextWidth(frameText(name, frame), 2) + 2 * kLabelPad;
      if (need > tileWidth_) scale = 1;
    }
  }
  const int labelHeight = kGlyphHeight * scale + 2 * kLabelPad;
  const int cellHeight = tileHeight_ + labelHeight;

  Canvas sheet(2 * kMargin + columns * tileWidth_ + (columns - 1) * kGutter,
               2 * kMargin + rows * cellHeight + (rows - 1) * kGutter, kBackground);
  auto plotter = [&sheet](int clipRight, std::uint8_t grey) {
    return [&sheet, clipRight, grey](int x, int y) {
      // Clipping happens per pixel, as DrawText knows no bounds. The test for negative x matters
      // when a long frame number on a very narrow tile starts left of the canvas.
      if (x < 0 || y < 0 || x >= clipRight || x >= sheet.width || y >= sheet.height) return;
      std::uint8_t* p = sheet.At(x, y);
      p[0] = p[1] = p[2] = grey;
    };
  };

  for (int v = 0; v < variations; ++v) {
    for (int j = 0; j < perVariation; ++j) {
      const int index = v * perVariation + j;
      const int left = kMargin + (index % columns) * (tileWidth_ + kGutter);
      const int top = kMargin + (index / columns) * (cellHeight + kGutter);
      const auto& slot = TilesAt(shown[static_cast<std::size_t>(j)]);
      const Tile& tile = slot[static_cast<std::size_t>(v)];
      // A variation that was not added for this frame has an empty canvas; its place keeps the
      // background colour.
      if (tile.pixels.width == tileWidth_ && tile.pixels.height == tileHeight_) {
        for (int y = 0; y < tileHeight_; ++y) {
          std::memcpy(sheet.At(left, top + y), tile.pixels.At(0, y),
                      static_cast<std::size_t>(tileWidth_) * 3);
        }
      }
      const int textTop = top + tileHeight_ + kLabelPad;
      const std::string number = frameText(names_[static_cast<std::size_t>(v)], tile.frameNumber);
      const int numberLeft = left + tileWidth_ - kLabelPad - TextWidth(number, scale);
      DrawText(number, numberLeft, textTop, scale, plotter(left + tileWidth_, kFrameGrey));
      // A name too long for the tile is cut before the frame number.
      DrawText(names_[static_cast<std::size_t>(v)], left + kLabelPad, textTop, scale,
               plotter(numberLeft - kGlyphAdvance * scale, kNameGrey));
    }
  }
  return sheet;
}

}  // namespace qelrender
