// An 8-bit RGBA picture in memory, rows bottom-up (row 0 is the bottom row,
// as GL stores textures), four bytes per pixel, no row padding. Colours are
// premultiplied unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelhost {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Image() = default;
  Image(int w, int h)
      : width(w), height(h), rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0) {}

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* Pixel(int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* Pixel(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

}  // namespace qelhost
