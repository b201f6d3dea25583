/*
 * Turns one finished run's tracker and series into report content: deferred drawings of the
 * accuracy plot and the time graph, and a step that fills a report with the accuracy line, warning
 * advice and both plots as SVG.
 */
#include "core/run_report.h"

namespace run_report {

picture::Drawing accuracyDrawing(const accuracy::Tracker& tracker,
                                 const report_plot::RunSeries& series, const std::string& title,
                                 int width, int height, const report_plot::Style& style) {
  // The tracker and series are captured by reference, so both must outlive the returned drawing;
  // title, size and style are copied and may be temporaries.
  return [&tracker, &series, title, width, height, style](picture::Painter& p) {
    report_plot::drawAccuracy(p, width, height, tracker, "Gauge accuracy: " + title, style, {},
                              &series.trueSocPct);
  };
}

picture::Drawing timeGraphDrawing(const accuracy::Tracker& tracker,
                                  const report_plot::RunSeries& series, const std::string& title,
                                  int width, int height, const report_plot::Style& style) {
  return [&tracker, &series, title, width, height, style](picture::Painter& p) {
    report_plot::drawRunGraph(p, width, height, series, tracker, "Time graph: " + title, style);
  };
}

// Set report.title before calling, since both plots take their headings from it. A second call on
// the same report replaces the accuracy line but appends the advice and pictures again.
void addFindings(html_report::RunReport& report, const accuracy::Tracker& tracker,
                 const report_plot::RunSeries& series, const report_text::Converter& converter,
                 int width, int height, const report_plot::Style& style) {
  // The report keeps only a pointer, so the tracker must stay alive as long as the report uses it.
  report.tracker = &tracker;
  report.accuracyLine = report_text::accuracyLine(tracker);
  const std::optional<long double> largestCurrent = series.largestCurrentCA();
  for (const accuracy::Warning& w : tracker.warnings())
    report.advice.push_back(report_text::warningAdvice(w, converter, largestCurrent));
  report.pictures.push_back(
      {"The gauge's state of charge against the true cell's, and the error.",
       picture::render(picture::Format::Svg, width, height,
                       accuracyDrawing(tracker, series, report.title, width, height, style))});
  report.pictures.push_back(
      {"State of charge, current and temperature against time.",
       picture::render(picture::Format::Svg, width, height,
                       timeGraphDrawing(tracker, series, report.title, width, height, style))});
}

}  // namespace run_report
