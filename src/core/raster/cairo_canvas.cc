/*
 * Turns a drawing callback into the bytes of a picture. render checks the size and picks the
 * backend: for PNG and PDF, drawOn wraps a Cairo surface in a context and hands the callback a
 * CairoPainter, while for SVG the callback gets an SvgPainter that builds markup in a string.
 * Cairo's output reaches the returned string through appendTo. Both painters hold clip state
 * between calls, so each pushClip needs its popClip, in nested order.
 */
#include "core/raster/cairo_canvas.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace raster::picture {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans";

// A Cairo object keeps its first error and ignores later drawing, so the painters' calls go
// unchecked and one check after the drawing catches a failure in any of them.
void check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("cannot draw the picture: ") +
                             cairo_status_to_string(status));
}

void setFont(cairo_t* cairo, Font font) {
  cairo_select_font_face(cairo, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, font.size);
}

void setColour(cairo_t* cairo, Rgb c) {
  cairo_set_source_rgb(cairo, c.r, c.g, c.b);
}

// Cairo's write callback, which may run several times for one picture. The closure must be a
// std::string that outlives the surface writing to it.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A coordinate or size for SVG: at most two decimals, a point whatever the
// locale, no exponent.
void appendNumber(std::string& out, double v) {
  // 12.504 becomes 12.5, is printed as "12.50" and trimmed to "12.5". A tiny negative such as
  // -0.001 rounds to minus zero, which the next statement replaces so that "-0" is not written.
  const double rounded = std::round(v * 100) / 100;
  char buffer[32];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded,
                    std::chars_format::fixed, rounded == std::round(rounded) ? 0 : 2);
  std::string_view text(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
  // Zeros are trimmed only behind a point; a whole value is printed without one, so 300 keeps its
  // zeros.
  if (text.find('.') != std::string_view::npos) {
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
  }
  out.append(text);
}

