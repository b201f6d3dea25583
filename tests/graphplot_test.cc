/*
 * Checks how a run's cell state becomes a graph on a canvas that records its calls. graphInit
 * erases, draws the axes and then derives four scales from the state and window size into
 * model.graphScales; graphPoint multiplies the current state by those scales and sets a red, a
 * green and a yellow pixel, while checkGraphPoint raises the same errors without a canvas. The
 * tests therefore set ranges first, call graphInit, then change the state per sample. Some
 * overwrite the scales after graphInit, which would otherwise replace them, to reach exact numeric
 * limits.
 */
#include "core/plots/graphplot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/numeric/numeric.h"
#include "support/recording_canvas.h"

namespace {

using testing_support::RecordingCanvas;
using Op = RecordingCanvas::Op;
using Call = RecordingCanvas::Call;

// The graph window at its design height, 878 pixels wide, after a run has
// read the control window's defaults (50 days, no load sine, a DC bias of
// 0.01 mCA) and reset the cell to full.
class GraphPlotTest : public ::testing::Test {
 protected:
  model::engine::Model model;
  // An alias into model, so values set here are what graphInit and graphPoint read through the
  // model they are passed. It must stay declared after model, which it binds to.
  model::engine::State& state = model.state;
  void SetUp() override {
    state.graphDays = 50;
    // The current scale divides by loadMag + loadDCbias, so with no load sine the bias alone,
    // 0.00001, sets the full height.
    state.loadMag = 0;
    state.loadDCbias = (numeric::Ext(0.01L) / 1000).value();
    state.fullCharge = 3600;
  }

  // The three pixels of one sample, in the order they were set.
  std::vector<Call> plotSample() {
    // Dropping earlier calls makes index 0 the temperature, 1 the current and 2 the charge of this
    // sample alone; the tests rely on those positions.
    canvas.clearCalls();
    plots::graphplot::graphPoint(canvas, model);
    return canvas.callsOf(Op::SetPixel);
  }

