/*
 * Checks the bitmap font pixel by pixel: which glyph a byte selects, and which columns and rows of
 * the cell that glyph may ink. No letter's shape is pinned, only its place in the cell.
 */
#include "core/raster/bitmap_font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int inkCount(char c) {
  int n = 0;
  for (int col = 0; col < raster::bitmap_font::kCellWidth; ++col)
    for (int row = 0; row < raster::bitmap_font::kCellHeight; ++row)
      n += raster::bitmap_font::ink(raster::bitmap_font::glyph(c), col, row) ? 1 : 0;
  return n;
}

TEST(BitmapFontTest, BytesOutsidePrintableAsciiDrawAsAQuestionMark) {
  // 0x1F and 0x7F lie just outside the printable range; bytes from 0x80 up are negative where char
  // is signed.
  for (const char c : {'\0', '\t', '\x1F', '\x7F', '\x80', '\xE4', '\xFF'}) {
    // Through unsigned char, '\xFF' is traced as 255 on every platform, not as -1.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    // Comparing addresses demands the same stored glyph; an identical copy would fail.
    EXPECT_EQ(&raster::bitmap_font::glyph(c), &raster::bitmap_font::glyph('?'));
  }
  EXPECT_NE(&raster::bitmap_font::glyph(' '), &raster::bitmap_font::glyph('?'));
  EXPECT_NE(&raster::bitmap_font::glyph('~'), &raster::bitmap_font::glyph('?'));
}

TEST(BitmapFontTest, EveryPrintableGlyphButTheBlankHasInkInsideItsCell) {
  EXPECT_EQ(inkCount(' '), 0);
  for (char c = '!'; c <= '~'; ++c) {
    SCOPED_TRACE(std::string(1, c));
    EXPECT_GT(inkCount(c), 0);
    // The sixth column and the rows above and below the glyph separate
    // neighbouring characters and lines.
    for (int row = 0; row < raster::bitmap_font::kCellHeight; ++row)
      EXPECT_FALSE(raster::bitmap_font::ink(raster::bitmap_font::glyph(c), 5, row));
    for (int col = 0; col < raster::bitmap_font::kCellWidth; ++col) {
      for (int row = 0; row < raster::bitmap_font::kGlyphTop; ++row)
        EXPECT_FALSE(raster::bitmap_font::ink(raster::bitmap_font::glyph(c), col, row));
      for (int row = raster::bitmap_font::kGlyphTop + 8; row < raster::bitmap_font::kCellHeight;
           ++row)
        EXPECT_FALSE(raster::bitmap_font::ink(raster::bitmap_font::glyph(c), col, row));
    }
  }
}

TEST(BitmapFontTest, DescendersReachTheEighthGlyphRow) {
  // Rows count from 0, so the eighth glyph row is kGlyphTop + 7.
  const int lastRow = raster::bitmap_font::kGlyphTop + 7;
  const auto reaches = [&](char c) {
    for (int col = 0; col < 5; ++col)
      if (raster::bitmap_font::ink(raster::bitmap_font::glyph(c), col, lastRow)) return true;
    return false;
  };
  // The comma's tail reaches as low as a descender, while the full stop ends higher.
  for (const char c : {'g', 'j', 'p', 'q', 'y', ','}) EXPECT_TRUE(reaches(c)) << c;
  for (const char c : {'a', 'A', '0', '.'}) EXPECT_FALSE(reaches(c)) << c;
}

}  // namespace
