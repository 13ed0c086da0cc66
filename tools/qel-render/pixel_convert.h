// Conversions between the host's pictures (premultiplied RGBA8, rows
// bottom-up) and the raw frames ffmpeg reads and writes (RGBA8, rows
// top-down, straight alpha or opaque).
#pragma once

#include <cstdint>

namespace qelrender {

// Decoded frame -> host picture: flips the rows and premultiplies the colour
// (c * a / 255, rounded). Opaque pixels pass unchanged. `from` and `to` must
// not overlap.
void ImportStraightTopDown(const std::uint8_t* from, int width, int height, std::uint8_t* to);

// Host picture -> frame for an encoder without alpha: flips the rows and
// sets alpha to 255. Premultiplied colour with alpha dropped is exactly the
// picture composited over black.
void ExportOverBlackTopDown(const std::uint8_t* from, int width, int height, std::uint8_t* to);

}  // namespace qelrender