  RecordingCanvas canvas{878, 222};
};

TEST_F(GraphPlotTest, InitErasesToBlackThenDrawsBothAxesInWhite) {
  canvas.setWindowColour(raster::canvas::kGrey);
  canvas.setPixel(400, 100, raster::canvas::kRed);
  plots::graphplot::graphInit(canvas, model);

  // The origin is 30 pixels in from the left and from the bottom: 222 - 30 = 192. The list also
  // fixes the order, since erasing after the lines would remove them.
  const std::vector<Call> expected = {
      {Op::SetWindowColour, 0, 0, raster::canvas::kBlack, {}},
      {Op::Erase, 0, 0, raster::canvas::kBlack, {}},
      {Op::SetPenColour, 0, 0, raster::canvas::kWhite, {}},
      {Op::MoveTo, 30, 192, raster::canvas::kWhite, {}},
      {Op::LineTo, 878, 192, raster::canvas::kWhite, {}},
      {Op::MoveTo, 30, 192, raster::canvas::kWhite, {}},
      {Op::LineTo, 30, 30, raster::canvas::kWhite, {}},
  };
  std::vector<Call> calls = canvas.calls();
  calls.erase(calls.begin(), calls.begin() + 2);  // the set-up's own calls
  EXPECT_EQ(calls, expected);

  EXPECT_EQ(canvas.pixel(400, 100), raster::canvas::kBlack) << "earlier drawing is erased";
  EXPECT_EQ(canvas.pixel(30, 192), raster::canvas::kWhite);
  EXPECT_EQ(canvas.pixel(877, 192), raster::canvas::kWhite) << "time axis runs to the outer width";
  EXPECT_EQ(canvas.pixel(30, 31), raster::canvas::kWhite);
  EXPECT_EQ(canvas.pixel(30, 30), raster::canvas::kBlack) << "a line leaves out its end point";
  EXPECT_EQ(canvas.pixel(29, 192), raster::canvas::kBlack);
  EXPECT_EQ(canvas.pixel(30, 193), raster::canvas::kBlack);
}

TEST_F(GraphPlotTest, ScalesFitTheRangesIntoTheWindow) {
  plots::graphplot::graphInit(canvas, model);
  // The margins leave 878 - 30 - 5 = 843 pixels across for 50 × 86400 = 4320000 seconds, and 222 -
  // 30 - 5 = 187 pixels up. The temperature scale is 187 / 80, so 80 degrees reaches the top.
  EXPECT_EQ(model.graphScales.graphScaleX, 843.0L / 4320000.0L);
  EXPECT_EQ(model.graphScales.graphScaleTemp, 2.3375L);
  EXPECT_EQ(model.graphScales.graphScaleCharge, 187.0L / 3600.0L);
  // 187 / 0.00001, with 0.00001 the extended quotient 0.01 / 1000.
  EXPECT_NEAR(model.graphScales.graphScaleCurrent, 18700000.0L, 1e-8L);
}

TEST_F(GraphPlotTest, SamplesLandAtTheirPixels) {
  plots::graphplot::graphInit(canvas, model);
  struct Case {
    long double simTime, temperature, current, stored;
    int x, yTemp, yCurrent, yCharge;
  };
  // Products are truncated toward zero, then offset from the origin. For the second row, 432000 ×
  // 843 / 4320000 = 84.3 gives x = 30 + 84 = 114, 50 × 2.3375 = 116.875 gives y = 192 - 116 = 76,
  // and 1800 × 187 / 3600 = 93.5 gives y = 192 - 93 = 99.
  const Case cases[] = {
      {0, 0, 0, 3600, 30, 192, 192, 5},
      {432000, 50, 0.00001L, 1800, 114, 76, 5, 99},         // 5 days
      {4320000, 80, 0, 0, 873, 5, 192, 192},                // 50 days: Width − 5
      {1000, -10.5L, -0.000005L, -720, 30, 216, 285, 229},  // below the time axis
      {1000, -0.3L, 0, 1, 30, 192, 192, 192},               // −0.70125 truncates to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("simTime " + std::to_string(static_cast<double>(c.simTime)) + ", temperature " +
                 std::to_string(static_cast<double>(c.temperature)));
    state.simTime = c.simTime;
    state.temperature = c.temperature;
    state.current = c.current;
    // The state holds charge taken out, not charge left, so the stored figure is turned round:
    // -720 stored means 4320 discharged from 3600.
    state.dischargedCharge = 3600 - c.stored;
    const std::vector<Call> pixels = plotSample();
    const std::vector<Call> expected = {
        {Op::SetPixel, c.x, c.yTemp, raster::canvas::kRed, {}},
        {Op::SetPixel, c.x, c.yCurrent, raster::canvas::kGreen, {}},
        {Op::SetPixel, c.x, c.yCharge, raster::canvas::kYellow, {}},
    };
    EXPECT_EQ(pixels, expected);
  }
}

TEST_F(GraphPlotTest, LaterTracesCoverEarlierOnesAtTheSamePixel) {
  plots::graphplot::graphInit(canvas, model);
  state.simTime = 432000;

  // Temperature and charge meet at y = 5: the charge's yellow is seen.
  state.temperature = 80;
  // Zero current keeps the green pixel on the time axis, away from the two that meet.
  state.current = 0;
  state.dischargedCharge = 0;
  plotSample();
  EXPECT_EQ(canvas.pixel(114, 5), raster::canvas::kYellow);

  // Temperature and current meet at y = 76: the current's green is seen.
  state.temperature = 50;
  // Inverts the current scale so that the product is again about 116.875. That lies well between
  // whole numbers, so a rounding error in the division cannot change the truncated 116.
  state.current = (numeric::Ext(50) * 2.3375L / model.graphScales.graphScaleCurrent).value();
  state.dischargedCharge = 1800;
  const std::vector<Call> pixels = plotSample();
  ASSERT_EQ(pixels[0].y, 76);
  ASSERT_EQ(pixels[1].y, 76);
  EXPECT_EQ(canvas.pixel(114, 76), raster::canvas::kGreen);
}

