#include "core/plots/accuracyplot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace plots::accuracyplot {

namespace {

constexpr long double kSecondsPerDay = 86400;
constexpr int kLineHeight = 14;
constexpr int kLeft = 56;     // room for the value labels
constexpr int kRightGap = 16;
constexpr int kTickLength = 4;

// A value range mapped onto a band of pixel rows, top row for `high`.
struct Band {
  int top;
  int bottom;
  long double low;
  long double high;

  int y(long double value) const {
    const long double clamped = std::clamp(value, low, high);
    return bottom - static_cast<int>(std::lround((clamped - low) / (high - low) * (bottom - top)));
  }
};

struct TimeAxis {
  int left;
  int right;
  long double spanDays;

  int x(long double timeS) const {
    const long double days = std::clamp(timeS / kSecondsPerDay, 0.0L, spanDays);
    return left + static_cast<int>(std::lround(days / spanDays * (right - left)));
  }
};

// A tick step for `span` that gives at most about `most` intervals: 1, 2 or
// 5 times a power of ten.
long double tickStep(long double span, int most) {
  const long double raw = span / most;
  const long double power = std::pow(10.0L, std::floor(std::log10(raw)));
  for (const long double m : {1.0L, 2.0L, 5.0L, 10.0L})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

// A tick label: as few decimals as the step needs.
std::string tickText(long double value, long double step, std::string_view separator) {
  int decimals = 0;
  for (long double scaled = step; decimals < 6; scaled *= 10, ++decimals)
    if (std::fabs(scaled - std::round(scaled)) < 1e-9L * scaled) break;
  return model::accuracy::fixedText(value, decimals, separator);
}

// Lines broken at spaces so that none is longer than `columns` characters.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, std::size_t columns) {
  std::vector<std::string> out;
  for (std::string line : lines) {
    while (line.size() > columns) {
      std::size_t cut = line.rfind(' ', columns);
      if (cut == std::string::npos || cut == 0) cut = columns;
      out.push_back(line.substr(0, cut));
      line = "    " + line.substr(line[cut] == ' ' ? cut + 1 : cut);
    }
    out.push_back(line);
  }
  return out;
}

// A trace: per pixel column the span of the samples that land there, joined
// to the next column by a line.
template <typename Value>
void drawTrace(raster::canvas::Canvas& canvas, const std::vector<model::accuracy::Sample>& samples,
               const TimeAxis& time, const Band& band, raster::canvas::Colour colour, Value value) {
  canvas.setPenColour(colour);
  bool have = false;
  int column = 0;
  int low = 0;
  int high = 0;
  int last = 0;
  const auto finishColumn = [&] {
    canvas.moveTo(column, low);
    canvas.lineTo(column, high + 1);
  };
  for (const model::accuracy::Sample& sample : samples) {
    const int x = time.x(sample.timeS);
    const int y = band.y(value(sample));
    if (have && x != column) {
      finishColumn();
      canvas.moveTo(column, last);
      canvas.lineTo(x, y);
    }
    if (!have || x != column) {
      column = x;
      low = high = y;
      have = true;
    }
    low = std::min(low, y);
    high = std::max(high, y);
    last = y;
  }
  if (have) finishColumn();
}

// A panel's frame, its value labels and the grid line at `zero` if given.
void drawBand(raster::canvas::Canvas& canvas, const TimeAxis& time, const Band& band,
              long double step, std::string_view separator) {
  canvas.setPenColour(raster::canvas::kGrey);
  canvas.setFontColour(raster::canvas::kWhite);
  for (long double v = band.low; v <= band.high + step * 1e-6L; v += step) {
    const int y = band.y(v);
    canvas.moveTo(time.left - kTickLength, y);
    canvas.lineTo(time.right + 1, y);
    const std::string label = tickText(std::fabs(v) < step * 1e-6L ? 0 : v, step, separator);
    canvas.textOut(4, y - kLineHeight / 2, label);
  }
  canvas.setPenColour(raster::canvas::kWhite);
  canvas.moveTo(time.left, band.top);
  canvas.lineTo(time.left, band.bottom + 1);
}

}  // namespace

