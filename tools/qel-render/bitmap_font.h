// A 5 x 7 pixel bitmap font for the labels of contact sheets: digits,
// capital letters (small letters are drawn as capitals), space and
// - _ . , : / % = + # ( ) ' ?. Any other character is drawn as '?'.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qelrender {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one blank column between characters

// Seven rows, top first; in each row bit 4 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;
const Glyph& GlyphFor(char c);

// Width in pixels of `text` drawn at `scale` (no trailing gap).
int TextWidth(std::string_view text, int scale);

// Calls plot(x, y) for every lit pixel of `text` with its top-left corner at
// (left, top), y growing downwards, each font pixel a scale x scale square.
template <typename Plot>
void DrawText(std::string_view text, int left, int top, int scale, Plot&& plot) {
  int x0 = left;
  for (const char c : text) {
    const Glyph& glyph = GlyphFor(c);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < kGlyphWidth; ++col) {
        if (!(glyph[row] & (0x10 >> col))) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) plot(x0 + col * scale + dx, top + row * scale + dy);
        }
      }
    }
    x0 += kGlyphAdvance * scale;
  }
}

}  // namespace qelrender
