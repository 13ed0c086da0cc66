/*
 * Converts pictures between the host's layout and ffmpeg's, reading source rows from the last to
 * the first while writing the target in order.
 */
#include "pixel_convert.h"

#include <cstddef>
#include <cstring>

namespace qelrender {

void ImportStraightTopDown(const std::uint8_t* from, int width, int height, std::uint8_t* to) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = from + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    std::uint8_t* dst = to + static_cast<std::size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x, src += 4, dst += 4) {
      const unsigned a = src[3];
      // A shortcut only: with a = 255 the formula below gives c back unchanged.
      if (a == 255) {
        std::memcpy(dst, src, 4);
        continue;
      }
      // Adding 127 before the division rounds to nearest: c = 100, a = 129 gives 13027 / 255 = 51,
      // where plain truncation would give 50.
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + 127) / 255);
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
}

void ExportOverBlackTopDown(const std::uint8_t* from, int width, int height, std::uint8_t* to) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = from + static_cast<std::size_t>(height - 1 - y) * rowBytes;
    std::uint8_t* dst = to + static_cast<std::size_t>(y) * rowBytes;
    std::memcpy(dst, src, rowBytes);
    for (int x = 0; x < width; ++x) dst[x * 4 + 3] = 255;
  }
}

}  // namespace qelrender
