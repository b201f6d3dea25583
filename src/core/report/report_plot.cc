/*
 * Draws the accuracy, run, study and self-discharge fit pictures on a Painter and words the
 * captions, titles and times that go with them. A drawing first works out its bands from the
 * picture's size, the legend and the data, then paints background, axes and legend, and then the
 * lines. Values reach pixels through Panel for the vertical and TimeScale for the horizontal
 * direction, with roundTicks choosing the axis steps. Measured lines over time pass through
 * linePoints, which cuts them to the visible range and thins them per pixel column. RunSeries
 * gathers the points of a run for the later drawing.
 */
#include "core/report/report_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/fit/fit_diagnostics.h"
#include "core/numeric/numeric.h"
#include "core/report/report_text.h"
#include "core/text/numtext.h"

namespace report::report_plot {

namespace {

using raster::picture::Anchor;
using raster::picture::Font;
using raster::picture::Painter;
using raster::picture::Point;
using raster::picture::Rgb;

constexpr Font kTitleFont{15, true};
constexpr Font kCaptionFont{12, false};
constexpr Font kTickFont{11, false};
constexpr Font kTextFont{12, false};
constexpr double kLineWidth = 1.5;

// A band of the picture for one quantity: the value range mapped onto rows.
struct Panel {
  double top;
  double bottom;
  double low;
  double high;
  // Pixel rows grow downwards, so low lands on bottom and high on top. With top 100, bottom 300
  // and the range 0 to 100, the value 25 gives 300 - 0.25 * 200 = 250. The range must not be
  // empty, since its width is the divisor.
  double y(double v) const { return bottom - (v - low) / (high - low) * (bottom - top); }
};

struct TimeScale {
  double left;
  double right;
  long double fromS;
  long double toS;
  double x(long double t) const {
    // The fraction is formed in long double and narrowed only afterwards, so that a short window
    // late in a long run keeps its resolution. toS must lie after fromS.
    return left + static_cast<double>((t - fromS) / (toS - fromS)) * (right - left);
  }
};

std::string capitalised(std::string_view text) {
  std::string out(text);
  // Changes a plain ASCII letter only; a digit, a capital or the first byte of a longer UTF-8
  // character stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// The range of an accuracy or graph picture's time axis.
TimeScale timeScale(double left, double right, long double lastS,
                    std::optional<TimeWindow> window) {
  // An empty or reversed window is ignored in favour of the whole run. That run counts as at least
  // one second long, so a run without samples still gives x a divisor above zero.
  if (window && window->toS > window->fromS) return {left, right, window->fromS, window->toS};
  return {left, right, 0, std::max(lastS, 1.0L)};
}

// The value axis of a panel: grid lines, tick labels and the caption turned
// upright at the left edge.
void drawValueAxis(Painter& p, const TimeScale& time, const Panel& panel, std::string_view caption,
                   const Style& style, int most) {
  double step = 1;
  // roundTicks also hands back the step it chose, which tickText needs to give all labels of the
  // axis the same number of decimals.
  for (const double v : roundTicks(panel.low, panel.high, most, &step)) {
    const double y = panel.y(v);
    p.polyline({{time.left, y}, {time.right, y}}, style.grid, 1);
    p.text(time.left - 5, y + 4, tickText(v, step), kTickFont, style.text, Anchor::End);
  }
  p.strokeRect(time.left, panel.top, time.right - time.left, panel.bottom - panel.top, style.frame,
               1);
  // A caption longer than its panel is high takes its short form, so that
  // two panels' captions never run into each other.
  std::string text(caption);
  // (The gap above a panel and the time axis's labels below it give a
  // little more room than the panel's own height.)
  const double room = panel.bottom - panel.top + 58;
  for (const auto& [longForm, shortForm] :
       {std::pair<std::string_view, std::string_view>{"percentage points", "points"},
        {"state of charge", "SOC"}}) {
    // The short forms are tried in turn and only while the text is too long. On a low panel "error
    // [percentage points]" thus becomes "error [points]".
    if (raster::picture::textWidth(text, kCaptionFont) <= room) break;
    if (const std::size_t at = text.find(longForm); at != std::string::npos)
      text.replace(at, longForm.size(), shortForm);
  }
  p.text(16, (panel.top + panel.bottom) / 2, text, kCaptionFont, style.text, Anchor::Middle, true);
}

// The time axis under `panel`, with vertical grid lines through every panel
// from `top`; returns the caption's baseline.
double drawTimeAxis(Painter& p, const TimeScale& time, double top, const Panel& panel,
                    const Style& style) {
  // The unit follows the length of the visible range, not the time since the start: a window of
  // three hours on the tenth day is labelled in hours, with numbers above 200.
  const TimeUnit unit = timeUnitFor(time.toS - time.fromS);
  const double from = static_cast<double>(time.fromS / unit.seconds);
  const double to = static_cast<double>(time.toS / unit.seconds);
  double step = 1;
  // Allows about one label per 80 pixels, so that neighbouring labels stay apart, but asks for two
  // intervals even on a narrow picture.
  const int most = std::max(2, static_cast<int>((time.right - time.left) / 80));
  for (const double v : roundTicks(from, to, most, &step)) {
    // The ticks were chosen in the axis unit and go back to seconds here, because the scale works
    // in seconds.
    const double x = time.x(static_cast<long double>(v) * unit.seconds);
    p.polyline({{x, top}, {x, panel.bottom}}, style.grid, 1);
    p.polyline({{x, panel.bottom}, {x, panel.bottom + 4}}, style.frame, 1);
    p.text(x, panel.bottom + 16, tickText(v, step), kTickFont, style.text, Anchor::Middle);
  }
  const double baseline = panel.bottom + 33;
  p.text((time.left + time.right) / 2, baseline, "time [" + std::string(unit.symbol) + "]",
         kCaptionFont, style.text, Anchor::Middle);
  return baseline;
}

// A legend entry per (label, colour) in one row from `x`.
void drawLegend(Painter& p, double x, double y,
                const std::vector<std::pair<std::string, Rgb>>& entries, const Style& style) {
  // y is the text's baseline, and the colour sample sits 4 pixels above it, near the middle of the
  // letters. Each entry moves x on by the sample, the measured label and a gap of 18.
  for (const auto& [label, colour] : entries) {
    p.polyline({{x, y - 4}, {x + 22, y - 4}}, colour, 2.5);
    p.text(x + 27, y, label, kTextFont, style.text);
    x += 27 + raster::picture::textWidth(label, kTextFont) + 18;
  }
}

// The built-in legend's row; the other gauges' entries take rows below it.
constexpr double kLegendY = 44;
constexpr double kLegendRow = 18;

// A gauge's legend entry and where it goes.
struct GaugeEntry {
  double x, y;
  std::string label;
  std::size_t colourIndex;
};

// The other gauges' legend entries in rows from `left` under the built-in
// legend's row, a row broken before an entry that would pass `right`.
std::vector<GaugeEntry> gaugeLegend(std::span<const GaugeLine> gauges, double left, double right) {
  std::vector<GaugeEntry> entries;
  double x = left, y = kLegendY + kLegendRow;
  for (const GaugeLine& g : gauges) {
    std::string label = g.name;
    if (!g.endedEarly.empty()) label += " (" + g.endedEarly + ")";
    const double width = 27 + raster::picture::textWidth(label, kTextFont);
    // The test x > left lets an entry wider than the whole row stand at the start of a row instead
    // of leaving an empty one above it. With left 78, right 776 and entries 300 wide, two start at
    // 78 and 396; the third would end at 1014 and so starts the next row.
    if (x > left && x + width > right) {
      x = left;
      y += kLegendRow;
    }
    entries.push_back({x, y, std::move(label), g.colourIndex});
    x += width + 18;
  }
  return entries;
}

// How far the other gauges' legend rows push the plots down.
double gaugeLegendHeight(std::span<const GaugeLine> gauges, double left, double right) {
  const std::vector<GaugeEntry> entries = gaugeLegend(gauges, left, right);
  // The last entry stands in the lowest row, so its distance from the built-in row is the height
  // needed: 18 for one row, 36 for two, nothing without other gauges.
  return entries.empty() ? 0 : entries.back().y - kLegendY;
}

void drawGaugeLegend(Painter& p, const std::vector<GaugeEntry>& entries, const Style& style) {
  for (const GaugeEntry& e : entries) {
    const LineLook look = gaugeLook(style, e.colourIndex);
    p.polyline({{e.x, e.y - 4}, {e.x + 22, e.y - 4}}, look.colour, 2.5, look.dashed);
    p.text(e.x + 27, e.y, e.label, kTextFont, style.text);
  }
}

// A quantity over time as pixels: only the points inside the time range and
// one on each side, so that a zoomed picture joins its edges.
template <typename Sample, typename Time, typename Value>
std::vector<Point> linePoints(const std::vector<Sample>& samples, const TimeScale& time,
                              const Panel& panel, Time timeOf, Value valueOf, bool steps) {
  std::vector<Point> line;
  // A binary search for the first sample at or after the left edge, which relies on the samples
  // being in time order.
  const auto first = std::lower_bound(
      samples.begin(), samples.end(), time.fromS,
      [&](const Sample& s, long double t) { return static_cast<long double>(timeOf(s)) < t; });
  // Steps back one sample, so that the line enters from the left edge rather than starting at the
  // first sample inside.
  auto begin = first == samples.begin() ? first : first - 1;
  double previous = 0;
  bool have = false;
  for (auto it = begin; it != samples.end(); ++it) {
    const long double t = timeOf(*it);
    // A value outside the panel's range is drawn on the panel's edge, so that it cannot run into
    // the panel above or below.
    const double y = panel.y(std::clamp(static_cast<double>(valueOf(*it)), panel.low, panel.high));
    const double x = time.x(t);
    // A step holds the last reported value until the next report.
    if (steps && have) line.push_back({x, previous});
    // For a step line the point before this one, at the new x and the old y, makes the horizontal
    // stretch; this one then makes the vertical jump.
    line.push_back({x, y});
    previous = y;
    have = true;
    // Tested after the point is added, so that the first sample past the right edge is still there
    // to lead the line out of the picture. The caller's clip cuts off the rest.
    if (t > time.toS) break;
  }
  return thinned(line);
}

// Low and high of a value over samples, widened when flat and rounded out
// to the ticks.
template <typename Sample, typename Value>
std::pair<double, double> valueRange(const std::vector<Sample>& samples, Value valueOf) {
  // Starting from the infinities turned round, low stays above high when no value is finite, and
  // the test after the loop then returns 0 to 1.
  double low = INFINITY, high = -INFINITY;
  for (const Sample& s : samples) {
    const double v = valueOf(s);
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(low <= high)) return {0, 1};
  // A flat line would give a range of no width. A constant 25 is widened by a tenth each way to
  // 22.5 and 27.5, which the step of 2 rounds out to 22 and 28; a constant 0 is widened by 1
  // instead, as a tenth of it would be nothing.
  if (high - low < 1e-9 * std::max(1.0, std::fabs(high))) {
    const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
    low -= pad;
    high += pad;
  }
  double step = 1;
  // Called for the step alone; the ticks themselves are chosen again when the axis is drawn.
  roundTicks(low, high, 4, &step);
  return {std::floor(low / step) * step, std::ceil(high / step) * step};
}

// These small readers are handed to linePoints and valueRange as arguments, so that the same
// templates serve accuracy samples and series points.
double socOf(const model::accuracy::Sample& s) {
  return s.trueSocPct;
}
double gaugeOf(const model::accuracy::Sample& s) {
  return s.gaugeSocPct;
}
double errorOf(const model::accuracy::Sample& s) {
  return s.errorPct;
}
double timeOf(const model::accuracy::Sample& s) {
  return s.timeS;
}

double pointTime(const model::time_series::Point& p) {
  return p.timeS;
}
double pointValue(const model::time_series::Point& p) {
  return p.value;
}

double titleRows(Painter& p, std::string_view title, int width, const Style& style) {
  p.fillRect(0, 0, width, 0, style.background);
  p.text(12, 22, title, kTitleFont, style.text);
  return 22;
}

// The left margin holds the upright caption at x 16 and the tick labels, which end 5 pixels before
// the plot.
constexpr double kLeft = 78;
constexpr double kRight = 24;

// The accuracy picture's bands, for drawing and for reading back.
struct AccuracyBands {
  TimeScale time;
  Panel soc;
  Panel error;
  double textTop;
  std::vector<std::string> lines;
};

// Lines broken at spaces so that each fits `width` pixels; a continued line
// is indented.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, double width) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    while (raster::picture::textWidth(line, kTextFont) > width) {
      // Moves left from space to space until the text before the space fits, which gives the
      // longest piece that does. The space at the cut is dropped.
      std::size_t cut = line.size();
      do {
        cut = cut == 0 ? std::string::npos : line.rfind(' ', cut - 1);
      } while (cut != std::string::npos && cut > 0 &&
               raster::picture::textWidth(line.substr(0, cut), kTextFont) > width);
      if (cut == std::string::npos || cut == 0) break;
      out.push_back(line.substr(0, cut));
      line = "    " + line.substr(cut + 1);
    }
    out.push_back(line);
  }
  return out;
}

