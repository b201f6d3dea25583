/*
 * Fits the canvas to the window, has accuracyplot draw the tracker's run at that size and then
 * flushes the canvas; show and resize events take the same path.
 */
#include "gui/accuracy.h"

#include <QShowEvent>

#include "core/accuracyplot.h"
#include "gui/platform.h"

namespace accuracy {

AccuracyWindow::AccuracyWindow() : CanvasWindow(canvas::kBlack) {
  setObjectName("GaugeAccuracy");
  setWindowTitle(QStringLiteral("Gauge accuracy"));
  setFont(platform::formFont());
  platform::setOuterGeometry(this, platform::scaled(QRect(160, 120, 760, 540)));
}

void AccuracyWindow::redraw() {
  // Drawn while no tracker is set, so the window shows an empty run.
  static const Tracker kNoRun;
  canvas().fitToWindow();
  const QImage& image = canvas().image();
  accuracyplot::draw(canvas(), image.width(), image.height(), tracker_ ? *tracker_ : kNoRun,
                     platform::decimalSeparator());
  canvas().flush();
}

void AccuracyWindow::showEvent(QShowEvent* event) {
  CanvasWindow::showEvent(event);
  redraw();
}

void AccuracyWindow::resizeEvent(QResizeEvent* event) {
  CanvasWindow::resizeEvent(event);
  redraw();
}

}  // namespace accuracy
