// The pixels of a line as a window's pen draws it, for every canvas that
// keeps pixels (the image canvas and the window canvas), so that the
// command-line tool's pictures and the windows show the same lines.
//
// Bresenham's line: along the longer axis every pixel from the start up to,
// but not including, the end point (joined lines do not set their shared
// corner twice); across it the pixel nearest the ideal line, round(i · minor
// span / steps) off the start at step i, a halfway case stepping away from
// the start, which is where the incremental form of the algorithm puts it.
// The plots can compute any int coordinate, so the line is formed in 64 bits
// and only its steps inside the area are visited: a line far outside costs
// nothing.
#pragma once

#include <algorithm>
#include <cstdint>

namespace raster::canvas {

// Calls plot(x, y) for each pixel of the line from (x0, y0) to (x1, y1)
// that lies inside width × height, in order from the start.
template <typename Plot>
void rasterLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                std::int64_t width, std::int64_t height, Plot&& plot) {
  const std::int64_t dx = x1 - x0;
  const std::int64_t dy = y1 - y0;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const std::int64_t major0 = xMajor ? x0 : y0;
  const std::int64_t minor0 = xMajor ? y0 : x0;
  const std::int64_t dMajor = xMajor ? dx : dy;
  const std::int64_t dMinor = xMajor ? dy : dx;
  const std::int64_t steps = dMajor < 0 ? -dMajor : dMajor;
  if (steps == 0) return;
  const std::int64_t majorSign = dMajor < 0 ? -1 : 1;
  const std::int64_t minorSign = dMinor < 0 ? -1 : 1;
  const std::int64_t minorSpan = dMinor < 0 ? -dMinor : dMinor;
  const std::int64_t majorSize = xMajor ? width : height;
  const std::int64_t minorSize = xMajor ? height : width;

  // Steps i with 0 <= major0 + majorSign·i < majorSize.
  std::int64_t first = 0;
  std::int64_t last = steps;  // exclusive
  if (majorSign > 0) {
    first = std::max(first, -major0);
    last = std::min(last, majorSize - major0);
  } else {
    first = std::max(first, major0 - majorSize + 1);
    last = std::min(last, major0 + 1);
  }
  for (std::int64_t i = first; i < last; ++i) {
    // Both factors may reach 2^33: 128 bits.
    const auto offset = static_cast<std::int64_t>(
        (static_cast<__int128>(2 * minorSpan) * i + steps) / (static_cast<__int128>(2) * steps));
    const std::int64_t minor = minor0 + minorSign * offset;
    if (minor < 0 || minor >= minorSize) continue;
    const std::int64_t major = major0 + majorSign * i;
    if (xMajor)
      plot(major, minor);
    else
      plot(minor, major);
  }
}

}  // namespace raster::canvas