AccuracyBands accuracyBands(int width, int height, const model::accuracy::Tracker& tracker,
                            std::optional<TimeWindow> window, std::span<const GaugeLine> gauges) {
  // The layout is settled from the bottom up: the text lines take their height first, then the
  // axis labels, and the two panels share what is left. More gauges therefore mean lower panels,
  // through both their summary lines and their legend rows.
  const std::vector<model::accuracy::Sample>& samples = tracker.samples();
  std::vector<std::string> summary = model::accuracy::summaryLines(tracker, ".");
  // Each other gauge's figures in a line, after the built-in gauge's.
  for (const GaugeLine& g : gauges)
    if (g.tracker) {
      std::string line = report_text::accuracyLine(*g.tracker);
      const std::string_view prefix = "gauge error: ";
      // The gauge's own name takes the place of the general opening words, which would otherwise
      // stand after it in the line.
      if (line.starts_with(prefix)) line.erase(0, prefix.size());
      summary.push_back(g.name + ": " + line);
    }
  std::vector<std::string> lines = wrapped(summary, width - 24.0);
  // Each line takes 18 pixels. At height 600 with five lines textTop is 504 and the plots end at
  // 456, which leaves 48 for the tick labels and the time caption. Without other gauges they start
  // at 58, and the upper panel ends near 289.
  const double textTop = height - 18.0 * static_cast<double>(lines.size()) - 6;
  const double top = 58 + gaugeLegendHeight(gauges, kLeft, width - kRight);
  const double bottom = textTop - 48;
  const double socBottom = top + (bottom - top) * 0.58;
  // Looks at the errors of all gauges, as they share one panel and a larger error of another gauge
  // would be flattened at its edge.
  double largest = 0;
  for (const model::accuracy::Sample& s : samples)
    largest = std::max(largest, std::fabs(double{s.errorPct}));
  for (const GaugeLine& g : gauges)
    if (g.tracker)
      for (const model::accuracy::Sample& s : g.tracker->samples())
        largest = std::max(largest, std::fabs(double{s.errorPct}));
  double step = 1;
  roundTicks(0, std::max(largest, 0.01), 3, &step);
  // The range reaches equally far both ways, so that zero stays in the middle. A largest error of
  // 3.4 gives the step 2 and the range -4 to 4; the floor of 0.01 keeps the panel usable when
  // there is no error.
  const double range = std::ceil(std::max(largest, 0.01) / step) * step;
  const long double lastS = samples.empty() ? 0 : samples.back().timeS;
  return {timeScale(kLeft, width - kRight, lastS, window),
          {top, socBottom, 0, 100},
          {socBottom + 18, bottom, -range, range},
          textTop,
          std::move(lines)};
}