TEST_F(GraphPlotTest, StoredChargeTraceSubtractsTrickleBeforeSelfDischarge) {
  // A full charge of 187 makes the charge scale exactly 1 pixel per CA·s.
  // Taking the trickle charge 2^-57 from 187 first rounds back to 187 (a
  // halfway case, to even), so the trace reaches 100 exactly; the run's
  // order, self-discharge first, would give 100 − 2^-57 and truncate to 99.
  state.fullCharge = 187;
  plots::graphplot::graphInit(canvas, model);
  ASSERT_EQ(model.graphScales.graphScaleCharge, 1.0L);
  state.selfDischarge = 87;
  state.trickleCharge = 0x1p-57L;
  // Proves that the chosen values tell the two orders apart; if this order also gave 100, the
  // pixel check below would pass with either.
  ASSERT_LT(model::engine::storedCharge(model.state), 100.0L);
  const std::vector<Call> pixels = plotSample();
  EXPECT_EQ(pixels[2].y, 222 - 100 - 30);
}

TEST_F(GraphPlotTest, OffsetsAreTheLow32BitsOfTheTruncatedProduct) {
  plots::graphplot::graphInit(canvas, model);
  model.graphScales.graphScaleX = 1;
  model.graphScales.graphScaleTemp = 1;
  state.simTime = 0x1p32L + 5.75L;     // low 32 bits: 5
  state.temperature = 0x1p32L - 9.5L;  // truncates to 2^32 − 10, read as −10
  const std::vector<Call> pixels = plotSample();
  EXPECT_EQ(pixels[0].x, 35);
  EXPECT_EQ(pixels[0].y, 222 + 10 - 30);
}

