// Reads the three-digit id label of the Blobs overlay back from a picture,
// for the GL and host tests. The font is written here as pictures, top row
// first, so the label is checked against how the digits look, not against
// the shader's bit encoding.
//
// A label character is 9.6 x 12 pixels: six columns (the last a gap) by
// seven rows (empty top and bottom), the glyph in the 5 x 5 cells between.
#pragma once

#include <cmath>
#include <string>

namespace bloblabel {

inline const char* const kDigits[10][5] = {
    {".###.", "#..##", "#.#.#", "##..#", ".###."}, {"..#..", ".##..", "..#..", "..#..", ".###."},
    {"####.", "....#", ".###.", "#....", "#####"}, {"####.", "....#", "..##.", "....#", "####."},
    {"#..#.", "#..#.", "#####", "...#.", "...#."}, {"#####", "#....", "####.", "....#", "####."},
    {".###.", "#....", "####.", "#...#", ".###."}, {"#####", "....#", "...#.", "..#..", "..#.."},
    {".###.", "#...#", ".###.", "#...#", ".###."}, {".###.", "#...#", ".####", "....#", ".###."},
};

// Reads the label whose character cell starts at (x0, y0) in pixels (y up).
// level(x, y) gives the label's strength at pixel (x, y), 0..1. Every pixel
// centre inside a glyph cell must be on (within tolerance of onLevel) or off
// (below tolerance), all alike, and the gap column off. A character reads
// ' ' when blank and '?' when it is no digit or its pixels disagree.
template <class Level>
std::string ReadLabel(const Level& level, float x0, float y0, float onLevel, float tolerance) {
  std::string text;
  const float cellW = 9.6f / 6.0f, cellH = 12.0f / 7.0f;
  for (int ci = 0; ci < 3; ++ci) {
    std::string rows[5] = {"", "", "", "", ""};
    bool consistent = true;
    for (int row = 1; row <= 5; ++row) {
      for (int col = 0; col < 6; ++col) {
        const float left = x0 + static_cast<float>(ci) * 9.6f + static_cast<float>(col) * cellW;
        const float bottom = y0 + static_cast<float>(row) * cellH;
        int on = 0, off = 0;
        for (int y = static_cast<int>(std::ceil(bottom - 0.5f)); static_cast<float>(y) + 0.5f < bottom + cellH; ++y)
          for (int x = static_cast<int>(std::ceil(left - 0.5f)); static_cast<float>(x) + 0.5f < left + cellW; ++x) {
            const float v = level(x, y);
            if (std::fabs(v - onLevel) < tolerance)
              ++on;
            else if (v < tolerance)
              ++off;
            else
              consistent = false;
          }
        if (on > 0 && off > 0) consistent = false;
        if (col == 5)
          consistent = consistent && on == 0;
        else
          rows[5 - row] += on > 0 ? '#' : '.';
      }
    }
    bool blank = true;
    for (const std::string& r : rows) blank = blank && r == ".....";
    char read = blank ? ' ' : '?';
    for (int d = 0; d < 10 && !blank; ++d) {
      bool same = true;
      for (int r = 0; r < 5; ++r) same = same && rows[r] == kDigits[d][r];
      if (same) read = static_cast<char>('0' + d);
    }
    text += consistent ? read : '?';
  }
  return text;
}

}  // namespace bloblabel