// Another gauge's state of charge as the steps it reports, and its error
// where `error` is given; a gauge that ended early is crossed out at its
// last block end.
void drawOtherGauge(Painter& p, const GaugeLine& g, const TimeScale& time, const Panel& soc,
                    const Panel* error, const Style& style) {
  if (!g.tracker || g.tracker->samples().empty()) return;
  const std::vector<model::accuracy::Sample>& samples = g.tracker->samples();
  const LineLook look = gaugeLook(style, g.colourIndex);
  p.polyline(linePoints(samples, time, soc, timeOf, gaugeOf, true), look.colour, kLineWidth,
             look.dashed);
  // The run graph passes no error panel, as it has none, and gets the state of charge alone.
  if (error)
    p.polyline(linePoints(samples, time, *error, timeOf, errorOf, false), look.colour, kLineWidth,
               look.dashed);
  if (g.endedEarly.empty()) return;
  const model::accuracy::Sample& last = samples.back();
  const double x = time.x(last.timeS);
  // Both crosses share the time of the last sample. Their heights are clamped like the lines, so
  // that the mark sits on the end of the line even at a panel's edge.
  const auto cross = [&](double y) {
    p.polyline({{x - 5, y - 5}, {x + 5, y + 5}}, look.colour, 2);
    p.polyline({{x - 5, y + 5}, {x + 5, y - 5}}, look.colour, 2);
  };
  cross(soc.y(std::clamp(static_cast<double>(last.gaugeSocPct), soc.low, soc.high)));
  if (error)
    cross(error->y(std::clamp(static_cast<double>(last.errorPct), error->low, error->high)));
}

}  // namespace

// The colours are matched to Style's fields by position, here and in darkStyle, so a change in the
// order of those fields has to be made in both.
Style paperStyle() {
  // Bluish green, reddish purple, sky blue and black: orange and vermilion
  // would pass for the built-in gauge, blue for the true cell, yellow fades
  // on paper.
  return {raster::picture::rgb(0xFFFFFF),
          raster::picture::rgb(0x202020),
          raster::picture::rgb(0xE3E3E3),
          raster::picture::rgb(0x606060),
          raster::picture::rgb(0x1F77B4),
          raster::picture::rgb(0xE8590C),
          raster::picture::rgb(0xC2185B),
          raster::picture::rgb(0x2CA02C),
          raster::picture::rgb(0x9467BD),
          {raster::picture::rgb(0x009E73), raster::picture::rgb(0xCC79A7),
           raster::picture::rgb(0x56B4E9), raster::picture::rgb(0x000000)}};
}