TEST_F(GraphPlotTest, ProductBeyond64BitsFailsBeforeItsOwnPixel) {
  plots::graphplot::graphInit(canvas, model);
  struct Case {
    const char* name;
    long double simTime, temperature, current;
    // The red pixel needs both the time and the temperature product, so a failure in either leaves
    // nothing drawn.
    std::size_t pixelsBefore;
  };
  const Case cases[] = {
      {"time", 1e30L, 20, 0, 0},
      {"temperature", 1000, 1e30L, 0, 0},
      {"current", 1000, 20, 1e20L, 1},  // the red pixel is already set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.simTime = c.simTime;
    state.temperature = c.temperature;
    state.current = c.current;
    canvas.clearCalls();
    try {
      plots::graphplot::graphPoint(canvas, model);
      ADD_FAILURE() << "no error";
    } catch (const numeric::FloatingPointError& e) {
      EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    EXPECT_EQ(canvas.count(Op::SetPixel), c.pixelsBefore);
  }
}

// A run that keeps no picture only checks its points: it must end exactly
// where a drawn graph would, with the same error.
TEST_F(GraphPlotTest, CheckingAPointFailsExactlyWhereDrawingItDoes) {
  plots::graphplot::graphInit(canvas, model);
  // Scales that are powers of two keep the products exact, so the table can sit right on the
  // signed 64-bit limits: (2^62 - 512) × 2 = 2^63 - 1024 fits, 2^62 × 2 = 2^63 does not, and -2^63
  // itself still does.
  model.graphScales.graphScaleX = 2;
  model.graphScales.graphScaleTemp = 1;
  model.graphScales.graphScaleCurrent = 1;
  model.graphScales.graphScaleCharge = 2;
  struct Case {
    const char* name;
    long double simTime, temperature, current, dischargedCharge;
  };
  // The last row holds two faults at once, so drawing and checking must also agree on which is met
  // first.
  const Case cases[] = {
      {"all in range", 1000, 20, 0.5L, 100},
      {"time just below 2^63", 0x1p62L - 512, 20, 0, 0},
      {"time at 2^63", 0x1p62L, 20, 0, 0},
      {"temperature at -2^63", 1000, -0x1p63L, 0, 0},
      {"temperature just beyond -2^63", 1000, -0x1p63L - 2048, 0, 0},
      {"current beyond", 1000, 20, 1e19L, 0},
      {"stored charge beyond", 1000, 20, 0, -1e19L},
      {"stored charge overflows", 1000, 20, 0, -0x1p16383L},
      {"time overflows before the temperature is invalid", 0x1p16383L, 1e30L, 0, 0},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the state afresh before each call and turns the result into text, so that a normal
    // return and an error compare alike.
    const auto outcome = [this, &c](auto&& point) -> std::string {
      state.simTime = c.simTime;
      state.temperature = c.temperature;
      state.current = c.current;
      state.dischargedCharge = c.dischargedCharge;
      try {
        point();
      } catch (const numeric::FloatingPointError& e) {
        return e.what();
      }
      return "none";
    };
    const std::string drawn = outcome([this] { plots::graphplot::graphPoint(canvas, model); });
    EXPECT_EQ(outcome([this] { plots::graphplot::checkGraphPoint(model); }), drawn);
    seen.insert(drawn);
  }
  // The table reaches a point drawn and both errors a point can raise.
  EXPECT_EQ(seen, (std::set<std::string>{"none", "Invalid floating point operation",
                                         "Floating point overflow"}));
}

TEST_F(GraphPlotTest, ZeroDivisorFailsAfterTheAxesAreDrawn) {
  struct Case {
    const char* name;
    long double graphDays, loadMag, fullCharge;
  };
  const Case cases[] = {
      {"graphDays 0", 0, 0, 3600},
      {"loadMag = -loadDCbias", 50, -state.loadDCbias, 3600},
      {"fullCharge 0", 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new canvas per case, so the call count and pixels below cannot come from an earlier one.
    RecordingCanvas window(878, 222);
    state.graphDays = c.graphDays;
    state.loadMag = c.loadMag;
    state.fullCharge = c.fullCharge;
    try {
      plots::graphplot::graphInit(window, model);
      ADD_FAILURE() << "no error";
    } catch (const numeric::FloatingPointError& e) {
      EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    // Seven is the full drawing sequence of graphInit, so the division fails only after the last
    // axis line.
    EXPECT_EQ(window.calls().size(), 7u);
    EXPECT_EQ(window.pixel(500, 192), raster::canvas::kWhite);
    EXPECT_EQ(window.pixel(30, 100), raster::canvas::kWhite);
  }
}

TEST_F(GraphPlotTest, NegativeCurrentScaleMirrorsTheTrace) {
  state.loadMag = -1;  // loadMag + loadDCbias below zero
  plots::graphplot::graphInit(canvas, model);
  EXPECT_LT(model.graphScales.graphScaleCurrent, 0);
  // The scale is 187 / -0.99999, about -187.002, so 0.5 gives -93 after truncation and the pixel
  // lands at 192 + 93 = 285, below the axis.
  state.current = 0.5L;
  EXPECT_GT(plotSample()[1].y, 192);
}

TEST_F(GraphPlotTest, LaterPointsUseTheNewHeightButTheOldScales) {
  plots::graphplot::graphInit(canvas, model);
  // Resized after graphInit, so the scales still come from the height of 222 while the origin
  // moves down to 292.
  canvas.setOuterSize(878, 322);
  state.simTime = 432000;
  state.temperature = 50;
  // trunc(50 × 2.3375) = 116 above the new origin at 322 − 30.
  EXPECT_EQ(plotSample()[0].y, 322 - 116 - 30);
  EXPECT_EQ(plotSample()[0].x, 114);
}

}  // namespace
