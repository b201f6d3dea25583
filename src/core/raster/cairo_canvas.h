// The surface the report pictures are drawn on: lines, filled boxes, round
// markers and text in DejaVu Sans, in pixels from the top left (x right,
// y down), written as PNG, SVG or PDF by the output's extension.
//
// One drawing code feeds all three formats through Painter. PNG and PDF are
// drawn by Cairo; SVG is written as plain SVG elements (lines as polylines,
// text as <text>), so that a picture's words can be found and copied, and
// several pictures can sit inline in one HTML page without Cairo's glyph
// ids of one clashing with another's. Text is measured through Cairo in
// every format, so the layout is the same in each.
//
// Failure modes: a picture below 1 × 1 or above 8192 × 8192 pixels is
// refused with std::invalid_argument; a Cairo error raises
// std::runtime_error with Cairo's reason. Nothing here writes a file: the
// bytes go to the caller, who writes them through atomic_file.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raster::picture {

enum class Format { Png, Svg, Pdf };

// The format an output's name asks for by its extension (".png", ".svg",
// ".pdf", any case), or none.
std::optional<Format> formatOf(std::string_view path);

// Appends text to SVG or HTML markup with &, <, > and " as entities, so that
// a caption or a cell cannot open an element or end an attribute.
void appendEscaped(std::string& out, std::string_view text);

// A colour, each part from 0 to 1.
struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
  bool operator==(const Rgb&) const = default;
};
// From 0xRRGGBB, as web colours are written.
constexpr Rgb rgb(unsigned hex) {
  return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

struct Point {
  double x = 0;
  double y = 0;
};

enum class Anchor { Start, Middle, End };

struct Font {
  double size = 12;  // pixels
  bool bold = false;
};

class Painter {
 public:
  virtual ~Painter() = default;

  virtual void fillRect(double x, double y, double width, double height, Rgb colour) = 0;
  // An unfilled frame, its line centred on the rectangle's edge.
  virtual void strokeRect(double x, double y, double width, double height, Rgb colour,
                          double lineWidth) = 0;
  virtual void polyline(const std::vector<Point>& points, Rgb colour, double lineWidth,
                        bool dashed = false) = 0;
  virtual void marker(Point centre, double radius, Rgb colour) = 0;
  // Text on its baseline at (x, y), anchored by its start, middle or end;
  // `upright` turns it a quarter anticlockwise (a vertical axis's title).
  virtual void text(double x, double y, std::string_view utf8, Font font, Rgb colour,
                    Anchor anchor = Anchor::Start, bool upright = false) = 0;
  // Everything drawn until popClip() is cut to the rectangle.
  virtual void pushClip(double x, double y, double width, double height) = 0;
  virtual void popClip() = 0;
};

// The width of a text in pixels, as every Painter draws it.
double textWidth(std::string_view utf8, Font font);

// Draws through Cairo on any Cairo context (an image, a PDF page, a
// window's pixels).
class CairoPainter : public Painter {
 public:
  explicit CairoPainter(cairo_t* cairo) : cairo_(cairo) {}
  void fillRect(double x, double y, double width, double height, Rgb colour) override;
  void strokeRect(double x, double y, double width, double height, Rgb colour,
                  double lineWidth) override;
  void polyline(const std::vector<Point>& points, Rgb colour, double lineWidth,
                bool dashed) override;
  void marker(Point centre, double radius, Rgb colour) override;
  void text(double x, double y, std::string_view utf8, Font font, Rgb colour, Anchor anchor,
            bool upright) override;
  void pushClip(double x, double y, double width, double height) override;
  void popClip() override;

 private:
  cairo_t* cairo_;
};

using Drawing = std::function<void(Painter&)>;

// The largest picture drawn, in pixels: as for the PNG writer.
inline constexpr long long kMaxPixels = 8192LL * 8192;

// The file's bytes of `draw` on a picture of width × height pixels (points
// for PDF, where a pixel is a point).
std::string render(Format format, int width, int height, const Drawing& draw);

}  // namespace raster::picture