Style darkStyle() {
  // Orange, bluish green, vermilion and white on black: sky blue and
  // reddish purple would pass for the cyan gauge and the magenta error.
  return {raster::picture::rgb(0x000000),
          raster::picture::rgb(0xFFFFFF),
          raster::picture::rgb(0x404040),
          raster::picture::rgb(0xA0A0A0),
          raster::picture::rgb(0xFFFF00),
          raster::picture::rgb(0x00FFFF),
          raster::picture::rgb(0xFF00FF),
          raster::picture::rgb(0x00FF00),
          raster::picture::rgb(0xFF8040),
          {raster::picture::rgb(0xE69F00), raster::picture::rgb(0x009E73),
           raster::picture::rgb(0xD55E00), raster::picture::rgb(0xFFFFFF)}};
}

LineLook gaugeLook(const Style& style, std::size_t colourIndex) {
  // The colours are gone through once solid and once dashed, then again from the start. With four
  // colours, index 5 is the second colour dashed and index 8 the first one solid again.
  return {style.gauges[colourIndex % kGaugeColours], (colourIndex / kGaugeColours) % 2 == 1};
}

// A unit is taken up from two of it onwards, so that an axis is never labelled with just a
// fraction of its unit's first step: 5400 s stay in minutes, as 90, while 7200 s become 2 h.
TimeUnit timeUnitFor(long double spanS) {
  if (spanS >= 2 * 86400.0L) return {"d", 86400};
  if (spanS >= 2 * 3600.0L) return {"h", 3600};
  if (spanS >= 2 * 60.0L) return {"min", 60};
  return {"s", 1};
}

std::vector<double> roundTicks(double low, double high, int most, double* stepOut) {
  // A range that is empty, reversed or not finite gives its low end as the only tick and a step of
  // 1, so the caller can still divide by the step.
  if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) {
    if (stepOut) *stepOut = 1;
    return {low};
  }
  // raw is the smallest step that keeps to `most` intervals, and the next of 1, 2 or 5 times a
  // power of ten is taken. For 0 to 100 with at most 4, raw is 25 and power 10, so the step is 50
  // and the ticks are 0, 50 and 100.
  const double raw = (high - low) / std::max(1, most);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Stands when even 5 times the power is too small: a raw step of 60 leads to 100.
  double step = 10 * power;
  for (const double m : {1.0, 2.0, 5.0})
    if (m * power >= raw * (1 - 1e-9)) {
      step = m * power;
      break;
    }
  if (stepOut) *stepOut = step;
  std::vector<double> ticks;
  // Each tick is a whole multiple of the step rather than a running sum, so rounding errors do not
  // add up. The small tolerances keep a tick that lies on either end of the range, and a k of
  // minus zero becomes a plain 0 to avoid the label "-0".
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1)
    ticks.push_back(std::fabs(k) < 0.5 ? 0.0 : k * step);
  return ticks;
}

std::string tickText(double value, double step) {
  int decimals = 0;
  // Counts how often the step must be multiplied by ten to become whole: 20 needs no decimals, 0.5
  // one and 0.02 two, with six as the limit. The comparison allows for steps such as 0.02 that
  // have no exact binary form.
  for (double scaled = step; decimals < 6; scaled *= 10, ++decimals)
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
  return model::accuracy::fixedText(value, decimals, ".");
}

std::string settingCaption(model::settings::Key key) {
  const model::settings::Setting& s = model::settings::row(key);
  std::string caption = capitalised(s.meaning);
  if (!s.unit.empty()) caption += " [" + std::string(s.unit) + "]";
  return caption;
}

// Tries the figures first, then the settings, and otherwise returns the column's name itself, so a
// column unknown to both still gets a heading.
std::string columnCaption(std::string_view column) {
  // The figures' own words, with the unit a reader of an error expects.
  static const std::map<std::string_view, std::string_view> kFigureCaptions{
      {"max_abs_error_pct", "largest gauge error [percentage points]"},
      {"max_error_pct", "signed largest gauge error [percentage points]"},
      {"max_error_time_s", "time of the largest gauge error [s]"},
      {"rms_error_pct", "rms gauge error [percentage points]"},
      {"mean_error_pct", "mean gauge error [percentage points]"},
      {"final_error_pct", "gauge error at the end [percentage points]"},
      {"true_empty_time_s", "time the true cell is empty [s]"},
      {"gauge_empty_time_s", "time the gauge reads empty [s]"},
  };
  if (const auto it = kFigureCaptions.find(column); it != kFigureCaptions.end())
    return std::string(it->second);
  if (const std::optional<model::settings::Key> key = model::settings::find(column))
    return settingCaption(*key);
  return std::string(column);
}

GraphSample graphSampleOf(const model::engine::State& s) {
  // Subtracts in the same order as the trace's stored charge, trickle charge before
  // self-discharge.
  const long double stored =
      ((s.fullCharge - s.dischargedCharge) - s.trickleCharge) - s.selfDischarge;
  return {static_cast<double>(s.simTime), static_cast<float>(stored / s.fullCharge * 100),
          static_cast<float>(s.current), static_cast<float>(s.temperature)};
}

