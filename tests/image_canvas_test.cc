#include "core/image_canvas.h"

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

namespace {

using canvas::Colour;
using canvas::ImageCanvas;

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
    image.setPenColour(canvas::kWhite);
    image.moveTo(c.x0, c.y0);
    image.lineTo(c.x1, c.y1);
    EXPECT_EQ(pixelsOf(image, canvas::kWhite), c.pixels);
    EXPECT_EQ(image.penX(), c.x1);
    EXPECT_EQ(image.penY(), c.y1);
  }
}

TEST(ImageCanvasTest, TextCellsAreOpaqueInTheWindowColour) {
  ImageCanvas image(40, 20, canvas::kGrey);
  image.setPenColour(canvas::kWhite);
  image.moveTo(0, 5);
  image.lineTo(40, 5);
  image.setWindowColour(canvas::kBlack);
  image.setFontColour(canvas::kYellow);
  image.textOut(3, 2, "1 ");

  // Two cells of 6 × 13 from (3, 2): the line beneath is covered, the
  // glyph is drawn, the pixels around stay as they were.
  const auto yellow = pixelsOf(image, canvas::kYellow);
  const auto black = pixelsOf(image, canvas::kBlack);
  EXPECT_FALSE(yellow.empty());
  EXPECT_EQ(yellow.size() + black.size(), 2u * 6u * 13u);
  for (const auto& [x, y] : yellow) {
    EXPECT_GE(x, 3);
    EXPECT_LT(x, 9) << "the blank draws no ink";
    EXPECT_GE(y, 2);
    EXPECT_LT(y, 15);
  }
  EXPECT_EQ(image.pixel(14, 5), canvas::kBlack);
  EXPECT_EQ(image.pixel(15, 5), canvas::kWhite);
  EXPECT_EQ(image.pixel(2, 5), canvas::kWhite);
  EXPECT_EQ(image.pixel(20, 15), canvas::kGrey);
}

TEST(ImageCanvasTest, DrawingOutsideTheClientAreaIsDropped) {
  ImageCanvas image(10, 10, 200, 300);
  EXPECT_EQ(image.outerWidth(), 200);
  EXPECT_EQ(image.outerHeight(), 300);
  image.setPixel(-1, 0, canvas::kRed);
  image.setPixel(10, 3, canvas::kRed);
  image.setPixel(3, 10, canvas::kRed);
  image.textOut(-3, 8, "88");
  image.setPixel(9, 9, 0x7F0000FFu);  // only the low 24 bits are a colour
  EXPECT_EQ(image.pixel(9, 9), canvas::kRed);
  EXPECT_EQ(pixelsOf(image, canvas::kRed).size(), 1u);
  EXPECT_THROW(image.pixel(10, 0), std::out_of_range);
  EXPECT_THROW(ImageCanvas(0, 10), std::invalid_argument);
}

TEST(ImageCanvasTest, ChecksumsMatchTheirReferenceValues) {
  const std::string digits = "123456789";
  const std::string word = "Wikipedia";
  const auto bytes = [](const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
  };
  EXPECT_EQ(canvas::crc32(bytes(digits), digits.size()), 0xCBF43926u);
  EXPECT_EQ(canvas::crc32(bytes(digits) + 4, 5, canvas::crc32(bytes(digits), 4)), 0xCBF43926u);
  EXPECT_EQ(canvas::adler32(bytes(word), word.size()), 0x11E60398u);
}

std::uint32_t bigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// Reads back what encodePng wrote: the chunks with their CRCs, and the
// stored deflate blocks of the image data.
TEST(ImageCanvasTest, PngHoldsThePixelsInStoredBlocks) {
  // 200 × 120 RGB rows with their filter bytes are 72,120 bytes: two blocks.
  ImageCanvas image(200, 120, 0x123456);
  image.setPixel(199, 119, 0x0000FF);
  image.setPixel(0, 0, 0xFF8000);
  const std::vector<std::uint8_t> png = image.pngBytes();

  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
  std::vector<std::string> types;
  std::vector<std::uint8_t> idat;
  for (std::size_t at = 8; at < png.size();) {
    const std::uint32_t length = bigEndian32(png, at);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    types.push_back(type);
    EXPECT_EQ(canvas::crc32(png.data() + at + 4, length + 4), bigEndian32(png, at + 8 + length))
        << type;
    if (type == "IHDR") {
      EXPECT_EQ(bigEndian32(png, at + 8), 200u);
      EXPECT_EQ(bigEndian32(png, at + 12), 120u);
      EXPECT_EQ(png[at + 16], 8);  // bits per sample
      EXPECT_EQ(png[at + 17], 2);  // RGB
    }
    if (type == "IDAT")
      idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(bigEndian32(png, png.size() - 4), 0xAE426082u) << "the CRC of an empty IEND";

  ASSERT_GE(idat.size(), 2u);
  EXPECT_EQ((idat[0] * 256 + idat[1]) % 31, 0) << "zlib header check";
  std::vector<std::uint8_t> raw;
  std::size_t at = 2;
  int blocks = 0;
  for (bool final = false; !final; ++blocks) {
    final = idat[at] & 1;
    EXPECT_EQ(idat[at] >> 1, 0) << "stored block";
    const unsigned length = idat[at + 1] | (idat[at + 2] << 8);
    const unsigned inverse = idat[at + 3] | (idat[at + 4] << 8);
    EXPECT_EQ(length ^ 0xFFFFu, inverse);
    raw.insert(raw.end(), idat.begin() + static_cast<std::ptrdiff_t>(at + 5),
               idat.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
    at += 5 + length;
  }
  EXPECT_EQ(blocks, 2);
  ASSERT_EQ(raw.size(), 120u * (1 + 200 * 3));
  EXPECT_EQ(bigEndian32(idat, at), canvas::adler32(raw.data(), raw.size()));
  EXPECT_EQ(at + 4, idat.size());

  // Filter byte 0, then red, green, blue: the colour value's low byte first.
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[1], 0x00);
  EXPECT_EQ(raw[2], 0x80);
  EXPECT_EQ(raw[3], 0xFF);
  EXPECT_EQ(raw[4], 0x56);
  EXPECT_EQ(raw[5], 0x34);
  EXPECT_EQ(raw[6], 0x12);
  EXPECT_EQ(raw[raw.size() - 3], 0xFF);
  EXPECT_EQ(raw[raw.size() - 1], 0x00);
}

TEST(ImageCanvasTest, WritePngWritesTheFileOrSaysWhyNot) {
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
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
