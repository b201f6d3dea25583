/*
 * Keeps a window's canvas in step with Qt: colour changes reach both canvas and palette, and
 * resizes refit the canvas before flushing it.
 */
#include "gui/canvas_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include "gui/platform.h"

namespace gui::platform {

CanvasWindow::CanvasWindow(raster::canvas::Colour colour) : QWidget(nullptr), canvas_(*this) {
  // Every pixel comes from the backing image; Qt need not erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setColour(colour);
}

void CanvasWindow::setColour(raster::canvas::Colour colour) {
  canvas_.setWindowColour(colour);
  // Starts from a copy of the current palette, so only the Window role changes.
  QPalette face = palette();
  face.setColor(QPalette::Window, toQColor(colour));
  setPalette(face);
}

void CanvasWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  canvas_.paint(painter, event->rect());
}

void CanvasWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Qt sends this event after the widget has taken its new size.
  canvas_.fitToWindow();
  canvas_.flush();
}

}  // namespace gui::platform
