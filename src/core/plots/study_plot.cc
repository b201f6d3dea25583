/*
 * Draws a results table as a line chart. Rows with two usable numbers are grouped by the text of
 * the line column and sorted by x, and the ranges found there fix the mapping from values to
 * pixels. The refusals come before the canvas is erased, so a refused plot leaves the old picture
 * standing. Drawing then goes from back to front: grid and labels, frame, titles, and last the
 * lines with their markers and legend entries.
 */
#include "core/plots/study_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "core/raster/bitmap_font.h"
#include "core/text/numtext.h"

namespace plots::study_plot {

namespace {

// Labels are measured in the image canvas's character cells.
constexpr int kCharWidth = raster::bitmap_font::kCellWidth;
constexpr int kCharHeight = raster::bitmap_font::kCellHeight;

// Colours of the lines, distinct on white; they repeat after eight.
constexpr raster::canvas::Colour kLineColours[] = {0xB4771F, 0x0E7FFF, 0x2CA02C, 0x2827D6,
                                                   0xBD6794, 0x4B568C, 0xC277E3, 0x7F7F7F};

// The whole text must be one finite number. from_chars stops at the first character it cannot use,
// so the end pointer is checked too, and 12abc is refused. It also accepts inf and nan, which
// would ruin the ranges, hence the finiteness test.
bool numberIn(const std::string& text, double& value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

// Tick marks at 1, 2 or 5 times a power of ten, about five over the range.
std::vector<double> ticks(double low, double high) {
  const double span = high - low;
  const double raw = span / 5;
  // For a range of 0 to 37 raw is 7.4 and power 1; the loop raises the step to 2, 5 and then 10,
  // which gives marks at 0, 10, 20 and 30. Needs high above low, as the logarithm of 0 is not
  // finite.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {2.0, 5.0, 10.0})
    if (raw > step) step = power * m;
  std::vector<double> marks;
  // The tolerance of a billionth of a step keeps a last mark that rounding has pushed just past
  // high, and turns a near-zero sum into a plain 0 for the label.
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
    marks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  return marks;
}

std::string tickText(double v) {
  // Ticks are round: 15 significant digits show them without noise.
  return text::numtext::numberText(static_cast<long double>(v));
}

}  // namespace

void drawStudyPlot(raster::canvas::Canvas& c, const Results& r, const PlotChoice& choice) {
  const std::size_t fig = r.column(choice.figure);
  const std::size_t xs = r.column(choice.x);
  // npos here means a single line without a legend; a named column that is absent is refused
  // below.
  const std::size_t ls = choice.lines.empty() ? std::string::npos : r.column(choice.lines);
  if (fig == std::string::npos) throw StudyError("the results have no column '" + choice.figure + "'");
  if (xs == std::string::npos) throw StudyError("the results have no column '" + choice.x + "'");
  if (!choice.lines.empty() && ls == std::string::npos)
    throw StudyError("the results have no column '" + choice.lines + "'");

  // Lines in the order their values first appear in the study.
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::pair<double, double>>> lines;
  for (const auto& [n, cells] : r.rows) {
    double x = 0, y = 0;
    if (!numberIn(cells[xs], x) || !numberIn(cells[fig], y)) continue;
    const std::string key = ls == std::string::npos ? std::string() : cells[ls];
    if (!lines.count(key)) order.push_back(key);
    lines[key].emplace_back(x, y);
  }
  if (lines.empty())
    throw StudyError("no scenario has a number for both " + choice.x + " and " + choice.figure);

  double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
  for (auto& [key, points] : lines) {
    // Rows with the same setting keep their table order within a line.
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [x, y] : points) {
      xLow = std::min(xLow, x);
      xHigh = std::max(xHigh, x);
      yLow = std::min(yLow, y);
      yHigh = std::max(yHigh, y);
    }
  }
  // A range of one value would make px and py divide by zero: 50 alone becomes 45 to 55, and 0
  // becomes -1 to 1.
  const auto widen = [](double& low, double& high) {
    if (high > low) return;
    const double pad = low == 0 ? 1 : std::abs(low) * 0.1;
    low -= pad;
    high += pad;
  };
  widen(xLow, xHigh);
  widen(yLow, yHigh);
  // A little room above and below, so that no point sits on the frame.
  const double room = (yHigh - yLow) * 0.04;
  yLow -= room;
  yHigh += room;

