/*
 * Plots measured points with up to two fitted curves for each temperature among them. A first pass
 * over the points collects the distinct temperatures and the longest time, which fixes the scale
 * before the grid is drawn. Each temperature then gets one colour for its solid curve, its dotted
 * curve and, over them, its crosses.
 */
#include "core/plots/fit_picture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fit/fit_diagnostics.h"

namespace plots::fit_picture {

using fit::isNeutral;
using model::engine::sdRemaining;

namespace {

// Reused in turn when there are more temperatures than colours: the ninth is drawn like the first.
constexpr raster::canvas::Colour kPalette[] = {0x0000FF, 0x008000, 0xFF0000, 0x008080,
                                               0x800080, 0x808000, 0x0080FF, 0x000000};

// Maps days and percent to pixels, with rows growing downward. `maxDays` must be above 0, as `x`
// divides by it.
struct Frame {
  int left, top, right, bottom;
  double maxDays;

  int x(double days) const {
    return left + static_cast<int>(std::lround((right - left) * days / maxDays));
  }
  // Values may leave the frame by 5 percent at most: with top 8 and bottom 108, 105 or more lands
  // on row 3.
  int y(double percent) const {
    const double clamped = std::clamp(percent, -5.0, 105.0);
    return bottom - static_cast<int>(std::lround((bottom - top) * clamped / 100));
  }
};

// Samples the curve about once per pixel column. The dotted form sets every third sample as a
// single pixel, so a solid curve beneath stays visible.
void drawCurve(raster::canvas::Canvas& c, const Frame& f, const SelfDischargeParams& p, double T,
               raster::canvas::Colour colour, bool dotted) {
  c.setPenColour(colour);
  bool penDown = false;
  const int steps = std::max(2, f.right - f.left);
  for (int i = 0; i <= steps; ++i) {
    const double days = f.maxDays * i / steps;
    double percent = 0;
    try {
      percent = static_cast<double>(sdRemaining(p, T, days)) * 100;
    } catch (const numeric::FloatingPointError&) {
      // Lifting the pen leaves a gap where the model fails, since the next good sample starts with
      // a move instead of a line across.
      penDown = false;
      continue;
    }
    const int x = f.x(days), y = f.y(percent);
    if (dotted) {
      if (i % 3 == 0) c.setPixel(x, y, colour);
      continue;
    }
    if (penDown) {
      c.lineTo(x, y);
    } else {
      c.moveTo(x, y);
      penDown = true;
    }
  }
}

}  // namespace

void drawFitPicture(raster::canvas::Canvas& c, const std::array<XYPoint, kFitPoints>& points,
                    const std::optional<SelfDischargeParams>& grid,
                    const std::optional<SelfDischargeParams>& refined) {
  c.setWindowColour(raster::canvas::kWhite);
  c.erase();
  const int width = c.outerWidth(), height = c.outerHeight();
  std::vector<double> temperatures;
  double maxDays = 0;
  for (const XYPoint& p : points) {
    if (isNeutral(p)) continue;
    if (std::find(temperatures.begin(), temperatures.end(), p.temperature) == temperatures.end())
      temperatures.push_back(p.temperature);
    // An infinite time would ruin the scale, so it is ignored here and its cross is skipped later;
    // its temperature still gets curves.
    if (std::isfinite(p.days)) maxDays = std::max(maxDays, p.days);
  }
  // A tenth of extra room keeps the last point off the right edge: 10 days give an axis of 11.
  // Without a positive time the axis is 1 day long, which avoids a division by zero.
  const Frame f{34, 8, width - 8, height - 20, maxDays > 0 ? maxDays * 1.1 : 1};

  c.setPenColour(raster::canvas::kGrey);
  c.setFontColour(raster::canvas::kBlack);
  for (int percent = 0; percent <= 100; percent += 25) {
    c.moveTo(f.left, f.y(percent));
    c.lineTo(f.right + 1, f.y(percent));
    c.textOut(2, f.y(percent) - 6, std::to_string(percent));
  }
  c.moveTo(f.left, f.top);
  c.lineTo(f.left, f.bottom + 1);
  c.textOut(f.left, f.bottom + 4, "0");
  const std::string last = std::to_string(static_cast<long long>(std::lround(f.maxDays))) + " d";
  // Aligned to the right edge at 6 pixels a character: "11 d" starts 24 pixels before it.
  c.textOut(f.right - 6 * static_cast<int>(last.size()), f.bottom + 4, last);

  for (std::size_t t = 0; t < temperatures.size(); ++t) {
    const raster::canvas::Colour colour = kPalette[t % std::size(kPalette)];
    if (grid) drawCurve(c, f, *grid, temperatures[t], colour, false);
    if (refined) drawCurve(c, f, *refined, temperatures[t], colour, true);
    for (const XYPoint& p : points) {
      // Exact comparison works because the temperatures were copied from these same points.
      if (isNeutral(p) || p.temperature != temperatures[t] || !std::isfinite(p.days)) continue;
      const int x = f.x(p.days), y = f.y(p.percent);
      // A cross of 5 × 5 pixels.
      for (int d = -2; d <= 2; ++d) {
        c.setPixel(x + d, y + d, colour);
        c.setPixel(x + d, y - d, colour);
      }
    }
  }
}

}  // namespace plots::fit_picture
