/*
 * Keeps a picture in memory as one array of 24-bit colours, row by row from the top, and turns it
 * into PNG bytes or a PNG file. Lines, single pixels and text all end in plot, which drops
 * whatever falls outside the client area, so callers may draw with coordinates beyond it. Pen
 * position, pen colour, font colour and window colour persist between calls, and each call uses
 * the values set last. For output, pngBytes unpacks the colours into RGB triples, encodePng
 * compresses them through libpng, and writePng passes the finished bytes to atomic_file.
 */
#include "core/image_canvas.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <png.h>

#include "core/atomic_file.h"

namespace canvas {

namespace {

// A 5 × 8 font for the printable ASCII characters, one byte per column, the
// lowest bit at the top; the eighth row holds the descenders.
constexpr std::array<std::array<std::uint8_t, 5>, 95> kGlyphs = {{
    {0x00, 0x00, 0x00, 0x00, 0x00},  // ' '
    {0x00, 0x00, 0x5F, 0x00, 0x00},  // '!'
    {0x00, 0x07, 0x00, 0x07, 0x00},  // '"'
    {0x14, 0x7F, 0x14, 0x7F, 0x14},  // '#'
    {0x24, 0x2A, 0x7F, 0x2A, 0x12},  // '$'
    {0x23, 0x13, 0x08, 0x64, 0x62},  // '%'
    {0x36, 0x49, 0x56, 0x20, 0x50},  // '&'
    {0x00, 0x00, 0x07, 0x00, 0x00},  // '\''
    {0x00, 0x1C, 0x22, 0x41, 0x00},  // '('
    {0x00, 0x41, 0x22, 0x1C, 0x00},  // ')'
    {0x14, 0x08, 0x3E, 0x08, 0x14},  // '*'
    {0x08, 0x08, 0x3E, 0x08, 0x08},  // '+'
    {0x00, 0xA0, 0x60, 0x00, 0x00},  // ','
    {0x08, 0x08, 0x08, 0x08, 0x08},  // '-'
    {0x00, 0x60, 0x60, 0x00, 0x00},  // '.'
    {0x20, 0x10, 0x08, 0x04, 0x02},  // '/'
    {0x3E, 0x51, 0x49, 0x45, 0x3E},  // '0'
    {0x00, 0x42, 0x7F, 0x40, 0x00},  // '1'
    {0x42, 0x61, 0x51, 0x49, 0x46},  // '2'
    {0x21, 0x41, 0x45, 0x4B, 0x31},  // '3'
    {0x18, 0x14, 0x12, 0x7F, 0x10},  // '4'
    {0x27, 0x45, 0x45, 0x45, 0x39},  // '5'
    {0x3C, 0x4A, 0x49, 0x49, 0x30},  // '6'
    {0x01, 0x71, 0x09, 0x05, 0x03},  // '7'
    {0x36, 0x49, 0x49, 0x49, 0x36},  // '8'
    {0x06, 0x49, 0x49, 0x29, 0x1E},  // '9'
    {0x00, 0x36, 0x36, 0x00, 0x00},  // ':'
    {0x00, 0xB6, 0x76, 0x00, 0x00},  // ';'
    {0x08, 0x14, 0x22, 0x41, 0x00},  // '<'
    {0x14, 0x14, 0x14, 0x14, 0x14},  // '='
    {0x00, 0x41, 0x22, 0x14, 0x08},  // '>'
    {0x02, 0x01, 0x51, 0x09, 0x06},  // '?'
    {0x32, 0x49, 0x79, 0x41, 0x3E},  // '@'
    {0x7E, 0x11, 0x11, 0x11, 0x7E},  // 'A'
    {0x7F, 0x49, 0x49, 0x49, 0x36},  // 'B'
    {0x3E, 0x41, 0x41, 0x41, 0x22},  // 'C'
    {0x7F, 0x41, 0x41, 0x22, 0x1C},  // 'D'
    {0x7F, 0x49, 0x49, 0x49, 0x41},  // 'E'
    {0x7F, 0x09, 0x09, 0x09, 0x01},  // 'F'
    {0x3E, 0x41, 0x49, 0x49, 0x7A},  // 'G'
    {0x7F, 0x08, 0x08, 0x08, 0x7F},  // 'H'
    {0x00, 0x41, 0x7F, 0x41, 0x00},  // 'I'
    {0x20, 0x40, 0x41, 0x3F, 0x01},  // 'J'
    {0x7F, 0x08, 0x14, 0x22, 0x41},  // 'K'
    {0x7F, 0x40, 0x40, 0x40, 0x40},  // 'L'
    {0x7F, 0x02, 0x0C, 0x02, 0x7F},  // 'M'
    {0x7F, 0x04, 0x08, 0x10, 0x7F},  // 'N'
    {0x3E, 0x41, 0x41, 0x41, 0x3E},  // 'O'
    {0x7F, 0x09, 0x09, 0x09, 0x06},  // 'P'
    {0x3E, 0x41, 0x51, 0x21, 0x5E},  // 'Q'
    {0x7F, 0x09, 0x19, 0x29, 0x46},  // 'R'
    {0x46, 0x49, 0x49, 0x49, 0x31},  // 'S'
    {0x01, 0x01, 0x7F, 0x01, 0x01},  // 'T'
    {0x3F, 0x40, 0x40, 0x40, 0x3F},  // 'U'
    {0x1F, 0x20, 0x40, 0x20, 0x1F},  // 'V'
    {0x3F, 0x40, 0x38, 0x40, 0x3F},  // 'W'
    {0x63, 0x14, 0x08, 0x14, 0x63},  // 'X'
    {0x07, 0x08, 0x70, 0x08, 0x07},  // 'Y'
    {0x61, 0x51, 0x49, 0x45, 0x43},  // 'Z'
    {0x00, 0x7F, 0x41, 0x41, 0x00},  // '['
    {0x02, 0x04, 0x08, 0x10, 0x20},  // '\\'
    {0x00, 0x41, 0x41, 0x7F, 0x00},  // ']'
    {0x04, 0x02, 0x01, 0x02, 0x04},  // '^'
    {0x80, 0x80, 0x80, 0x80, 0x80},  // '_'
    {0x00, 0x01, 0x02, 0x04, 0x00},  // '`'
    {0x20, 0x54, 0x54, 0x54, 0x78},  // 'a'
    {0x7F, 0x48, 0x44, 0x44, 0x38},  // 'b'
    {0x38, 0x44, 0x44, 0x44, 0x20},  // 'c'
    {0x38, 0x44, 0x44, 0x48, 0x7F},  // 'd'
    {0x38, 0x54, 0x54, 0x54, 0x18},  // 'e'
    {0x08, 0x7E, 0x09, 0x01, 0x02},  // 'f'
    {0x18, 0xA4, 0xA4, 0xA4, 0x7C},  // 'g'
    {0x7F, 0x08, 0x04, 0x04, 0x78},  // 'h'
    {0x00, 0x44, 0x7D, 0x40, 0x00},  // 'i'
    {0x40, 0x80, 0x84, 0x7D, 0x00},  // 'j'
    {0x7F, 0x10, 0x28, 0x44, 0x00},  // 'k'
    {0x00, 0x41, 0x7F, 0x40, 0x00},  // 'l'
    {0x7C, 0x04, 0x18, 0x04, 0x78},  // 'm'
    {0x7C, 0x08, 0x04, 0x04, 0x78},  // 'n'
    {0x38, 0x44, 0x44, 0x44, 0x38},  // 'o'
    {0xFC, 0x24, 0x24, 0x24, 0x18},  // 'p'
    {0x18, 0x24, 0x24, 0x18, 0xFC},  // 'q'
    {0x7C, 0x08, 0x04, 0x04, 0x08},  // 'r'
    {0x48, 0x54, 0x54, 0x54, 0x20},  // 's'
    {0x04, 0x3F, 0x44, 0x40, 0x20},  // 't'
    {0x3C, 0x40, 0x40, 0x20, 0x7C},  // 'u'
    {0x1C, 0x20, 0x40, 0x20, 0x1C},  // 'v'
    {0x3C, 0x40, 0x30, 0x40, 0x3C},  // 'w'
    {0x44, 0x28, 0x10, 0x28, 0x44},  // 'x'
    {0x1C, 0xA0, 0xA0, 0xA0, 0x7C},  // 'y'
    {0x44, 0x64, 0x54, 0x4C, 0x44},  // 'z'
    {0x00, 0x08, 0x36, 0x41, 0x00},  // '{'
    {0x00, 0x00, 0x7F, 0x00, 0x00},  // '|'
    {0x00, 0x41, 0x36, 0x08, 0x00},  // '}'
    {0x08, 0x04, 0x08, 0x10, 0x08},  // '~'
}};

// Glyph rows 0..7 sit at rows 3..10 of the 13-row cell.
constexpr int kGlyphTop = 3;

// Picks the glyph by its offset from the space character: 'A' is 0x41, so index 33. A byte outside
// the printable range gets the question mark, which means a two-byte UTF-8 character shows as two
// of them.
const std::array<std::uint8_t, 5>& glyphFor(char c) {
  // Where char is signed, bytes from 0x80 up would be negative; the cast gives them codes above
  // 0x7E, which the range test then catches.
  const auto code = static_cast<unsigned char>(c);
  if (code < 0x20 || code > 0x7E) return kGlyphs['?' - 0x20];
  return kGlyphs[code - 0x20];
}

// Shared by the constructor and encodePng. The product is taken in 64 bits because two valid ints
// can overflow 32: 65536 × 65536 is already 2^32.
void checkClientSize(int width, int height) {
  if (width < 1 || height < 1 ||
      std::int64_t{width} * std::int64_t{height} > ImageCanvas::kMaxPixels)
    throw std::invalid_argument("image size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is out of range");
}

// Builds the lookup table for the reflected CRC-32 polynomial on the first call; the language
// guarantees that a static local is initialised once even with several threads.
const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // Eight shifts, one per bit of the index, folding in the polynomial whenever a 1 drops out.
      // For n = 128 seven shifts leave 1, and the eighth gives 0xEDB88320 itself.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

ImageCanvas::ImageCanvas(int clientWidth, int clientHeight, Colour windowColour)
    : ImageCanvas(clientWidth, clientHeight, clientWidth, clientHeight, windowColour) {}

// The outer size is only remembered and gets no range check; the pixel array depends on the client
// size alone. Colours are cut to their low 24 bits here and in the setters, so a stored pixel
// never carries a high byte.
ImageCanvas::ImageCanvas(int clientWidth, int clientHeight, int outerWidth, int outerHeight,
                         Colour windowColour)
    : clientWidth_(clientWidth),
      clientHeight_(clientHeight),
      outerWidth_(outerWidth),
      outerHeight_(outerHeight),
      windowColour_(windowColour & 0xFFFFFF) {
  // Must come before the allocation: a negative size cast to std::size_t would ask for an enormous
  // array.
  checkClientSize(clientWidth, clientHeight);
  pixels_.assign(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight),
                 windowColour_);
}

// Changes two numbers only. The client area and the pixels already drawn stay as they are.
void ImageCanvas::setOuterSize(int width, int height) {
  outerWidth_ = width;
  outerHeight_ = height;
}

// Takes effect at the next erase and as the background of later text; it doesn't repaint existing
// pixels.
void ImageCanvas::setWindowColour(Colour colour) {
  windowColour_ = colour & 0xFFFFFF;
}

void ImageCanvas::erase() {
  std::fill(pixels_.begin(), pixels_.end(), windowColour_);
}

void ImageCanvas::setPenColour(Colour colour) {
  penColour_ = colour & 0xFFFFFF;
}

void ImageCanvas::setFontColour(Colour colour) {
  fontColour_ = colour & 0xFFFFFF;
}

// The position isn't clipped, so a line may start outside the client area and enter it.
void ImageCanvas::moveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

// Bresenham's line: along the longer axis every pixel from the start up to,
// but not including, the end point; across it the pixel nearest the ideal
// line, a halfway case stepping away from the start. Only the steps that
// fall inside the client area are visited, so a line far outside costs
// nothing.
void ImageCanvas::lineTo(int x, int y) {
  // The pen moves to the end point before anything is drawn or skipped, so consecutive calls join
  // up, and even a line without length leaves the pen where it was sent. The differences need 64
  // bits, as two ints can lie almost 2^32 apart.
  const std::int64_t x0 = penX_;
  const std::int64_t y0 = penY_;
  penX_ = x;
  penY_ = y;
  const std::int64_t dx = std::int64_t{x} - x0;
  const std::int64_t dy = std::int64_t{y} - y0;
  // From here the code works along a major and a minor axis, so that one loop serves steep and
  // flat lines. An exact diagonal counts as x-major.
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const std::int64_t major0 = xMajor ? x0 : y0;
  const std::int64_t minor0 = xMajor ? y0 : x0;
  const std::int64_t dMajor = xMajor ? dx : dy;
  const std::int64_t dMinor = xMajor ? dy : dx;
  const std::int64_t steps = dMajor < 0 ? -dMajor : dMajor;
  // With the end point excluded there is nothing to draw, and going on would divide by zero below.
  if (steps == 0) return;
  const std::int64_t majorSign = dMajor < 0 ? -1 : 1;
  const std::int64_t minorSign = dMinor < 0 ? -1 : 1;
  const std::int64_t minorSpan = dMinor < 0 ? -dMinor : dMinor;
  const std::int64_t majorSize = xMajor ? clientWidth_ : clientHeight_;

  // Steps i with 0 <= major0 + majorSign·i < majorSize.
  std::int64_t first = 0;
  std::int64_t last = steps;  // exclusive
  // Going up, a line from −5 to 10 on an axis of 8 pixels has 15 steps: first becomes 5 and last
  // 13, which visits positions 0 to 7.
  if (majorSign > 0) {
    first = std::max(first, -major0);
    last = std::min(last, majorSize - major0);
  } else {
    // Going down, the bounds swap roles: starting at 10 on an axis of 8 pixels, step 3 is the
    // first inside (position 7) and step 10 the last (position 0), hence the exclusive bound of
    // 11.
    first = std::max(first, major0 - majorSize + 1);
    last = std::min(last, major0 + 1);
  }
  // Empty when the line misses the axis range, since last is then no greater than first. Only the
  // major axis is clipped here; plot rejects steps whose minor coordinate lies outside.
  for (std::int64_t i = first; i < last; ++i) {
    // round(i · minorSpan / steps), halves up; 128 bits, as both factors
    // may reach 2^33.
    const auto offset = static_cast<std::int64_t>(
        (static_cast<__int128>(2 * minorSpan) * i + steps) / (static_cast<__int128>(2) * steps));
    // A line from (0, 0) to (4, 2) has offsets 0, 1, 1, 2 and so sets (0, 0), (1, 1), (2, 1) and
    // (3, 2).
    const std::int64_t major = major0 + majorSign * i;
    const std::int64_t minor = minor0 + minorSign * offset;
    if (xMajor)
      plot(major, minor, penColour_);
    else
      plot(minor, major, penColour_);
  }
}

// Independent of the pen: neither its colour nor its position is used or changed.
void ImageCanvas::setPixel(int x, int y, Colour colour) {
  plot(x, y, colour & 0xFFFFFF);
}

// Paints whole character cells, background included, so new text replaces old text of the same
// length without an erase. The left edge is kept in 64 bits, so long text near the end of the int
// range can't overflow.
void ImageCanvas::textOut(int x, int y, std::string_view text) {
  std::int64_t left = x;
  for (const char c : text) {
    const auto& glyph = glyphFor(c);
    for (int col = 0; col < kCharWidth; ++col) {
      // Glyphs have five columns; any further column of the cell is blank spacing, and the test
      // also keeps the index inside the glyph.
      const std::uint8_t bits = col < 5 ? glyph[static_cast<std::size_t>(col)] : 0;
      for (int row = 0; row < kCharHeight; ++row) {
        const int glyphRow = row - kGlyphTop;
        // The range tests must precede the shift, because shifting by a negative count is
        // undefined. Cell row 3 reads bit 0 and row 10 reads bit 7.
        const bool ink = glyphRow >= 0 && glyphRow < 8 && ((bits >> glyphRow) & 1) != 0;
        plot(left + col, std::int64_t{y} + row, ink ? fontColour_ : windowColour_);
      }
    }
    left += kCharWidth;
  }
}

// Unlike plot, which ignores a position outside the client area, reading one throws, since there
// is no colour to return.
Colour ImageCanvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= clientWidth_ || y >= clientHeight_)
    throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") lies outside the client area");
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(clientWidth_) +
                 static_cast<std::size_t>(x)];
}

