// A canvas backed by a plain pixel buffer, for the command-line tool's images
// and for tests: the drawing of the time graph and the plots lands here
// exactly as it would on a window, and can be saved as a PNG file.
//
// It behaves as the window canvas does where the drawing relies on it: lines
// are Bresenham lines that leave out their end point, as a window's LineTo
// does; text is drawn with a small built-in bitmap font on an opaque
// background in the window colour; anything outside the client area is
// dropped. The outer size (what the plots measure) is separate from the
// client size (the pixels kept), and equal to it unless told otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/raster/bitmap_font.h"
#include "core/raster/canvas.h"
#include "core/raster/png_writer.h"

namespace raster::canvas {

class ImageCanvas : public Canvas {
 public:
  // The font's character cell (see bitmap_font.h).
  static constexpr int kCharWidth = bitmap_font::kCellWidth;
  static constexpr int kCharHeight = bitmap_font::kCellHeight;
  // The largest client area kept, in pixels: the largest picture the PNG
  // writer takes, so that every canvas can be saved.
  static constexpr std::int64_t kMaxPixels = kMaxPngPixels;

  // A client area of the given size, whose outer size is the same, filled
  // with the window colour. Throws std::invalid_argument for a size below
  // 1 × 1 or above kMaxPixels.
  ImageCanvas(int clientWidth, int clientHeight, Colour windowColour = kBlack);
  ImageCanvas(int clientWidth, int clientHeight, int outerWidth, int outerHeight,
              Colour windowColour = kBlack);

  int outerWidth() const override { return outerWidth_; }
  int outerHeight() const override { return outerHeight_; }
  // The window's frame changes size; the client pixels stay as they are.
  void setOuterSize(int width, int height);
  int clientWidth() const { return clientWidth_; }
  int clientHeight() const { return clientHeight_; }

  void setWindowColour(Colour colour) override;
  void erase() override;
  void setPenColour(Colour colour) override;
  void setFontColour(Colour colour) override;
  void moveTo(int x, int y) override;
  void lineTo(int x, int y) override;
  void setPixel(int x, int y, Colour colour) override;
  void textOut(int x, int y, std::string_view text) override;

  Colour windowColour() const { return windowColour_; }
  Colour penColour() const { return penColour_; }
  Colour fontColour() const { return fontColour_; }
  int penX() const { return penX_; }
  int penY() const { return penY_; }

  // The colour at a client pixel (low 24 bits); throws std::out_of_range
  // outside the client area.
  Colour pixel(int x, int y) const;

  // The client area as an 8-bit RGB PNG file, written atomically; throws
  // text::atomic_file::WriteError (a std::runtime_error) with the path and the
  // reason when the file cannot be written, leaving an old file as it was.
  std::vector<std::uint8_t> pngBytes() const;
  void writePng(const std::string& path) const;

 private:
  void plot(std::int64_t x, std::int64_t y, Colour colour);

  int clientWidth_;
  int clientHeight_;
  int outerWidth_;
  int outerHeight_;
  Colour windowColour_;
  Colour penColour_ = kBlack;
  Colour fontColour_ = kBlack;
  int penX_ = 0;
  int penY_ = 0;
  std::vector<Colour> pixels_;  // row by row, 0x00BBGGRR
};

}  // namespace raster::canvas