// Keeps at most four points for each pixel column: the first and last, so that the line joins its
// neighbours, and the lowest and highest, so that a short peak is not lost. The drawing cost then
// depends on the picture's width rather than on the length of the run.
std::vector<Point> thinned(const std::vector<Point>& line) {
  std::vector<Point> out;
  out.reserve(std::min<std::size_t>(line.size(), 8192));
  std::size_t i = 0;
  while (i < line.size()) {
    const double column = std::floor(line[i].x);
    // Takes a whole run of points in one column. If the first is 0, the highest 3, the lowest 6
    // and the last 9, those four are kept; for a lone point all four indices are equal and it is
    // kept once.
    std::size_t lowest = i, highest = i, last = i;
    std::size_t j = i;
    for (; j < line.size() && std::floor(line[j].x) == column; ++j) {
      if (line[j].y < line[lowest].y) lowest = j;
      if (line[j].y > line[highest].y) highest = j;
      last = j;
    }
    // The four in the order they came, each once.
    std::size_t keep[] = {i, lowest, highest, last};
    std::sort(std::begin(keep), std::end(keep));
    for (std::size_t k = 0; k < 4; ++k)
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(line[keep[k]]);
    i = j;
  }
  return out;
}

// Reads the same bands that drawAccuracy draws with, so a position in the picture can be turned
// back into a time. That holds only if size, tracker, window and gauges are the ones given for the
// drawing.
AccuracyLayout accuracyLayout(int width, int height, const model::accuracy::Tracker& tracker,
                              std::optional<TimeWindow> window, std::span<const GaugeLine> gauges) {
  const AccuracyBands b = accuracyBands(width, height, tracker, window, gauges);
  return {b.time.left, b.time.right, b.soc.top, b.error.bottom, b.time.fromS, b.time.toS};
}

void drawAccuracy(Painter& p, int width, int height, const model::accuracy::Tracker& tracker,
                  std::string_view title, const Style& style, std::optional<TimeWindow> window,
                  const model::time_series::ThinnedSeries* trueCell,
                  std::span<const GaugeLine> gauges) {
  p.fillRect(0, 0, width, height, style.background);
  titleRows(p, title, width, style);
  const AccuracyBands b = accuracyBands(width, height, tracker, window, gauges);
  // Legend rows and summary lines take their height first, so the panels can end up tiny or upside
  // down. A message replaces the plot before any scale is used.
  if (b.error.bottom - b.soc.top < 80 || b.time.right - b.time.left < 80) {
    p.text(12, 44, "The window is too small for the picture.", kTextFont, style.text);
    return;
  }
  drawLegend(p, kLeft, 44,
             {{"true cell", style.trueCell},
              {"gauge", style.gauge},
              {"error = gauge − true", style.error}},
             style);
  // The left and right limits must be those accuracyBands used for the legend's height, or the
  // rows would break elsewhere and run into the plot.
  drawGaugeLegend(p, gaugeLegend(gauges, kLeft, width - kRight), style);
  drawValueAxis(p, b.time, b.soc, "state of charge [%]", style, 4);
  drawValueAxis(p, b.time, b.error, "error [percentage points]", style, 4);
  drawTimeAxis(p, b.time, b.soc.top, b.error, style);

  const std::vector<model::accuracy::Sample>& samples = tracker.samples();
  // The lines reach one sample past each side of the time range, and the clip cuts them at the
  // frame.
  p.pushClip(b.time.left, b.soc.top, b.time.right - b.time.left, b.error.bottom - b.soc.top);
  // The zero line of the error panel, drawn first so that the data lies over it.
  p.polyline({{b.time.left, b.error.y(0)}, {b.time.right, b.error.y(0)}}, style.frame, 1);
  // The other gauges under the built-in lines, which keep their look.
  for (const GaugeLine& g : gauges) drawOtherGauge(p, g, b.time, b.soc, &b.error, style);
  // The separate series is preferred where it has points. The tracker's samples take its place
  // when the caller gives none or an empty one.
  if (trueCell && !trueCell->empty())
    p.polyline(linePoints(trueCell->points(), b.time, b.soc, pointTime, pointValue, false),
               style.trueCell, kLineWidth);
  else
    p.polyline(linePoints(samples, b.time, b.soc, timeOf, socOf, false), style.trueCell,
               kLineWidth);
  // The gauge is drawn in steps because it holds its last report until the next one, while the
  // error beneath joins its samples directly.
  p.polyline(linePoints(samples, b.time, b.soc, timeOf, gaugeOf, true), style.gauge, kLineWidth);
  p.polyline(linePoints(samples, b.time, b.error, timeOf, errorOf, false), style.error, kLineWidth);
  p.popClip();

  // The summary lies below the plots, so it has to wait until the clip is gone.
  for (std::size_t i = 0; i < b.lines.size(); ++i)
    p.text(12, b.textTop + 14 + 18.0 * static_cast<double>(i), b.lines[i], kTextFont, style.text);
}

namespace {

// The time graph from its three lines, each in time order.
void drawRunGraphLines(Painter& p, int width, int height,
                       const std::vector<model::time_series::Point>& trueLine,
                       const std::vector<model::time_series::Point>& currentLine,
                       const std::vector<model::time_series::Point>& temperatureLine,
                       const model::accuracy::Tracker& tracker, std::string_view title,
                       const Style& style, std::span<const GaugeLine> gauges) {
  p.fillRect(0, 0, width, height, style.background);
  titleRows(p, title, width, style);
  const double top = 58 + gaugeLegendHeight(gauges, kLeft, width - kRight), bottom = height - 48.0;
  if (bottom - top < 120 || width - kLeft - kRight < 80) {
    p.text(12, 44, "The picture is too small.", kTextFont, style.text);
    return;
  }
  const double gap = 14;
  // The state of charge takes two of four equal shares, current and temperature one each. At
  // height 600 without other gauges the share is 116.5, and the panels are 58 to 291, 305 to 421.5
  // and 435.5 to 552.
  const double band = (bottom - top - 2 * gap) / 4;
  const Panel soc{top, top + 2 * band, 0, 100};
  const auto [currentLow, currentHigh] = valueRange(currentLine, pointValue);
  const Panel current{soc.bottom + gap, soc.bottom + gap + band, currentLow, currentHigh};
  const auto [tempLow, tempHigh] = valueRange(temperatureLine, pointValue);
  const Panel temperature{current.bottom + gap, bottom, tempLow, tempHigh};
  // The line that lasts longest sets the common time axis, so none of the three is cut short.
  double lastS = 0;
  for (const auto* line : {&trueLine, &currentLine, &temperatureLine})
    if (!line->empty()) lastS = std::max(lastS, line->back().timeS);
  const TimeScale time = timeScale(kLeft, width - kRight, lastS, {});

  drawLegend(p, kLeft, 44,
             {{"true cell", style.trueCell},
              {"gauge", style.gauge},
              {"current", style.current},
              {"temperature", style.temperature}},
             style);
  drawGaugeLegend(p, gaugeLegend(gauges, kLeft, width - kRight), style);
  drawValueAxis(p, time, soc, "state of charge [%]", style, 4);
  drawValueAxis(p, time, current, "current [CA]", style, 2);
  drawValueAxis(p, time, temperature, "temperature [°C]", style, 2);
  drawTimeAxis(p, time, soc.top, temperature, style);

  p.pushClip(time.left, top, time.right - time.left, bottom - top);
  // No error panel is passed here. The other gauges come first, so that the built-in lines lie on
  // top of them.
  for (const GaugeLine& g : gauges) drawOtherGauge(p, g, time, soc, nullptr, style);
  p.polyline(linePoints(trueLine, time, soc, pointTime, pointValue, false), style.trueCell,
             kLineWidth);
  p.polyline(linePoints(tracker.samples(), time, soc, timeOf, gaugeOf, true), style.gauge,
             kLineWidth);
  p.polyline(linePoints(currentLine, time, current, pointTime, pointValue, false), style.current,
             1);
  p.polyline(linePoints(temperatureLine, time, temperature, pointTime, pointValue, false),
             style.temperature, 1);
  p.popClip();
}

}  // namespace

