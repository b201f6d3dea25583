// The image canvas's small bitmap font: 5 × 8 glyphs for printable ASCII in
// 6 × 13 character cells, the size of the window font the plots measure
// their labels by. A character outside printable ASCII draws as '?', so a
// stray byte shows instead of vanishing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace raster::bitmap_font {

// The character cell, in pixels.
inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 13;

// A glyph's columns, one byte each, the lowest bit at the top; the eighth
// row holds the descenders. Glyph rows 0..7 sit at rows kGlyphTop.. of the
// cell; the sixth column and the rows around are background.
using Glyph = std::array<std::uint8_t, 5>;
inline constexpr int kGlyphTop = 3;

const Glyph& glyph(char c);

// Whether the pixel at (column, row) of a cell holding the glyph is ink;
// any place outside the glyph's 5 × 8 pixels is background.
inline bool ink(const Glyph& g, int column, int row) {
  const int glyphRow = row - kGlyphTop;
  if (column < 0 || column >= static_cast<int>(g.size()) || glyphRow < 0 || glyphRow >= 8)
    return false;
  return ((g[static_cast<std::size_t>(column)] >> glyphRow) & 1) != 0;
}

}  // namespace raster::bitmap_font