long double niceCeiling(long double value) {
  if (!(value > 0) || !std::isfinite(value)) return 1;
  const long double power = std::pow(10.0L, std::floor(std::log10(value)));
  for (const long double m : {1.0L, 1.2L, 1.5L, 2.0L, 2.5L, 3.0L, 4.0L, 5.0L, 6.0L, 8.0L, 10.0L})
    if (m * power >= value * (1 - 1e-12L)) return m * power;
  return 10 * power;
}

void draw(raster::canvas::Canvas& canvas, int width, int height,
          const model::accuracy::Tracker& tracker, std::string_view separator) {
  canvas.setWindowColour(raster::canvas::kBlack);
  canvas.erase();
  if (width < kMinWidth || height < kMinHeight) return;

  const std::vector<model::accuracy::Sample>& samples = tracker.samples();
  // About 7 pixels a character: the window's font is wider than the
  // image's 6-pixel cells.
  const std::vector<std::string> lines = wrapped(model::accuracy::summaryLines(tracker, separator),
                                                 static_cast<std::size_t>((width - 8) / 7));

  // Rows from the top: the legend, the state-of-charge band, a gap, the
  // error band, the time labels, the text.
  const int textTop = height - static_cast<int>(lines.size()) * kLineHeight - 4;
  const int timeLabels = textTop - kLineHeight - 6;
  const int socTop = kLineHeight + 12;
  const int available = timeLabels - 6 - socTop - (kLineHeight + 16);
  if (available < 40) return;
  const int socHeight = available * 3 / 5;
  const Band soc{socTop, socTop + socHeight, 0, 100};
  const int errorTop = soc.bottom + kLineHeight + 16;
  long double largest = 0;
  for (const model::accuracy::Sample& s : samples)
    largest = std::max(largest, std::fabs(static_cast<long double>(s.errorPct)));
  const long double errorRange = niceCeiling(std::max(largest, 0.01L));
  const Band error{errorTop, timeLabels - 6, -errorRange, errorRange};

  const long double lastDays =
      samples.empty() ? 0 : static_cast<long double>(samples.back().timeS) / kSecondsPerDay;
  const TimeAxis time{kLeft, width - kRightGap, niceCeiling(std::max(lastDays, 1.0L))};

  // Legends.
  canvas.setFontColour(raster::canvas::kWhite);
  canvas.textOut(4, 4, "state of charge [%]:");
  canvas.setFontColour(kTrueColour);
  canvas.textOut(170, 4, "true cell");
  canvas.setFontColour(kGaugeColour);
  canvas.textOut(250, 4, "gauge");
  canvas.setFontColour(kErrorColour);
  canvas.textOut(4, soc.bottom + 10, "error = gauge - true [percentage points]");

  drawBand(canvas, time, soc, 25, separator);
  drawBand(canvas, time, error, errorRange / 2, separator);

  // The time axis under the error band, in days.
  const long double dayStep = tickStep(time.spanDays, std::max(2, (time.right - time.left) / 70));
  canvas.setPenColour(raster::canvas::kGrey);
  canvas.setFontColour(raster::canvas::kWhite);
  for (long double d = 0; d <= time.spanDays * (1 + 1e-9L); d += dayStep) {
    const int x = time.x(d * kSecondsPerDay);
    canvas.moveTo(x, soc.top);
    canvas.lineTo(x, error.bottom + kTickLength);
    canvas.textOut(x - 6, timeLabels, tickText(d, dayStep, separator));
  }
  canvas.textOut(4, timeLabels, "days");

  drawTrace(canvas, samples, time, soc, kTrueColour, [](const model::accuracy::Sample& s) {
    return static_cast<long double>(s.trueSocPct);
  });
  drawTrace(canvas, samples, time, soc, kGaugeColour, [](const model::accuracy::Sample& s) {
    return static_cast<long double>(s.gaugeSocPct);
  });
  drawTrace(canvas, samples, time, error, kErrorColour,
            [](const model::accuracy::Sample& s) { return static_cast<long double>(s.errorPct); });

  canvas.setFontColour(raster::canvas::kWhite);
  for (std::size_t i = 0; i < lines.size(); ++i)
    canvas.textOut(4, textTop + static_cast<int>(i) * kLineHeight, lines[i]);
}

}  // namespace plots::accuracyplot