void drawRunGraph(Painter& p, int width, int height, const std::vector<GraphSample>& samples,
                  const model::accuracy::Tracker& tracker, std::string_view title,
                  const Style& style) {
  // Splits the combined samples into one line per quantity, which lets both overloads share a
  // single drawing routine.
  std::vector<model::time_series::Point> trueLine, currentLine, temperatureLine;
  trueLine.reserve(samples.size());
  currentLine.reserve(samples.size());
  temperatureLine.reserve(samples.size());
  for (const GraphSample& s : samples) {
    trueLine.push_back({s.timeS, s.trueSocPct});
    currentLine.push_back({s.timeS, s.currentCA});
    temperatureLine.push_back({s.timeS, s.temperatureC});
  }
  drawRunGraphLines(p, width, height, trueLine, currentLine, temperatureLine, tracker, title, style,
                    {});
}

void drawRunGraph(Painter& p, int width, int height, const RunSeries& series,
                  const model::accuracy::Tracker& tracker, std::string_view title,
                  const Style& style, std::span<const GaugeLine> gauges) {
  drawRunGraphLines(p, width, height, series.trueSocPct.points(), series.currentCA.points(),
                    series.temperatureC.points(), tracker, title, style, gauges);
}

void RunSeries::clear() {
  trueSocPct.clear();
  currentCA.clear();
  temperatureC.clear();
}

void RunSeries::runStarted(const model::engine::State& s) {
  // The old points must go first: times start again with a new run, and linePoints searches by
  // time order. The reset state is then added at once, so that the line begins with the run.
  clear();
  addTrueCell(s);
}

void RunSeries::addTrueCell(const model::engine::State& s) {
  // Every simulated second, so in double rather than in the model's
  // extended precision: the line is drawn in pixels, and a float's value
  // meets the accuracy figures' block ends to the drawing's resolution.
  const double stored =
      ((static_cast<double>(s.fullCharge) - static_cast<double>(s.dischargedCharge)) -
       static_cast<double>(s.trickleCharge)) -
      static_cast<double>(s.selfDischarge);
  trueSocPct.add(static_cast<double>(s.simTime),
                 static_cast<float>(stored * 100 / static_cast<double>(s.fullCharge)));
}

// Only current and temperature are taken from the sample. The true cell's line has its own, denser
// points through addTrueCell.
void RunSeries::addGraphPoint(const model::engine::State& s) {
  const GraphSample g = graphSampleOf(s);
  currentCA.add(g.timeS, g.currentCA);
  temperatureC.add(g.timeS, g.temperatureC);
}

// Compares magnitudes, so that -0.5 counts for more than 0.2 and charge and discharge are treated
// alike. Without points there is no value, which differs from a largest current of 0.
std::optional<long double> RunSeries::largestCurrentCA() const {
  std::optional<long double> largest;
  for (const model::time_series::Point& p : currentCA.points())
    largest = std::max(largest.value_or(0), std::fabs(static_cast<long double>(p.value)));
  return largest;
}

