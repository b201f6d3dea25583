/*
 * Prepares a run's two pictures and fills a report with its findings. The gauges of the report are
 * first turned into lines for drawing, which both pictures then share. Each picture is a callable
 * that paints only when a renderer invokes it, so it refers to the tracker and series instead of
 * copying them. Filling a report renders both at once, while those objects are still there.
 */
#include "core/report/run_report.h"

#include <algorithm>

namespace report::run_report {

std::vector<report_plot::GaugeLine> gaugeLines(
    const std::vector<html_report::PluginGauge>& gauges) {
  std::vector<report_plot::GaugeLine> lines;
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    const html_report::PluginGauge& g = gauges[i];
    // A name given twice (two versions of one firmware) gets its place in
    // the run's list, as the report's table numbers its rows.
    const bool shared = std::count_if(gauges.begin(), gauges.end(),
                                      [&](const auto& other) { return other.name == g.name; }) > 1;
    // The number is the place in the whole list, not among the namesakes: A, B, A become "A #1",
    // "B", "A #3". The index goes along unchanged, counted from 0. An end of "ok" becomes an empty
    // text, and any other is passed on as it stands.
    lines.push_back({shared ? g.name + " #" + std::to_string(i + 1) : g.name, i, g.tracker,
                     g.end == "ok" ? std::string() : g.end});
  }
  return lines;
}

raster::picture::Drawing accuracyDrawing(const model::accuracy::Tracker& tracker,
                                         const report_plot::RunSeries& series,
                                         const std::string& title, int width, int height,
                                         const report_plot::Style& style,
                                         std::vector<report_plot::GaugeLine> gauges) {
  // The title, style and sizes are copied and the lines moved in, so those arguments may go once
  // this returns; only the tracker and series are held by reference.
  return [&tracker, &series, title, width, height, style,
          gauges = std::move(gauges)](raster::picture::Painter& p) {
    report_plot::drawAccuracy(p, width, height, tracker, "Gauge accuracy: " + title, style, {},
                              &series.trueSocPct, gauges);
  };
}

raster::picture::Drawing timeGraphDrawing(const model::accuracy::Tracker& tracker,
                                          const report_plot::RunSeries& series,
                                          const std::string& title, int width, int height,
                                          const report_plot::Style& style,
                                          std::vector<report_plot::GaugeLine> gauges) {
  // Holds its arguments as the accuracy drawing does: tracker and series by reference, the rest by
  // value.
  return [&tracker, &series, title, width, height, style,
          gauges = std::move(gauges)](raster::picture::Painter& p) {
    report_plot::drawRunGraph(p, width, height, series, tracker, "Time graph: " + title, style,
                              gauges);
  };
}

// Advice and pictures are appended, so a second call on the same report would repeat them, while
// the accuracy line is replaced.
void addFindings(html_report::RunReport& report, const model::accuracy::Tracker& tracker,
                 const report_plot::RunSeries& series, const report_text::Converter& converter,
                 int width, int height, const report_plot::Style& style) {
  // The report keeps a pointer, so the tracker must live as long as the report uses it.
  report.tracker = &tracker;
  report.accuracyLine = report_text::accuracyLine(tracker);
  const std::optional<long double> largestCurrent = series.largestCurrentCA();
  // Taken from the report's gauges as they are now; ones added later would be absent from both
  // pictures.
  const std::vector<report_plot::GaugeLine> gauges = gaugeLines(report.gauges);
  for (const model::accuracy::Warning& w : tracker.warnings())
    report.advice.push_back(report_text::warningAdvice(w, converter, largestCurrent));
  report.pictures.push_back(
      {gauges.empty() ? "The gauge's state of charge against the true cell's, and the error."
                      : "The gauges' state of charge against the true cell's, and their errors.",
       raster::picture::render(
           raster::picture::Format::Svg, width, height,
           accuracyDrawing(tracker, series, report.title, width, height, style, gauges))});
  report.pictures.push_back(
      {"State of charge, current and temperature against time.",
       raster::picture::render(
           raster::picture::Format::Svg, width, height,
           timeGraphDrawing(tracker, series, report.title, width, height, style, gauges))});
}

}  // namespace report::run_report