// Coordinates arrive in 64 bits so that callers can pass sums beyond the int range and have them
// rejected here instead of wrapping into view.
void ImageCanvas::plot(std::int64_t x, std::int64_t y, Colour colour) {
  if (x < 0 || y < 0 || x >= clientWidth_ || y >= clientHeight_) return;
  // Rows follow each other without padding: at a width of 100, pixel (5, 2) is element 205. The
  // casts keep the product out of int arithmetic.
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(clientWidth_) +
          static_cast<std::size_t>(x)] = colour;
}

std::vector<std::uint8_t> ImageCanvas::pngBytes() const {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels_.size() * 3);
  for (const Colour c : pixels_) {
    rgb.push_back(static_cast<std::uint8_t>(c));        // red, the lowest byte
    rgb.push_back(static_cast<std::uint8_t>(c >> 8));   // green
    rgb.push_back(static_cast<std::uint8_t>(c >> 16));  // blue
  }
  return encodePng(clientWidth_, clientHeight_, rgb);
}

// Encoding finishes before the file is touched, so an encoding error leaves the path alone. The
// explicit length matters because PNG data contains zero bytes.
void ImageCanvas::writePng(const std::string& path) const {
  const std::vector<std::uint8_t> bytes = pngBytes();
  atomic_file::writeFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The inversion on entry undoes the one on exit, so the result for one piece can be passed in as
// crc for the next. Start with 0; empty data returns crc unchanged.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  const auto& table = crcTable();
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Start with 1 for a fresh checksum, or pass the previous result to continue. From 1, the single
// byte 97 makes both sums 98, giving 0x00620062.
std::uint32_t adler32(const std::uint8_t* data, std::size_t size, std::uint32_t adler) {
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  for (std::size_t i = 0; i < size; ++i) {
    // Reducing after every byte keeps both sums below 65521, so neither addition can overflow.
    a = (a + data[i]) % kModulus;
    b = (b + a) % kModulus;
  }
  return (b << 16) | a;
}

std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  checkClientSize(width, height);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // libpng receives a bare pointer and can't check the length itself; a short vector would be read
  // past its end.
  if (rgb.size() != rowBytes * static_cast<std::size_t>(height))
    throw std::invalid_argument("pixel data does not match the image size");

  // libpng's simplified writer: adaptive filters and deflate, errors as a
  // return value rather than a long jump through our frames. The plots are
  // mostly one background colour, which deflate shrinks to a few percent.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  // Three 8-bit channels in the order of the rgb bytes. The size macro below reads width, height
  // and format, so all three must be set first.
  image.format = PNG_FORMAT_RGB;
  // The largest a PNG of this image can be, stored uncompressed.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<std::uint8_t> png(size);
  // On entry size is the buffer's capacity, on return the number of bytes written. The positive
  // row stride means the top row comes first.
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(),
                                 static_cast<png_int_32>(rowBytes), nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot encode PNG: " + message);
  }
  // Cuts off the unused tail of the worst-case buffer.
  png.resize(size);
  return png;
}

}  // namespace canvas
