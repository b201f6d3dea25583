// The gauge-accuracy picture: the true and the gauge state of charge over
// the run's time, the error below them on its own scale, and the figures
// and warnings as text underneath. The desktop program's "Gauge accuracy"
// window and the command-line tool draw the same picture through this.
//
// The time axis is in days and fits the run (it grows as a run goes on);
// the error axis is symmetric about 0 and fits the largest error. Each
// trace is drawn per pixel column, as the span of the block samples that
// fall there, so a picture costs the same for a short run and a long one.
#pragma once

#include <string_view>

#include "core/model/accuracy.h"
#include "core/raster/canvas.h"

namespace plots::accuracyplot {

// Colours of the traces (0x00BBGGRR).
inline constexpr raster::canvas::Colour kTrueColour = raster::canvas::kYellow;
inline constexpr raster::canvas::Colour kGaugeColour = 0xFFFF00;  // cyan
inline constexpr raster::canvas::Colour kErrorColour = 0xFF00FF;  // magenta

// The smallest picture drawn; below it only the window colour is shown.
inline constexpr int kMinWidth = 200;
inline constexpr int kMinHeight = 160;

// Erases the canvas to black and draws the whole picture for a client area
// of width × height pixels.
void draw(raster::canvas::Canvas& canvas, int width, int height,
          const model::accuracy::Tracker& tracker, std::string_view decimalSeparator);

// The smallest of 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 times a power of ten
// that is at least `value` (positive): the axes' end values.
long double niceCeiling(long double value);

}  // namespace plots::accuracyplot
