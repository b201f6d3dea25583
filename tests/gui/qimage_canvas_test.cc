// The window canvas at every int coordinate a plot can compute: lines and
// labels far outside the window draw exactly their visible part, without
// overflow and without walking the invisible part pixel by pixel.
#include "gui/qimage_canvas.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <utility>

#include "gui/platform.h"

namespace {

using Pixel = std::pair<int, int>;

// Wider than high, so a line going down-right from the origin at 45 degrees leaves through the
// bottom edge; diagonal() relies on this.
constexpr int kWidth = 40;
constexpr int kHeight = 30;
// Has to differ from the black background, because inkedPixels() recognises drawn pixels by colour
// alone.
constexpr raster::canvas::Colour kPen = raster::canvas::kRed;

class QImageCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(kWidth, kHeight);
    canvas.setWindowColour(raster::canvas::kBlack);
    canvas.erase();
    canvas.setPenColour(kPen);
  }

  // Matches the exact pen colour, so a pixel blended with the background would not count.
  // Returning a set makes the comparison independent of drawing order.
  std::set<Pixel> inkedPixels() const {
    std::set<Pixel> result;
    const QRgb ink = gui::platform::toQColor(kPen).rgb();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (canvas.image().pixel(x, y) == ink) result.insert({x, y});
    return result;
  }

  // Declared before the canvas, which binds to it on construction; members are destroyed in
  // reverse, so the window also outlives the canvas.
  QWidget window;
  gui::platform::QImageCanvas canvas{window};
};

// The incremental all-octant Bresenham line, end point excluded, step by
// step in 64 bits, clipped to the window: the reference for moderate lines.
std::set<Pixel> referenceLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  std::set<Pixel> result;
  const std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  // Kept negative, so that error balances both axes in one sum. From (0, 0) to (3, 1), dx is 3, dy
  // is -1 and error starts at 2; the pixels are (0, 0), (1, 0) and (2, 1).
  const std::int64_t dy = -(y1 > y0 ? y1 - y0 : y0 - y1);
  const std::int64_t sx = x0 < x1 ? 1 : -1;
  const std::int64_t sy = y0 < y1 ? 1 : -1;
  std::int64_t error = dx + dy;
  // Equal end points give an empty set.
  while (x0 != x1 || y0 != y1) {
    if (x0 >= 0 && y0 >= 0 && x0 < kWidth && y0 < kHeight)
      result.insert({static_cast<int>(x0), static_cast<int>(y0)});
    // Taken once, before either step, so that the x step's change to error cannot sway the y
    // decision; when both tests hold, the move is diagonal.
    const std::int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
  return result;
}

TEST_F(QImageCanvasTest, ModerateLinesAreTheIncrementalBresenhamLine) {
  // The fixed seed repeats the same lines on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  // Reaches well past the window on all sides, so lines fall inside it, cross it or miss it.
  std::uniform_int_distribution<int> coordinate(-60, 100);
  for (int i = 0; i < 2000; ++i) {
    const int x0 = coordinate(random), y0 = coordinate(random);
    const int x1 = coordinate(random), y1 = coordinate(random);
    canvas.erase();
    canvas.moveTo(x0, y0);
    canvas.lineTo(x1, y1);
    ASSERT_EQ(inkedPixels(), referenceLine(x0, y0, x1, y1))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
}

struct ExtremeLine {
  const char* what;
  int x0, y0, x1, y1;
  std::set<Pixel> (*expected)();
};

std::set<Pixel> row5() {
  std::set<Pixel> p;
  for (int x = 0; x < kWidth; ++x) p.insert({x, 5});
  return p;
}
std::set<Pixel> column7() {
  std::set<Pixel> p;
  for (int y = 0; y < kHeight; ++y) p.insert({7, y});
  return p;
}
// Stops at kHeight because the rows run out before the columns: the last pixel is (29, 29).
std::set<Pixel> diagonal() {
  std::set<Pixel> p;
  for (int k = 0; k < kHeight; ++k) p.insert({k, k});
  return p;
}
std::set<Pixel> nothing() {
  return {};
}

// The excluded end point lies outside the window in each case, so both directions of a line share
// one expected set. INT_MIN to INT_MAX spans 2^32 - 1, more than an int holds.
const ExtremeLine kExtremeLines[] = {
    {"across the whole int range", INT_MIN, 5, INT_MAX, 5, row5},
    {"back across the whole int range", INT_MAX, 5, INT_MIN, 5, row5},
    {"down the whole int range", 7, INT_MIN, 7, INT_MAX, column7},
    {"up the whole int range", 7, INT_MAX, 7, INT_MIN, column7},
    {"diagonal through the window", -(1 << 30), -(1 << 30), 1 << 30, 1 << 30, diagonal},
    {"corner to corner outside", INT_MIN, INT_MIN, INT_MAX, INT_MAX, diagonal},
    {"far above the window", INT_MIN, INT_MIN, INT_MAX, INT_MIN, nothing},
    {"from far below to just outside", 3, INT_MAX, 3, kHeight, nothing},
};

TEST_F(QImageCanvasTest, ExtremeLinesDrawTheirVisiblePart) {
  for (const ExtremeLine& line : kExtremeLines) {
    SCOPED_TRACE(line.what);
    canvas.erase();
    canvas.moveTo(line.x0, line.y0);
    canvas.lineTo(line.x1, line.y1);
    EXPECT_EQ(inkedPixels(), line.expected());
  }
}

TEST_F(QImageCanvasTest, LabelsAnywhereDrawOnlyWhatIsVisible) {
  // A copy by value: later painting on the canvas leaves it unchanged.
  const QImage blank = canvas.image();
  // 2147483636 is INT_MAX - 11, where the origin still fits an int but adding a text height above
  // 11 would overflow.
  const std::pair<int, int> outside[] = {
      {0, INT_MAX}, {INT_MAX, 0},       {INT_MAX, INT_MAX}, {INT_MIN, 0},
      {0, INT_MIN}, {INT_MIN, INT_MIN}, {0, 2147483636},    {INT_MAX - 3, INT_MAX - 3},
  };
  canvas.setFontColour(raster::canvas::kWhite);
  // Set without erasing, so the image stays black and a wrongly painted label cell would stand out
  // in green.
  canvas.setWindowColour(raster::canvas::kGreen);
  for (const auto& [x, y] : outside) {
    canvas.textOut(x, y, "70 C");
    canvas.flush();
  }
  EXPECT_EQ(canvas.image(), blank);
  // Partly visible: the cell's visible part is painted.
  canvas.textOut(-5, -3, "70 C");
  EXPECT_NE(canvas.image(), blank);
}

}  // namespace