// Each part is scaled and rounded, so 0.5 gives 127.5, then 128, written "80". The clamp keeps
// both indexes into kHex within 0 to 15 when a part lies outside 0 to 1.
std::string colourText(Rgb c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (const double part : {c.r, c.g, c.b}) {
    const int v = std::clamp(static_cast<int>(std::lround(part * 255)), 0, 255);
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// SVG written as elements: a polyline per line, <text> per text, a nested
// viewport per clip (which needs no id, so pictures inline in one page
// cannot clash).
class SvgPainter : public Painter {
 public:
  // The viewBox equals the size in pixels, so one unit is one pixel. The font family set here is
  // inherited by every text element.
  SvgPainter(int width, int height) {
    out_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
           ' ' + std::to_string(height) + "\" font-family=\"" + kFontFamily + ", sans-serif\">\n";
  }
  // Clips still open are closed first, since the root's end tag would otherwise leave the markup
  // unbalanced.
  std::string finish() {
    while (clips_ > 0) popClip();
    return out_ + "</svg>\n";
  }

  void fillRect(double x, double y, double width, double height, Rgb colour) override {
    out_ += "<rect";
    attribute("x", x);
    attribute("y", y);
    attribute("width", width);
    attribute("height", height);
    out_ += " fill=\"" + colourText(colour) + "\"/>\n";
  }
  void strokeRect(double x, double y, double width, double height, Rgb colour,
                  double lineWidth) override {
    out_ += "<rect";
    attribute("x", x);
    attribute("y", y);
    attribute("width", width);
    attribute("height", height);
    // An SVG shape is filled black unless told otherwise, hence the explicit "none".
    out_ += " fill=\"none\" stroke=\"" + colourText(colour) + '"';
    attribute("stroke-width", lineWidth);
    out_ += "/>\n";
  }
  void polyline(const std::vector<Point>& points, Rgb colour, double lineWidth,
                bool dashed) override {
    if (points.size() < 2) return;
    out_ += "<polyline fill=\"none\" stroke=\"" + colourText(colour) + '"';
    attribute("stroke-width", lineWidth);
    out_ += " stroke-linejoin=\"round\"";
    if (dashed) out_ += " stroke-dasharray=\"4 3\"";
    out_ += " points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i > 0) out_ += ' ';
      appendNumber(out_, points[i].x);
      out_ += ',';
      appendNumber(out_, points[i].y);
    }
    out_ += "\"/>\n";
  }
  void marker(Point centre, double radius, Rgb colour) override {
    out_ += "<circle";
    attribute("cx", centre.x);
    attribute("cy", centre.y);
    attribute("r", radius);
    out_ += " fill=\"" + colourText(colour) + "\"/>\n";
  }
  void text(double x, double y, std::string_view utf8, Font font, Rgb colour, Anchor anchor,
            bool upright) override {
    out_ += "<text";
    attribute("x", x);
    attribute("y", y);
    attribute("font-size", font.size);
    if (font.bold) out_ += " font-weight=\"bold\"";
    if (anchor == Anchor::Middle) out_ += " text-anchor=\"middle\"";
    if (anchor == Anchor::End) out_ += " text-anchor=\"end\"";
    // The rotation is about (x, y) itself, so the anchor point stays put, as it does in
    // CairoPainter::text.
    if (upright) {
      out_ += " transform=\"rotate(-90 ";
      appendNumber(out_, x);
      out_ += ' ';
      appendNumber(out_, y);
      out_ += ")\"";
    }
    out_ += " fill=\"" + colourText(colour) + "\">";
    appendEscaped(out_, utf8);
    out_ += "</text>\n";
  }
  // The viewBox repeats the viewport's own origin and size, which leaves coordinates unchanged
  // inside the clip: with x 40 and y 10, the point (40, 10) still lands at (40, 10).
  void pushClip(double x, double y, double width, double height) override {
    out_ += "<svg";
    attribute("x", x);
    attribute("y", y);
    attribute("width", width);
    attribute("height", height);
    out_ += " viewBox=\"";
    appendNumber(out_, x);
    out_ += ' ';
    appendNumber(out_, y);
    out_ += ' ';
    appendNumber(out_, width);
    out_ += ' ';
    appendNumber(out_, height);
    out_ += "\" overflow=\"hidden\">\n";
    ++clips_;
  }
  void popClip() override {
    // An unmatched pop is ignored, because its end tag would close the root element early.
    if (clips_ == 0) return;
    out_ += "</svg>\n";
    --clips_;
  }

 private:
  void attribute(const char* name, double value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendNumber(out_, value);
    out_ += '"';
  }

  std::string out_;
  // Nested svg elements opened and not yet closed.
  int clips_ = 0;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// The context is released on return, before render flushes or finishes the surface. The painter
// only borrows it.
void drawOn(cairo_surface_t* surface, const Drawing& draw) {
  check(cairo_surface_status(surface));
  const Context cairo(cairo_create(surface));
  check(cairo_status(cairo.get()));
  CairoPainter painter(cairo.get());
  draw(painter);
  check(cairo_status(cairo.get()));
}

}  // namespace

// Working byte by byte is sound for UTF-8, whose multibyte characters contain no ASCII bytes.
// Escape a text once only: a second pass turns "&amp;" into "&amp;amp;".
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

std::optional<Format> formatOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // A dot followed by a slash belongs to a directory, so "out.d/plot" has no format.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return {};
  std::string extension(path.substr(dot + 1));
  // The cast matters because tolower is undefined for negative values, which a plain char may
  // hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "png") return Format::Png;
  if (extension == "svg") return Format::Svg;
  if (extension == "pdf") return Format::Pdf;
  return {};
}

double textWidth(std::string_view utf8, Font font) {
  // One small context per thread does the measuring for every format.
  thread_local const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  thread_local const Context cairo(cairo_create(surface.get()));
  setFont(cairo.get(), font);
  cairo_text_extents_t extents{};
  const std::string text(utf8);
  cairo_text_extents(cairo.get(), text.c_str(), &extents);
  // The advance, unlike the inked width, counts leading and trailing spaces.
  return extents.x_advance;
}

void CairoPainter::fillRect(double x, double y, double width, double height, Rgb colour) {
  setColour(cairo_, colour);
  cairo_rectangle(cairo_, x, y, width, height);
  cairo_fill(cairo_);
}

