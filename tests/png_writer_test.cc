/*
 * Checks that the PNG encoder refuses sizes that do not match the data, and that what it writes
 * decodes to the same pixels. The round trip goes through pngtest::decodePng, so it tests the
 * picture, not the encoded bytes.
 */
#include "core/raster/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_decode.h"

namespace {

// A 2 by 2 picture takes 12 bytes, three per pixel. The last two cases pass no data, so the size
// itself must cause the refusal.
TEST(PngWriterTest, RefusesSizesAndPixelDataThatDoNotFit) {
  struct Case {
    const char* name;
    int width, height;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"one byte short", 2, 2, 11},
      {"one byte over", 2, 2, 13},
      {"no width", 0, 2, 0},
      {"negative height", 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(raster::canvas::encodePng(c.width, c.height, std::vector<std::uint8_t>(c.bytes)),
                 std::invalid_argument);
  }
}

TEST(PngWriterTest, DecodesToTheBytesGiven) {
  // Every byte distinct in its channel, so a swapped channel or a lost row shows.
  const int width = 7, height = 5;
  std::vector<std::uint8_t> rgb;
  // Red runs from 0 to 34, green from 100 to 134 and blue from 255 down to 221, so no two channels
  // share a value.
  for (int i = 0; i < width * height; ++i) {
    rgb.push_back(static_cast<std::uint8_t>(i));
    rgb.push_back(static_cast<std::uint8_t>(100 + i));
    rgb.push_back(static_cast<std::uint8_t>(255 - i));
  }
  const std::vector<std::uint8_t> png = raster::canvas::encodePng(width, height, rgb);
  const pngtest::DecodedPng decoded = pngtest::decodePng(png.data(), png.size());
  ASSERT_EQ(decoded.width, width);
  ASSERT_EQ(decoded.height, height);
  ASSERT_EQ(decoded.pixels.size(), rgb.size() / 3);
  // Pixel 1 holds red 1, green 101 and blue 254, and must come back as 0x00FE6501.
  for (std::size_t i = 0; i < decoded.pixels.size(); ++i)
    EXPECT_EQ(decoded.pixels[i], raster::canvas::Colour{rgb[3 * i]} |
                                     raster::canvas::Colour{rgb[3 * i + 1]} << 8 |
                                     raster::canvas::Colour{rgb[3 * i + 2]} << 16)
        << "pixel " << i;
}

}  // namespace
