// A drawing surface backed by a QImage, for the windows that are drawn on
// rather than laid out: the time graph and the characteristic plots.
//
// The image is the window's memory of what was drawn, so a window that is
// covered and uncovered shows its pixels again. Drawing only marks a dirty
// rectangle; flush() hands it to Qt as one update, so that a run plotting a
// point every ten simulated seconds costs one repaint per message pump, not
// one per point.
#pragma once

#include <QImage>
#include <QRect>

#include "core/raster/canvas.h"

class QWidget;
class QPainter;

namespace gui::platform {

class QImageCanvas final : public raster::canvas::Canvas {
 public:
  // Draws for `window`: its outer size, its client size and its font.
  explicit QImageCanvas(QWidget& window);

  int outerWidth() const override;
  int outerHeight() const override;
  void setWindowColour(raster::canvas::Colour colour) override;
  void erase() override;
  void setPenColour(raster::canvas::Colour colour) override;
  void setFontColour(raster::canvas::Colour colour) override;
  void moveTo(int x, int y) override;
  void lineTo(int x, int y) override;
  void setPixel(int x, int y, raster::canvas::Colour colour) override;
  void textOut(int x, int y, std::string_view text) override;

  raster::canvas::Colour windowColour() const { return windowColour_; }
  const QImage& image() const { return image_; }
  // Whether anything has been drawn (an erase, a line or a text): until
  // then the image is only the window's colour, not a picture.
  bool drawn() const { return drawn_; }
  // Follows the window's client size; what was drawn stays where it was and
  // new area shows the window colour.
  void fitToWindow();
  // Back to the window's colour alone, as before anything was drawn, and
  // repainted.
  void clear();
  // Schedules a repaint of what was drawn since the last flush.
  void flush();
  // Lets `draw` paint the whole image (fitted to the window) by other means,
  // such as Cairo on its pixels; all of it is then repainted.
  template <typename Draw>
  void paintWhole(Draw draw) {
    fitToWindow();
    draw(image_);
    drawn_ = true;
    markDirty(image_.rect());
  }
  // Paints `region` of the image (the paint event's dirty rectangle).
  void paint(QPainter& painter, const QRect& region) const;

  // Between two message pumps of a run no event reaches the window, so
  // neither its size nor its frame can change: while held, the canvas keeps
  // the outer size and the image's memory at hand instead of asking the
  // window for them three times per graph point. Any drawing but setPixel,
  // and release(), let go of them; the run's host holds the canvas after
  // each pump and releases it before the next.
  void hold();
  void release() { held_ = false; }

 private:
  void markDirty(const QRect& rect);
  // A pixel inside the image: the dirty rectangle kept as bounds, with no
  // QRect arithmetic, since a run sets three pixels every ten simulated
  // seconds.
  void markDirtyPixel(int x, int y) {
    if (dirty_.isEmpty()) {
      dirty_.setCoords(x, y, x, y);
      return;
    }
    if (x < dirty_.left()) dirty_.setLeft(x);
    if (x > dirty_.right()) dirty_.setRight(x);
    if (y < dirty_.top()) dirty_.setTop(y);
    if (y > dirty_.bottom()) dirty_.setBottom(y);
  }
  void plot(int x, int y, QRgb rgb);

  QWidget& window_;
  QImage image_;
  QSize imageSize_;  // image_.size(), without the call
  bool held_ = false;
  QSize heldOuterSize_;
  QRgb* heldPixels_ = nullptr;
  qsizetype heldStride_ = 0;  // pixels per scan line
  bool drawn_ = false;
  raster::canvas::Colour windowColour_ = 0;
  raster::canvas::Colour penColour_ = 0;
  raster::canvas::Colour fontColour_ = 0;
  int penX_ = 0;
  int penY_ = 0;
  QRect dirty_;
};

}  // namespace gui::platform
