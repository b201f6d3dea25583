// A run's pictures and findings as the command-line tool and the desktop
// both hand them on: the accuracy picture and the time graph with axes,
// drawn from what the run's host kept (the true cell every second), and a
// report's accuracy line, each warning's advice and its pictures as SVG.
// One place, so that a report saved from the desktop says what the tool's
// says.
#pragma once

#include <string>
#include <vector>

#include "core/model/accuracy.h"
#include "core/raster/cairo_canvas.h"
#include "core/report/html_report.h"
#include "core/report/report_plot.h"
#include "core/report/report_text.h"

namespace report::run_report {

// The plugin gauges as the pictures draw them: each in the look of its
// place in the list, one that did not end "ok" marked where it stopped.
// Their trackers stay the caller's.
std::vector<report_plot::GaugeLine> gaugeLines(const std::vector<html_report::PluginGauge>& gauges);

// The accuracy picture, titled "Gauge accuracy: " and `title`, with the
// plugin gauges' lines where given. The trackers and the series stay the
// caller's and must outlive the drawing.
raster::picture::Drawing accuracyDrawing(const model::accuracy::Tracker& tracker,
                                         const report_plot::RunSeries& series,
                                         const std::string& title, int width, int height,
                                         const report_plot::Style& style,
                                         std::vector<report_plot::GaugeLine> gauges = {});
// The time graph with axes, titled "Time graph: " and `title`.
raster::picture::Drawing timeGraphDrawing(const model::accuracy::Tracker& tracker,
                                          const report_plot::RunSeries& series,
                                          const std::string& title, int width, int height,
                                          const report_plot::Style& style,
                                          std::vector<report_plot::GaugeLine> gauges = {});

// Fills the report's accuracy line, the advice for each of the tracker's
// warnings (the clipping advice with the largest current the series kept)
// and its two pictures as SVG, from the report's title; the pictures draw
// the report's plugin gauges, so fill those first.
void addFindings(html_report::RunReport& report, const model::accuracy::Tracker& tracker,
                 const report_plot::RunSeries& series, const report_text::Converter& converter,
                 int width, int height, const report_plot::Style& style);

}  // namespace report::run_report