void drawStudy(Painter& p, int width, int height, const formats::study::Results& r,
               const plots::study_plot::PlotChoice& choice, const Style& style) {
  static constexpr unsigned kLineColours[] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728,
                                              0x9467BD, 0x8C564B, 0xE377C2, 0x7F7F7F};
  // All three columns are looked up and checked before anything is painted, and so are the data
  // and the room for the plot. A StudyError thrown from here therefore leaves the picture
  // untouched.
  const std::size_t fig = r.column(choice.figure);
  const std::size_t xs = r.column(choice.x);
  const std::size_t ls = choice.lines.empty() ? std::string::npos : r.column(choice.lines);
  if (fig == std::string::npos)
    throw formats::study::StudyError("the results have no column '" + choice.figure + "'");
  if (xs == std::string::npos)
    throw formats::study::StudyError("the results have no column '" + choice.x + "'");
  if (!choice.lines.empty() && ls == std::string::npos)
    throw formats::study::StudyError("the results have no column '" + choice.lines + "'");

  // The whole cell has to be a finite number: an empty text, "12 s" and "inf" are all refused.
  // from_chars reads a decimal point whatever the locale.
  const auto numberIn = [](const std::string& text, double& value) {
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
  };
  // The map sorts its keys as text, with "10" before "2", so the order of first appearance is kept
  // apart and decides colours and legend.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::pair<double, double>>> lines;
  for (const auto& [n, cells] : r.rows) {
    double x = 0, y = 0;
    if (!numberIn(cells[xs], x) || !numberIn(cells[fig], y)) continue;
    const std::string key = ls == std::string::npos ? std::string() : cells[ls];
    // Must come before the next statement, because that one creates the key's entry and the test
    // would never succeed again.
    if (!lines.count(key)) order.push_back(key);
    lines[key].emplace_back(x, y);
  }
  if (lines.empty())
    throw formats::study::StudyError("no scenario has a number for both " + choice.x + " and " +
                                     choice.figure);
  std::vector<std::pair<double, double>> all;
  for (auto& [key, points] : lines) {
    // The rows may come in any order of x, but a line has to run from left to right. A stable sort
    // leaves rows with equal x in the order of the results.
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    all.insert(all.end(), points.begin(), points.end());
  }
  // The range covers the points of all lines together, as they share both axes.
  const auto [xLow, xHigh] = valueRange(all, [](const auto& q) { return q.first; });
  const auto [yLow, yHigh] = valueRange(all, [](const auto& q) { return q.second; });

  const std::string lineCaption = ls == std::string::npos ? "" : columnCaption(choice.lines);
  double legendWidth = 0;
  if (ls != std::string::npos) {
    legendWidth = raster::picture::textWidth(lineCaption, kTextFont);
    for (const std::string& key : order)
      legendWidth = std::max(legendWidth, 30 + raster::picture::textWidth(key, kTextFont));
    legendWidth += 24;
  }
  // The legend stands to the right of the plot and takes its width from it. A caption of 90 pixels
  // with narrower entries needs 114, which in a picture 800 wide puts the right edge at 678.
  const double left = kLeft, right = width - (legendWidth > 0 ? 8 : kRight) - legendWidth;
  const double top = 40, bottom = height - 50.0;
  if (right - left < 40 || bottom - top < 40)
    throw formats::study::StudyError("the picture is too small to plot in");

  p.fillRect(0, 0, width, height, style.background);
  const std::string yCaption = columnCaption(choice.figure);
  const std::string xCaption = columnCaption(choice.x);
  // "Largest gauge error against mean temperature": the setting's words
  // in lower case unless they start with an abbreviation.
  std::string xWords = xCaption.substr(0, xCaption.find(" ["));
  // A capital second letter marks an abbreviation, so "SOC" stays as it is while "Mean" becomes
  // "mean".
  if (xWords.size() > 1 && xWords[0] >= 'A' && xWords[0] <= 'Z' &&
      !(xWords[1] >= 'A' && xWords[1] <= 'Z'))
    xWords[0] = static_cast<char>(xWords[0] - 'A' + 'a');
  p.text(12, 22, capitalised(yCaption.substr(0, yCaption.find(" ["))) + " against " + xWords,
         kTitleFont, style.text);
  const Panel panel{top, bottom, yLow, yHigh};
  const TimeScale xScale{left, right, xLow, xHigh};  // a plain value axis along x
  double step = 1;
  for (const double v :
       roundTicks(xLow, xHigh, std::max(2, static_cast<int>((right - left) / 80)), &step)) {
    const double x = xScale.x(v);
    p.polyline({{x, top}, {x, bottom}}, style.grid, 1);
    p.text(x, bottom + 16, tickText(v, step), kTickFont, style.text, Anchor::Middle);
  }
  drawValueAxis(p, xScale, panel, yCaption, style, 5);
  p.text((left + right) / 2, bottom + 33, xCaption, kCaptionFont, style.text, Anchor::Middle);

  for (std::size_t i = 0; i < order.size(); ++i) {
    // After eight lines the colours start again, so the ninth looks like the first.
    const Rgb colour = raster::picture::rgb(kLineColours[i % std::size(kLineColours)]);
    std::vector<Point> points;
    for (const auto& [x, y] : lines[order[i]]) points.push_back({xScale.x(x), panel.y(y)});
    p.polyline(points, colour, kLineWidth);
    // The markers show where the scenarios lie, and they make a line with a single point visible.
    for (const Point& q : points) p.marker(q, 3, colour);
    if (ls != std::string::npos) {
      // The legend's heading takes the row at top + 20, so the first entry starts one row below
      // it.
      const double y = top + 20 + 18.0 * static_cast<double>(i + 1);
      p.polyline({{right + 14, y - 4}, {right + 36, y - 4}}, colour, 2.5);
      p.text(right + 42, y, order[i], kTextFont, style.text);
    }
  }
  if (ls != std::string::npos) p.text(right + 14, top + 20, lineCaption, kTextFont, style.text);
}

