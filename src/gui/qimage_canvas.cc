#include "gui/qimage_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/raster/line_raster.h"
#include "gui/platform.h"

namespace gui::platform {

namespace {

// 0x00BBGGRR to an opaque QRgb, as QColor(r, g, b).rgb() gives it.
QRgb toRgb(raster::canvas::Colour colour) {
  return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
              static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace

QImageCanvas::QImageCanvas(QWidget& window) : window_(window) {}

int QImageCanvas::outerWidth() const {
  return held_ ? heldOuterSize_.width() : window_.frameGeometry().width();
}
int QImageCanvas::outerHeight() const {
  return held_ ? heldOuterSize_.height() : window_.frameGeometry().height();
}

void QImageCanvas::hold() {
  held_ = false;
  fitToWindow();
  heldOuterSize_ = window_.frameGeometry().size();
  // bits() makes the image's memory this canvas's own, so writing through
  // the pointer cannot reach a copy that shares it.
  heldPixels_ = reinterpret_cast<QRgb*>(image_.bits());
  heldStride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  held_ = true;
}

void QImageCanvas::setWindowColour(raster::canvas::Colour colour) {
  windowColour_ = colour & 0xFFFFFF;
}

void QImageCanvas::fitToWindow() {
  release();
  const QSize size = window_.size().expandedTo(QSize(1, 1));
  if (imageSize_ == size) return;
  QImage resized(size, QImage::Format_RGB32);
  resized.fill(toRgb(windowColour_));
  if (!image_.isNull()) {
    QPainter painter(&resized);
    painter.drawImage(0, 0, image_);
  }
  image_ = std::move(resized);
  imageSize_ = image_.size();
  markDirty(image_.rect());
}

void QImageCanvas::erase() {
  release();
  drawn_ = true;
  fitToWindow();
  image_.fill(toRgb(windowColour_));
  markDirty(image_.rect());
}

void QImageCanvas::setPenColour(raster::canvas::Colour colour) {
  penColour_ = colour;
}
void QImageCanvas::setFontColour(raster::canvas::Colour colour) {
  fontColour_ = colour;
}

void QImageCanvas::moveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void QImageCanvas::plot(int x, int y, QRgb rgb) {
  if (x < 0 || y < 0 || x >= imageSize_.width() || y >= imageSize_.height()) return;
  reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = rgb;
}

void QImageCanvas::lineTo(int x, int y) {
  drawn_ = true;
  release();
  fitToWindow();
  // The pen's pixels as the image canvas draws them (line_raster.h); only
  // the rectangle they cover is repainted.
  const int x0 = penX_;
  const int y0 = penY_;
  penX_ = x;
  penY_ = y;
  const QRgb rgb = toRgb(penColour_);
  int left = imageSize_.width(), right = -1;
  int top = imageSize_.height(), bottom = -1;
  raster::canvas::rasterLine(x0, y0, x, y, imageSize_.width(), imageSize_.height(),
                             [&](std::int64_t px, std::int64_t py) {
                               const int ix = static_cast<int>(px), iy = static_cast<int>(py);
                               plot(ix, iy, rgb);
                               left = std::min(left, ix);
                               right = std::max(right, ix);
                               top = std::min(top, iy);
                               bottom = std::max(bottom, iy);
                             });
  if (right < 0) return;
  markDirty(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void QImageCanvas::setPixel(int x, int y, raster::canvas::Colour colour) {
  if (held_) {
    if (x < 0 || y < 0 || x >= imageSize_.width() || y >= imageSize_.height()) return;
    heldPixels_[y * heldStride_ + x] = toRgb(colour);
    markDirtyPixel(x, y);
    return;
  }
  fitToWindow();
  if (x < 0 || y < 0 || x >= imageSize_.width() || y >= imageSize_.height()) return;
  reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = toRgb(colour);
  markDirtyPixel(x, y);
}

void QImageCanvas::textOut(int x, int y, std::string_view text) {
  drawn_ = true;
  release();
  fitToWindow();
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFont font = window_.font();
  const QFontMetrics metrics(font);
  // The advance includes trailing blanks: the whole text cell is opaque.
  const int advance = metrics.horizontalAdvance(string);
  // A label may be placed anywhere an int reaches; a cell that misses the
  // image shows nothing, and one that meets it lies near enough to it for
  // every coordinate of the cell to be an int.
  const std::int64_t right = std::int64_t{x} + advance;
  const std::int64_t bottom = std::int64_t{y} + metrics.height();
  if (right <= 0 || bottom <= 0 || x >= imageSize_.width() || y >= imageSize_.height()) return;
  const QRect cell(x, y, advance, metrics.height());
  QPainter painter(&image_);
  painter.fillRect(cell, toQColor(windowColour_));
  painter.setFont(font);
  painter.setPen(toQColor(fontColour_ & 0xFFFFFF));
  painter.drawText(QPoint(x, y + metrics.ascent()), string);
  markDirty(cell);
}

void QImageCanvas::markDirty(const QRect& rect) {
  dirty_ |= rect.intersected(image_.rect());
}

void QImageCanvas::clear() {
  held_ = false;
  image_.fill(toRgb(windowColour_));
  drawn_ = false;
  markDirty(image_.rect());
  flush();
}

void QImageCanvas::flush() {
  if (dirty_.isEmpty()) return;
  window_.update(dirty_);
  dirty_ = QRect();
}

void QImageCanvas::paint(QPainter& painter, const QRect& region) const {
  const QRect inImage = region.intersected(image_.rect());
  if (!inImage.isEmpty()) painter.drawImage(inImage.topLeft(), image_, inImage);
  // Outside the image (a resize not yet drawn on): the window colour.
  const QRegion rest = QRegion(region).subtracted(QRegion(image_.rect()));
  for (const QRect& rect : rest) painter.fillRect(rect, toQColor(windowColour_));
}

}  // namespace gui::platform
