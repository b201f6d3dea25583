// A top-level window whose picture is drawn on a canvas rather than laid out
// from controls: the base of the time graph and the plot window. Paint
// events copy the dirty part of the backing image to the screen, so the
// picture survives being covered and uncovered.
#pragma once

#include <QWidget>

#include "gui/qimage_canvas.h"

namespace gui::platform {

class CanvasWindow : public QWidget {
 public:
  explicit CanvasWindow(raster::canvas::Colour colour);

  QImageCanvas& canvas() { return canvas_; }
  const QImage& image() const { return canvas_.image(); }
  // The window's face colour: what erasing fills with, and the background
  // of text drawn on the canvas.
  void setColour(raster::canvas::Colour colour);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImageCanvas canvas_;
};

}  // namespace gui::platform