void drawFit(Painter& p, int width, int height,
             const std::array<model::engine::XYPoint, model::engine::kFitPoints>& points,
             const std::optional<model::engine::SelfDischargeParams>& grid,
             const std::optional<model::engine::SelfDischargeParams>& refined, const Style& style) {
  static constexpr unsigned kColours[] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728,
                                          0x9467BD, 0x8C564B, 0xE377C2, 0x7F7F7F};
  p.fillRect(0, 0, width, height, style.background);
  std::vector<double> temperatures;
  double maxDays = 0;
  for (const model::engine::XYPoint& q : points) {
    if (fit::isNeutral(q)) continue;
    // Collects each measured temperature once, in order of appearance. The place in this list
    // gives the colour of both the curves and the legend, so the two loops below must go through
    // it alike.
    if (std::find(temperatures.begin(), temperatures.end(), q.temperature) == temperatures.end())
      temperatures.push_back(q.temperature);
    if (std::isfinite(q.days)) maxDays = std::max(maxDays, q.days);
  }
  double step = 1;
  roundTicks(0, maxDays > 0 ? maxDays * 1.1 : 1, 5, &step);
  // Leaves a tenth of space after the last measurement and rounds up to a tick: 30 days become 33,
  // the step is 10 and the axis ends at 40. Without any measured time the axis covers one unit.
  const double daysEnd = std::ceil((maxDays > 0 ? maxDays * 1.1 : 1) / step) * step;
  double legendWidth = std::max(raster::picture::textWidth("measured at", kTextFont),
                                30 + raster::picture::textWidth("grid fit", kTextFont));
  for (const double t : temperatures)
    legendWidth =
        std::max(legendWidth, 30 + raster::picture::textWidth(tickText(t, 1) + " °C", kTextFont));
  legendWidth += 24;
  const double left = kLeft, right = width - 8 - legendWidth, top = 40, bottom = height - 50.0;
  p.text(12, 22, "Self-discharge fit: charge left against storage time", kTitleFont, style.text);
  // Here too little room ends the drawing quietly, with background and title already painted.
  if (right - left < 40 || bottom - top < 40) return;
  const Panel panel{top, bottom, 0, 100};
  const TimeScale days{left, right, 0, daysEnd};
  for (const double v :
       roundTicks(0, daysEnd, std::max(2, static_cast<int>((right - left) / 80)), &step)) {
    p.polyline({{days.x(v), top}, {days.x(v), bottom}}, style.grid, 1);
    p.text(days.x(v), bottom + 16, tickText(v, step), kTickFont, style.text, Anchor::Middle);
  }
  drawValueAxis(p, days, panel, "charge left [%]", style, 4);
  p.text((left + right) / 2, bottom + 33,
         "storage time [" +
             std::string(model::settings::row(model::settings::Key::inpTestQt).unit) + "]",
         kCaptionFont, style.text, Anchor::Middle);

  const auto curve = [&](const model::engine::SelfDischargeParams& params, double t, Rgb colour,
                         bool dashed) {
    std::vector<Point> line;
    // One sample per pixel of width, which gives a smooth curve without wasted points.
    const int steps = std::max(2, static_cast<int>(right - left));
    for (int i = 0; i <= steps; ++i) {
      const double d = daysEnd * i / steps;
      try {
        const double percent = static_cast<double>(model::engine::sdRemaining(params, t, d)) * 100;
        // The limits lie a little outside the panel's 0 to 100, so that a curve leaving the range
        // vanishes behind the clip instead of running along the frame.
        line.push_back({days.x(d), panel.y(std::clamp(percent, -5.0, 105.0))});
      } catch (const numeric::FloatingPointError&) {
        // Where the model raises a floating-point error, the piece so far is drawn and a new one
        // begins with the next point that works. The curve shows a gap there rather than a false
        // connection.
        p.polyline(line, colour, kLineWidth, dashed);
        line.clear();
      }
    }
    p.polyline(line, colour, kLineWidth, dashed);
  };
  p.pushClip(left, top, right - left, bottom - top);
  for (std::size_t i = 0; i < temperatures.size(); ++i) {
    const Rgb colour = raster::picture::rgb(kColours[i % std::size(kColours)]);
    // One colour stands for one temperature, so the two fits are told apart by the line alone:
    // solid for the grid fit, dashed for the refined one.
    if (grid) curve(*grid, temperatures[i], colour, false);
    if (refined) curve(*refined, temperatures[i], colour, true);
    for (const model::engine::XYPoint& q : points)
      if (!fit::isNeutral(q) && q.temperature == temperatures[i] && std::isfinite(q.days))
        p.marker({days.x(q.days), panel.y(q.percent)}, 3.5, colour);
  }
  p.popClip();
  double y = top + 20;
  p.text(right + 14, y, "measured at", kTextFont, style.text);
  for (std::size_t i = 0; i < temperatures.size(); ++i) {
    y += 18;
    const Rgb colour = raster::picture::rgb(kColours[i % std::size(kColours)]);
    p.marker({right + 25, y - 4}, 3.5, colour);
    p.text(right + 42, y, tickText(temperatures[i], 1) + " °C", kTextFont, style.text);
  }
  y += 26;
  if (grid) {
    // Drawn in the text colour, because solid or dashed is what counts in these two entries,
    // whatever the temperature.
    p.polyline({{right + 14, y - 4}, {right + 36, y - 4}}, style.text, kLineWidth);
    p.text(right + 42, y, "grid fit", kTextFont, style.text);
    y += 18;
  }
  if (refined) {
    p.polyline({{right + 14, y - 4}, {right + 36, y - 4}}, style.text, kLineWidth, true);
    p.text(right + 42, y, "refined", kTextFont, style.text);
  }
}

std::string runTitle(std::string_view stimulus,
                     const std::vector<std::pair<std::string, std::string>>& changed) {
  std::string title(stimulus);
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const auto& [name, text] = changed[i];
    // The first setting is set off from the stimulus by a semicolon and the others by commas.
    title += i == 0 ? "; " : ", ";
    const std::optional<model::settings::Key> key = model::settings::find(name);
    // A name that is no setting is given as it stands with its text, so "foo" with "3" adds "foo
    // 3".
    if (!key) {
      title.append(name).append(" ").append(text);
      continue;
    }
    const model::settings::Setting& s = model::settings::row(*key);
    if (s.kind == model::settings::Kind::CheckBox) {
      // A check box has no value to quote: the text "1" reads as "with" its meaning, and any other
      // text as "without".
      title.append(text == "1" ? "with " : "without ").append(s.meaning);
    } else {
      title.append(s.meaning).append(" ").append(text);
      if (!s.unit.empty()) title.append(" ").append(s.unit);
    }
  }
  return title;
}

std::vector<std::pair<std::string, std::string>> changedSettings(
    const std::vector<std::pair<std::string, std::string>>& given) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, text] : given) {
    const std::optional<model::settings::Key> key = model::settings::find(name);
    // Compares texts, not numbers, so "1.0" counts as changed where the default is "1". A name
    // that is no setting is kept as well.
    if (key && model::settings::row(*key).defaultText == text) continue;
    out.emplace_back(name, text);
  }
  return out;
}

std::string spanText(long double seconds) {
  const TimeUnit unit = timeUnitFor(seconds);
  const long double value = seconds / unit.seconds;
  // Fewer decimals for larger numbers keep the text short: 9000 s are first "2.50" h, and the loop
  // below shortens that to "2.5 h".
  const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  std::string text = model::accuracy::fixedText(value, decimals, ".");
  // Zeros are removed only behind a decimal point; without this test 150 days would shrink to "15
  // d".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + " " + std::string(unit.symbol);
}

}  // namespace report::report_plot
