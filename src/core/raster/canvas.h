// An abstract drawing surface, as the time graph and the characteristic plots
// draw on a window: integer client coordinates (x right, y down), a current
// pen position, 24-bit colours with red in the lowest byte.
//
// Positions in the plots are measured from the window's outer size (frame
// and caption included), so a canvas reports that size; what is drawn lands
// in the client area and anything outside it is dropped by the surface.
#pragma once

#include <cstdint>
#include <string_view>

namespace raster::canvas {

// 0x00BBGGRR: 0x0000FF red, 0x008000 green, 0x00FFFF yellow, 0xFFFFFF white.
using Colour = std::uint32_t;

inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kWhite = 0xFFFFFF;
inline constexpr Colour kRed = 0x0000FF;
inline constexpr Colour kGreen = 0x008000;
inline constexpr Colour kYellow = 0x00FFFF;
inline constexpr Colour kGrey = 0x808080;

class Canvas {
 public:
  virtual ~Canvas() = default;

  // The window's outer width and height, read at every use.
  virtual int outerWidth() const = 0;
  virtual int outerHeight() const = 0;

  // The window's colour: what erase() fills with and the opaque background
  // behind text.
  virtual void setWindowColour(Colour colour) = 0;
  // Erases the whole client area to the window colour at once.
  virtual void erase() = 0;

  virtual void setPenColour(Colour colour) = 0;
  virtual void setFontColour(Colour colour) = 0;
  virtual void moveTo(int x, int y) = 0;
  // A line from the pen position to (x, y), the end point itself excluded;
  // the pen moves to (x, y).
  virtual void lineTo(int x, int y) = 0;
  // A colour computed from data is used unchanged (only its low 24 bits).
  virtual void setPixel(int x, int y, Colour colour) = 0;
  // Text with its top-left corner at (x, y) on an opaque background in the
  // window colour.
  virtual void textOut(int x, int y, std::string_view text) = 0;
};

// A surface of a given outer size that draws nothing. The positions of what
// is drawn are still computed by whoever draws, with every error that
// computing them can raise: a run whose picture is not kept meets the same
// faults, and ends the same way, as one whose picture is.
class NullCanvas final : public Canvas {
 public:
  NullCanvas(int outerWidth, int outerHeight) : width_(outerWidth), height_(outerHeight) {}

  int outerWidth() const override { return width_; }
  int outerHeight() const override { return height_; }
  void setWindowColour(Colour) override {}
  void erase() override {}
  void setPenColour(Colour) override {}
  void setFontColour(Colour) override {}
  void moveTo(int, int) override {}
  void lineTo(int, int) override {}
  void setPixel(int, int, Colour) override {}
  void textOut(int, int, std::string_view) override {}

 private:
  int width_;
  int height_;
};

}  // namespace raster::canvas
