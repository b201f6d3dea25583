/*
 * Draws on small in-memory canvases and checks the result pixel by pixel. Lines, text and clipping
 * are judged by reading pixels back, mostly as the set of coordinates holding one colour. The PNG
 * output is checked by decoding it again, by comparing its size with the raw picture, and by
 * reading a written file back. Each test builds its own canvases, and the order of calls matters
 * because pen position and colours are canvas state that later drawing uses.
 */
#include "core/raster/image_canvas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "png_decode.h"

namespace {

using raster::canvas::Colour;
using raster::canvas::ImageCanvas;

// Scans the whole client area for exact matches. Since the result is a set, neither drawing order
// nor a pixel painted twice shows in a comparison.
std::set<std::pair<int, int>> pixelsOf(const ImageCanvas& c, Colour colour) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < c.clientHeight(); ++y)
    for (int x = 0; x < c.clientWidth(); ++x)
      if (c.pixel(x, y) == colour) out.insert({x, y});
  return out;
}

TEST(ImageCanvasTest, LinesLeaveOutTheirEndPoint) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> pixels;
  };
  // At x = 2 the shallow line is at y = 0.5: coming from (0,0) that gives row 1, coming from (4,1)
  // it gives row 0. The clipped case spans 4,000,000,000 columns, more than a 32-bit int holds.
  const Case cases[] = {
      {"horizontal", 2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"upward", 4, 5, 4, 2, {{4, 5}, {4, 4}, {4, 3}}},
      {"diagonal", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
      // Halfway rows step away from the start, in either direction.
      {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"shallow back", 4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 0}, {1, 0}}},
      {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
      {"a point", 3, 3, 3, 3, {}},
      // Far outside on both ends: only the visible part is visited.
      {"clipped",
       -2000000000,
       5,
       2000000000,
       5,
       {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageCanvas image(8, 8);
    image.setPenColour(raster::canvas::kWhite);
    image.moveTo(c.x0, c.y0);
    image.lineTo(c.x1, c.y1);
    EXPECT_EQ(pixelsOf(image, raster::canvas::kWhite), c.pixels);
    // The pen goes to the requested end even though that pixel is not drawn, and clipping does not
    // pull it back to the edge.
    EXPECT_EQ(image.penX(), c.x1);
    EXPECT_EQ(image.penY(), c.y1);
  }
}

TEST(ImageCanvasTest, TextCellsAreOpaqueInTheWindowColour) {
  ImageCanvas image(40, 20, raster::canvas::kGrey);
  image.setPenColour(raster::canvas::kWhite);
  image.moveTo(0, 5);
  image.lineTo(40, 5);
  image.setWindowColour(raster::canvas::kBlack);
  image.setFontColour(raster::canvas::kYellow);
  image.textOut(3, 2, "1 ");

  // Two cells of 6 × 13 from (3, 2): the line beneath is covered, the
  // glyph is drawn, the pixels around stay as they were.
  const auto yellow = pixelsOf(image, raster::canvas::kYellow);
  // The canvas starts grey, so black can come only from the text cells. The sum of 156 then holds
  // only if the two cells are filled completely and nothing is painted outside them.
  const auto black = pixelsOf(image, raster::canvas::kBlack);
  EXPECT_FALSE(yellow.empty());
  EXPECT_EQ(yellow.size() + black.size(), 2u * 6u * 13u);
  for (const auto& [x, y] : yellow) {
    EXPECT_GE(x, 3);
    EXPECT_LT(x, 9) << "the blank draws no ink";
    EXPECT_GE(y, 2);
    EXPECT_LT(y, 15);
  }
  // The cells cover columns 3 to 14, so 14 is the blank's last column and 15 the first where the
  // white line survives.
  EXPECT_EQ(image.pixel(14, 5), raster::canvas::kBlack);
  EXPECT_EQ(image.pixel(15, 5), raster::canvas::kWhite);
  EXPECT_EQ(image.pixel(2, 5), raster::canvas::kWhite);
  EXPECT_EQ(image.pixel(20, 15), raster::canvas::kGrey);
}

TEST(ImageCanvasTest, DrawingOutsideTheClientAreaIsDropped) {
  ImageCanvas image(10, 10, 200, 300);
  EXPECT_EQ(image.outerWidth(), 200);
  EXPECT_EQ(image.outerHeight(), 300);
  image.setPixel(-1, 0, raster::canvas::kRed);
  image.setPixel(10, 3, raster::canvas::kRed);
  image.setPixel(3, 10, raster::canvas::kRed);
  // The cells span columns -3 to 8 and rows 8 to 20, so the text crosses the left and bottom
  // edges.
  image.textOut(-3, 8, "88");
  image.setPixel(9, 9, 0x7F0000FFu);  // only the low 24 bits are a colour
  EXPECT_EQ(image.pixel(9, 9), raster::canvas::kRed);
  // One red pixel also rules out wrapping: in a row-by-row buffer, (10, 3) would land on (0, 4).
  // Writes outside are dropped silently, while reads there throw.
  EXPECT_EQ(pixelsOf(image, raster::canvas::kRed).size(), 1u);
  EXPECT_THROW(image.pixel(10, 0), std::out_of_range);
  EXPECT_THROW(ImageCanvas(0, 10), std::invalid_argument);
}

TEST(ImageCanvasTest, PngDecodesToTheCanvasPixels) {
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {3, 2}, {200, 120}, {696, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ImageCanvas image(c.width, c.height, 0x123456);
    // A colour per byte position, so that a swapped or lost channel shows.
    image.setPixel(0, 0, 0xFF8000);
    image.setPixel(c.width - 1, c.height - 1, 0x0000FF);
    // Scatters varied colours: at 200 × 120, x = 7 puts 0x070E15 in row 91. The remainder keeps
    // the row inside even a canvas one pixel high, and the mask matters from x = 259 on, where the
    // product exceeds 24 bits.
    for (int x = 0; x < c.width; x += 7) image.setPixel(x, (x * 13) % c.height, (0x010203u * static_cast<unsigned>(x)) & 0xFFFFFFu);
    const std::vector<std::uint8_t> png = image.pngBytes();
    const pngtest::DecodedPng decoded = pngtest::decodePng(png.data(), png.size());
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    std::vector<raster::canvas::Colour> expected;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) expected.push_back(image.pixel(x, y));
    EXPECT_EQ(decoded.pixels, expected);
  }
}

TEST(ImageCanvasTest, PngOfAPlotLikePictureIsCompressed) {
  // A black plot with a grid and a few curves: raw, 696 × 480 × 3 bytes.
  ImageCanvas image(696, 480, raster::canvas::kBlack);
  image.setPenColour(raster::canvas::kGrey);
  for (int x = 40; x < 690; x += 36) {
    image.moveTo(x, 5);
    image.lineTo(x, 440);
  }
  for (int x = 0; x < 690; ++x) image.setPixel(x, 400 - x / 2, 0x00FFFF);
  const std::size_t raw = 696u * 480u * 3u;
  // Raw is 1,002,240 bytes, so the PNG must stay below 100,224.
  EXPECT_LT(image.pngBytes().size() * 10, raw);
}

TEST(ImageCanvasTest, WritePngWritesTheFileOrSaysWhyNot) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gaugelab_png_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ImageCanvas image(3, 2);
  const std::string path = (dir / "small.png").string();
  image.writePng(path);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(written, image.pngBytes());

  const std::string missing = (dir / "no such dir" / "x.png").string();
  try {
    image.writePng(missing);
    // Records the failure without leaving the test, so the directory is still removed below.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
