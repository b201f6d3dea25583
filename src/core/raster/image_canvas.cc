/*
 * Keeps a picture as one vector of 24-bit colours, row by row, and encodes it as PNG on request.
 * Lines, single pixels and text reach the vector through plot(), which drops whatever falls
 * outside the client area, so callers need not clip. The pen position and the three colours last
 * from call to call and affect only later drawing. The vector's length is fixed in the
 * constructor.
 */
#include "core/raster/image_canvas.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/raster/bitmap_font.h"
#include "core/raster/line_raster.h"
#include "core/raster/png_writer.h"
#include "core/text/atomic_file.h"

namespace raster::canvas {

namespace {

// Multiplied in 64 bits, since 65536 × 65536 does not fit an int. 8192 × 8192 is just accepted,
// 8193 × 8192 is not.
void checkClientSize(int width, int height) {
  if (width < 1 || height < 1 ||
      std::int64_t{width} * std::int64_t{height} > ImageCanvas::kMaxPixels)
    throw std::invalid_argument("image size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is out of range");
}

}  // namespace

ImageCanvas::ImageCanvas(int clientWidth, int clientHeight, Colour windowColour)
    : ImageCanvas(clientWidth, clientHeight, clientWidth, clientHeight, windowColour) {}

ImageCanvas::ImageCanvas(int clientWidth, int clientHeight, int outerWidth, int outerHeight,
                         Colour windowColour)
    : clientWidth_(clientWidth),
      clientHeight_(clientHeight),
      outerWidth_(outerWidth),
      outerHeight_(outerHeight),
      windowColour_(windowColour & 0xFFFFFF) {
  // Checked before the cast below, where a negative size would become a huge unsigned one.
  checkClientSize(clientWidth, clientHeight);
  pixels_.assign(static_cast<std::size_t>(clientWidth) * static_cast<std::size_t>(clientHeight),
                 windowColour_);
}

void ImageCanvas::setOuterSize(int width, int height) {
  outerWidth_ = width;
  outerHeight_ = height;
}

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

void ImageCanvas::moveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

// The pixels kept are those line_raster.h gives for the client area.
void ImageCanvas::lineTo(int x, int y) {
  // The pen moves on even when no pixel of the line is inside, so joined lines keep their course.
  // From (0, 0), lineTo(3, 0) sets x = 0, 1, 2; lineTo(3, 2) then sets (3, 0) and (3, 1).
  const int x0 = penX_;
  const int y0 = penY_;
  penX_ = x;
  penY_ = y;
  rasterLine(x0, y0, x, y, clientWidth_, clientHeight_,
             [this](std::int64_t px, std::int64_t py) { plot(px, py, penColour_); });
}

void ImageCanvas::setPixel(int x, int y, Colour colour) {
  plot(x, y, colour & 0xFFFFFF);
}

void ImageCanvas::textOut(int x, int y, std::string_view text) {
  // 64 bits, as a start near the int limit plus the cell width would overflow an int.
  std::int64_t left = x;
  for (const char c : text) {
    const bitmap_font::Glyph& glyph = bitmap_font::glyph(c);
    for (int col = 0; col < kCharWidth; ++col)
      for (int row = 0; row < kCharHeight; ++row)
        plot(left + col, std::int64_t{y} + row,
             bitmap_font::ink(glyph, col, row) ? fontColour_ : windowColour_);
    left += kCharWidth;
  }
}

Colour ImageCanvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= clientWidth_ || y >= clientHeight_)
    throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") lies outside the client area");
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(clientWidth_) +
                 static_cast<std::size_t>(x)];
}

void ImageCanvas::plot(std::int64_t x, std::int64_t y, Colour colour) {
  // Tested before the casts, which would turn -1 into a huge index. In a client area 10 wide, (3,
  // 2) lands at 2 · 10 + 3 = 23.
  if (x < 0 || y < 0 || x >= clientWidth_ || y >= clientHeight_) return;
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

void ImageCanvas::writePng(const std::string& path) const {
  // Encoded in full first, so an encoding error is thrown before the file is touched.
  const std::vector<std::uint8_t> bytes = pngBytes();
  text::atomic_file::writeFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace raster::canvas