void CairoPainter::strokeRect(double x, double y, double width, double height, Rgb colour,
                              double lineWidth) {
  setColour(cairo_, colour);
  cairo_set_line_width(cairo_, lineWidth);
  cairo_rectangle(cairo_, x, y, width, height);
  cairo_stroke(cairo_);
}

void CairoPainter::polyline(const std::vector<Point>& points, Rgb colour, double lineWidth,
                            bool dashed) {
  if (points.size() < 2) return;
  setColour(cairo_, colour);
  cairo_set_line_width(cairo_, lineWidth);
  cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_ROUND);
  const double dashes[] = {4, 3};
  cairo_set_dash(cairo_, dashes, dashed ? 2 : 0, 0);
  cairo_move_to(cairo_, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cairo_, points[i].x, points[i].y);
  cairo_stroke(cairo_);
  // Dashing is context state, so it is switched off again; otherwise the next strokeRect would
  // come out dashed.
  cairo_set_dash(cairo_, nullptr, 0, 0);
}

void CairoPainter::marker(Point centre, double radius, Rgb colour) {
  setColour(cairo_, colour);
  // text() leaves a current point behind, as save and restore do not cover the path. Without a new
  // sub-path the arc would be joined to that point by a line.
  cairo_new_sub_path(cairo_);
  cairo_arc(cairo_, centre.x, centre.y, radius, 0, 2 * 3.14159265358979323846);
  cairo_fill(cairo_);
}

void CairoPainter::text(double x, double y, std::string_view utf8, Font font, Rgb colour,
                        Anchor anchor, bool upright) {
  const double width = textWidth(utf8, font);
  // How far the text starts before the anchor: a 60 pixel text anchored in the middle starts 30
  // before it.
  const double shift = anchor == Anchor::Start ? 0 : anchor == Anchor::Middle ? width / 2 : width;
  cairo_save(cairo_);
  setFont(cairo_, font);
  setColour(cairo_, colour);
  // Moving the origin before rotating makes the shift run along the baseline, upright or not.
  cairo_translate(cairo_, x, y);
  if (upright) cairo_rotate(cairo_, -3.14159265358979323846 / 2);
  cairo_move_to(cairo_, -shift, 0);
  const std::string text(utf8);
  cairo_show_text(cairo_, text.c_str());
  cairo_restore(cairo_);
}

void CairoPainter::pushClip(double x, double y, double width, double height) {
  // The matching restore is in popClip. It also undoes colour and line settings made in between,
  // so each drawing method sets its own. Nested clips intersect.
  cairo_save(cairo_);
  cairo_rectangle(cairo_, x, y, width, height);
  cairo_clip(cairo_);
}

// Unlike the SVG painter's, this has no guard: a restore without a save puts the context into an
// error state, which drawOn then reports.
void CairoPainter::popClip() {
  cairo_restore(cairo_);
}

std::string render(Format format, int width, int height, const Drawing& draw) {
  // The upper limit is on the area, not on each side: 16384 x 4096 passes. The product is taken in
  // long long because it could overflow an int.
  if (width < 1 || height < 1 || static_cast<long long>(width) * height > kMaxPixels)
    throw std::invalid_argument("a picture must be from 1 x 1 to 8192 x 8192 pixels");
  // Declared ahead of the surfaces so that it outlives them, as they write into it.
  std::string out;
  switch (format) {
    case Format::Png: {
      // A new image of this format is black, so the callback has to paint its own background.
      const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
      drawOn(surface.get(), draw);
      cairo_surface_flush(surface.get());
      check(cairo_surface_write_to_png_stream(surface.get(), appendTo, &out));
      break;
    }
    case Format::Pdf: {
      const Surface surface(cairo_pdf_surface_create_for_stream(appendTo, &out, width, height));
      drawOn(surface.get(), draw);
      // The PDF is complete only once the surface is finished, and a write error can show up as
      // late as that, hence the check after it.
      cairo_surface_finish(surface.get());
      check(cairo_surface_status(surface.get()));
      break;
    }
    case Format::Svg: {
      SvgPainter painter(width, height);
      draw(painter);
      out = painter.finish();
      break;
    }
  }
  return out;
}

}  // namespace raster::picture
