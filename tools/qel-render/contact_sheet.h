// A contact sheet: chosen frames of every variation of a render, scaled down
// to tiles and laid out in a grid, each tile labelled under it with the
// variation's name and the frame number in the built-in bitmap font.
//
// Which frames: `tilesPerRow` frames evenly spread over the render, the last
// frame always among them (the first frames of a tracking effect show
// little). When the number of frames is known in advance and turns out true,
// exactly those frames are planned and kept. Otherwise (an input of unknown
// or wrongly declared length, or a render stopped early) every step-th frame
// is kept, the step doubling whenever more than four times the wanted tiles are
// held (memory stays bounded), together with the latest frame; when the
// render ends the wanted frames are spread over what was rendered and the
// nearest kept frame stands in for each, the last one exactly.
//
// Layout: variation after variation, frames in order. With several
// variations of several frames each, every variation is a row; otherwise
// tiles wrap into a grid of at most five columns (or `columns`).
// Tiles are drawn over black (pictures are premultiplied), the sheet is opaque.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qelhost/image.h"

namespace qelrender {

// An opaque RGB canvas addressed top-down (row 0 at the top), as PNG stores it.
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  Canvas() = default;
  Canvas(int w, int h, std::uint8_t grey);
  std::uint8_t* At(int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  const std::uint8_t* At(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
  // As a host picture (rows bottom-up, alpha 255) for the PNG writer.
  qelhost::Image ToImage() const;
};

// The picture (premultiplied, bottom-up) over black, area-averaged down to
// tileWidth x tileHeight, top-down.
Canvas DownscaleOverBlack(const qelhost::Image& picture, int tileWidth, int tileHeight);

// Offsets (from the first rendered frame) of the frames a sheet shows when
// `total` frames are rendered and `wanted` tiles are asked for.
std::vector<long> EvenlySpacedOffsets(long total, int wanted);

// Columns of the grid for `variations` x `tilesPerVariation` tiles
// (`requested` > 0 wins).
int SheetColumns(int variations, int tilesPerVariation, int requested);

class ContactSheet {
 public:
  struct Settings {
    int tilesPerRow = 6;  // frames shown per variation
    int tileWidth = 240;  // at most the picture width
    int columns = 0;      // 0: automatic
  };
  // One name per variation (an empty name labels tiles with the frame only);
  // totalFrames: the expected length, -1 when it is not known in advance.
  ContactSheet(std::vector<std::string> names, int pictureWidth, int pictureHeight, long totalFrames,
               Settings settings);

  // Adds one variation's picture of a frame (offsets counted from the first
  // rendered frame). Call it for every frame, every variation of a frame
  // before the next frame.
  void Add(int variation, long offset, long frameNumber, const qelhost::Image& picture);
  // Frame numbers the sheet shows for the frames added so far, in order.
  std::vector<long> ShownFrames() const;
  // The sheet of the frames added so far (empty canvas when there are none).
  Canvas Compose() const;

  // Frames whose tiles are held now (bounded whatever the length).
  std::size_t HeldFrames() const { return held_.size() + (latestOffset_ >= 0 ? 1 : 0); }

  int TileWidth() const { return tileWidth_; }
  int TileHeight() const { return tileHeight_; }

 private:
  struct Tile {
    long frameNumber = 0;
    Canvas pixels;
  };
  void Thin();  // doubles the step, keeping every second sampled frame
  bool Planned(long offset) const;
  std::vector<long> ShownOffsets() const;
  const std::vector<Tile>& TilesAt(long offset) const;

  std::vector<std::string> names_;
  Settings settings_;
  int tileWidth_ = 0;
  int tileHeight_ = 0;
  long total_ = -1;
  std::vector<long> planned_;               // expected length: the offsets to show
  long step_ = 1;                           // every step-th frame is sampled
  std::map<long, std::vector<Tile>> held_;  // offset -> one tile per variation
  long latestOffset_ = -1;                  // the latest frame added, kept apart
  std::vector<Tile> latest_;
};

}  // namespace qelrender