  const int width = c.outerWidth(), height = c.outerHeight();
  // Four cells and 20 pixels beyond the longest key leave room for the gap and the line sample:
  // with 6-pixel cells a key of 5 characters reserves 74 pixels, and its text spans 26 to 56
  // pixels right of the frame.
  const int legendWidth = [&] {
    std::size_t longest = choice.lines.size();
    for (const std::string& key : order) longest = std::max(longest, key.size() + 4);
    return ls == std::string::npos ? 0 : static_cast<int>(longest) * kCharWidth + 20;
  }();
  const int left = 10 * kCharWidth + 10, right = width - 15 - legendWidth;
  const int top = kCharHeight + 15, bottom = height - 2 * kCharHeight - 20;
  if (right - left < 40 || bottom - top < 40) throw StudyError("the picture is too small to plot in");
  const auto px = [&](double x) {
    return left + static_cast<int>(std::lround((x - xLow) / (xHigh - xLow) * (right - left)));
  };
  // Pixel rows grow downwards, so the offset is taken off the bottom: yLow lands on bottom and
  // yHigh on top.
  const auto py = [&](double y) {
    return bottom - static_cast<int>(std::lround((y - yLow) / (yHigh - yLow) * (bottom - top)));
  };

  c.setWindowColour(raster::canvas::kWhite);
  c.erase();
  c.setFontColour(raster::canvas::kBlack);
  // Grid and tick labels.
  c.setPenColour(0xDDDDDD);
  for (const double t : ticks(xLow, xHigh)) {
    c.moveTo(px(t), top);
    c.lineTo(px(t), bottom);
    const std::string text = tickText(t);
    c.textOut(px(t) - static_cast<int>(text.size()) * kCharWidth / 2, bottom + 5, text);
  }
  for (const double t : ticks(yLow, yHigh)) {
    c.moveTo(left, py(t));
    c.lineTo(right, py(t));
    // Nine cells and the gap of 5 pixels fit into the left margin of ten cells and 10 pixels.
    const std::string text = tickText(t).substr(0, 9);
    c.textOut(left - 5 - static_cast<int>(text.size()) * kCharWidth, py(t) - kCharHeight / 2, text);
  }
  // The frame.
  c.setPenColour(raster::canvas::kBlack);
  c.moveTo(left, top);
  c.lineTo(right, top);
  c.lineTo(right, bottom);
  c.lineTo(left, bottom);
  c.lineTo(left, top);
  // Axis titles: the figure above the vertical axis, the setting below the
  // horizontal one.
  c.textOut(left - 5 * kCharWidth, 5, choice.figure);
  c.textOut((left + right - static_cast<int>(choice.x.size()) * kCharWidth) / 2,
            bottom + kCharHeight + 10, choice.x);

  for (std::size_t i = 0; i < order.size(); ++i) {
    const raster::canvas::Colour colour = kLineColours[i % std::size(kLineColours)];
    const auto& points = lines[order[i]];
    c.setPenColour(colour);
    c.moveTo(px(points[0].first), py(points[0].second));
    for (const auto& [x, y] : points) c.lineTo(px(x), py(y));
    for (const auto& [x, y] : points) {
      // A small square at each scenario, so that lone points show.
      for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) c.setPixel(px(x) + dx, py(y) + dy, colour);
    }
    if (ls != std::string::npos) {
      // Entry i sits i + 1 rows down, as the row at top holds the legend's title.
      const int y = top + static_cast<int>(i + 1) * (kCharHeight + 2);
      c.moveTo(right + 10, y + kCharHeight / 2);
      c.lineTo(right + 22, y + kCharHeight / 2);
      c.setFontColour(colour);
      c.textOut(right + 26, y, order[i]);
    }
  }
  if (ls != std::string::npos) {
    c.setFontColour(raster::canvas::kBlack);
    c.textOut(right + 10, top, choice.lines);
  }
}

}  // namespace plots::study_plot
