#include "gui/qimage_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gui/platform.h"

namespace platform {

namespace {

// 0x00BBGGRR to an opaque QRgb, as QColor(r, g, b).rgb() gives it.
QRgb toRgb(canvas::Colour colour) {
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

void QImageCanvas::setWindowColour(canvas::Colour colour) {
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
  fitToWindow();
  image_.fill(toRgb(windowColour_));
  markDirty(image_.rect());
}

void QImageCanvas::setPenColour(canvas::Colour colour) {
  penColour_ = colour;
}
void QImageCanvas::setFontColour(canvas::Colour colour) {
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
  release();
  fitToWindow();
  // Bresenham from the pen position, leaving out the end point as a GDI pen
  // does, so that joined lines do not set their shared corner twice. The
  // plots can compute any int coordinate, so the line is formed in 64 bits
  // and only its steps inside the image are visited: the pixel of step i
  // along the major axis lies round(i·minor/major) off it on the minor
  // axis, with halves away from the start, which is where the incremental
  // form of the algorithm puts it.
  const std::int64_t x0 = penX_;
  const std::int64_t y0 = penY_;
  penX_ = x;
  penY_ = y;
  const std::int64_t spanX = x >= x0 ? x - x0 : x0 - x;
  const std::int64_t spanY = y >= y0 ? y - y0 : y0 - y;
  const std::int64_t signX = x0 < x ? 1 : -1;
  const std::int64_t signY = y0 < y ? 1 : -1;
  const bool xMajor = spanX >= spanY;
  const std::int64_t steps = xMajor ? spanX : spanY;
  if (steps == 0) return;
  const std::int64_t minorSpan = xMajor ? spanY : spanX;
  const std::int64_t major0 = xMajor ? x0 : y0;
  const std::int64_t minor0 = xMajor ? y0 : x0;
  const std::int64_t majorSign = xMajor ? signX : signY;
  const std::int64_t minorSign = xMajor ? signY : signX;
  const std::int64_t majorSize = xMajor ? imageSize_.width() : imageSize_.height();
  const std::int64_t minorSize = xMajor ? imageSize_.height() : imageSize_.width();
  // Steps i with 0 <= major0 + majorSign·i < majorSize.
  std::int64_t first = 0;
  std::int64_t last = steps;  // exclusive
  if (majorSign > 0) {
    first = std::max(first, -major0);
    last = std::min(last, majorSize - major0);
  } else {
    first = std::max(first, major0 - majorSize + 1);
    last = std::min(last, major0 + 1);
  }
  const QRgb rgb = toRgb(penColour_);
  std::int64_t dirtyMinor0 = minorSize, dirtyMinor1 = -1;
  std::int64_t dirtyMajor0 = majorSize, dirtyMajor1 = -1;
  for (std::int64_t i = first; i < last; ++i) {
    // Both factors may reach 2^33: 128 bits.
    const auto offset = static_cast<std::int64_t>(
        (static_cast<__int128>(2 * minorSpan) * i + steps) / (static_cast<__int128>(2) * steps));
    const std::int64_t minor = minor0 + minorSign * offset;
    if (minor < 0 || minor >= minorSize) continue;
    const std::int64_t major = major0 + majorSign * i;
    if (xMajor)
      plot(static_cast<int>(major), static_cast<int>(minor), rgb);
    else
      plot(static_cast<int>(minor), static_cast<int>(major), rgb);
    dirtyMinor0 = std::min(dirtyMinor0, minor);
    dirtyMinor1 = std::max(dirtyMinor1, minor);
    dirtyMajor0 = std::min(dirtyMajor0, major);
    dirtyMajor1 = std::max(dirtyMajor1, major);
  }
  if (dirtyMajor1 < 0) return;
  const QPoint from(static_cast<int>(xMajor ? dirtyMajor0 : dirtyMinor0),
                    static_cast<int>(xMajor ? dirtyMinor0 : dirtyMajor0));
  const QPoint to(static_cast<int>(xMajor ? dirtyMajor1 : dirtyMinor1),
                  static_cast<int>(xMajor ? dirtyMinor1 : dirtyMajor1));
  markDirty(QRect(from, to));
}

void QImageCanvas::setPixel(int x, int y, canvas::Colour colour) {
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

}  // namespace platform
