// The "Gauge accuracy" window: the true and the gauge state of charge over
// the run, the error below them, and the figures and warnings, drawn from a
// tracker that the control window's run fills. It is redrawn at the pace of
// the time graph during a run, once more when the run ends, and whenever it
// is shown or resized, so it keeps its picture after the run.
#pragma once

#include "core/accuracy.h"
#include "gui/canvas_window.h"

namespace accuracy {

class AccuracyWindow final : public platform::CanvasWindow {
 public:
  AccuracyWindow();

  // The tracker to draw from; it stays the caller's.
  void setTracker(const Tracker* tracker) { tracker_ = tracker; }
  // Draws the whole picture anew and schedules its repaint.
  void redraw();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const Tracker* tracker_ = nullptr;
};

}  // namespace accuracy
