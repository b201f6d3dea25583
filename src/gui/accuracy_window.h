// The "Gauge accuracy" window: the true and the gauge state of charge over
// the run, the error below them, and the figures and warnings, drawn from a
// tracker that the control window's run fills. It is redrawn at the pace of
// the time graph during a run, once more when the run ends, and whenever it
// is shown or resized, so it keeps its picture after the run.
//
// The picture is the report's accuracy picture in the window's colours.
// The wheel zooms the time axis about the pointer, a drag pans it, a double
// click shows the whole run again; the pointer over the plots reads out the
// time, both states of charge and the error at the nearest block end.
//
// A run with gauge plugins adds a table under the picture: one row per
// plugin with its name and version, how it ended (ok, or the message of its
// crash, hang or invalid estimate) and its accuracy figures, the same
// figures as the built-in gauge's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/accuracy.h"
#include "core/report/report_plot.h"
#include "gui/canvas_window.h"
#include "gui/run_gauges.h"

class QTableWidget;

namespace gui::accuracy_window {

using model::accuracy::Tracker;

class AccuracyWindow final : public platform::CanvasWindow {
 public:
  AccuracyWindow();

  // The tracker to draw from; it stays the caller's.
  void setTracker(const Tracker* tracker) { tracker_ = tracker; }
  // The true cell every second, drawn instead of at the block ends; it
  // stays the caller's.
  void setTrueCell(const model::time_series::ThinnedSeries* trueCell) { trueCell_ = trueCell; }
  // The plugin gauges that ride the run, each drawn in its own look beside
  // the built-in gauge; their trackers stay the caller's. None by default.
  void setGauges(std::vector<report::report_plot::GaugeLine> gauges) {
    gauges_ = std::move(gauges);
  }
  // The plugin gauges of the latest run (or of the one under way); none, or
  // a run without plugins, hides their table.
  void setPluginGauges(std::shared_ptr<const run_gauges::RunGauges> gauges);
  const run_gauges::RunGauges* pluginGauges() const { return pluginGauges_.get(); }
  // The table of the plugin gauges' figures, under the picture.
  QTableWidget* pluginFigures = nullptr;

  // Draws the whole picture anew and schedules its repaint.
  void redraw();

  // The part of the run's time shown, in simulated seconds.
  report::report_plot::TimeWindow shownTime() const;
  // What the pointer reads out; empty when it is off the plots.
  const std::string& readout() const { return readout_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const Tracker& tracker() const;
  // The picture's height: the window's, less the plugins' table.
  int pictureHeight() const;
  void placePluginFigures();
  void showPluginFigures();
  // The time at a pixel column, and whether the column lies on the plots.
  long double timeAt(double x) const;
  void readOutAt(QPointF position);

  const Tracker* tracker_ = nullptr;
  const model::time_series::ThinnedSeries* trueCell_ = nullptr;
  std::vector<report::report_plot::GaugeLine> gauges_;
  std::shared_ptr<const run_gauges::RunGauges> pluginGauges_;
  std::optional<report::report_plot::TimeWindow> zoom_;  // none: the whole run
  std::optional<double> dragFromX_;
  std::optional<long double> cursorS_;
  std::string readout_;
};

}  // namespace gui::accuracy_window
