#include "core/plots/sdcp.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fit/fit.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"
#include "support/recording_canvas.h"

namespace {

using testing_support::RecordingCanvas;
using Op = RecordingCanvas::Op;
using Call = RecordingCanvas::Call;

// One grid line with its label.
struct GridLine {
  Call from;
  Call to;
  Call label;
};

// One curve: its points in order and the label that ends it.
struct Curve {
  std::vector<Call> points;
  Call label;
};

// Grid lines are the MoveTo, LineTo, TextOut triples; the axes before them
// carry no label.
std::vector<GridLine> gridLines(const std::vector<Call>& calls) {
  std::vector<GridLine> lines;
  for (std::size_t i = 0; i + 2 < calls.size(); ++i)
    if (calls[i].op == Op::MoveTo && calls[i + 1].op == Op::LineTo &&
        calls[i + 2].op == Op::TextOut)
      lines.push_back({calls[i], calls[i + 1], calls[i + 2]});
  return lines;
}

std::vector<GridLine> verticalLines(const std::vector<Call>& calls) {
  std::vector<GridLine> out;
  for (const GridLine& g : gridLines(calls))
    if (g.from.x == g.to.x) out.push_back(g);
  return out;
}

std::vector<GridLine> horizontalLines(const std::vector<Call>& calls) {
  std::vector<GridLine> out;
  for (const GridLine& g : gridLines(calls))
    if (g.from.y == g.to.y) out.push_back(g);
  return out;
}

// A run of SetPixel calls closed by a TextOut is one curve with its label.
std::vector<Curve> curves(const std::vector<Call>& calls) {
  std::vector<Curve> out;
  std::vector<Call> points;
  for (const Call& c : calls) {
    if (c.op == Op::SetPixel) {
      points.push_back(c);
    } else if (c.op == Op::TextOut && !points.empty()) {
      out.push_back({points, c});
      points.clear();
    }
  }
  return out;
}

// The plot window at its design size, on black as the plot buttons leave
// it, with the control window's default texts in the four self-discharge
// boxes.
class SdcpTest : public ::testing::Test {
 protected:
  model::engine::Model model;
  model::engine::State& state = model.state;

  void paint(int mode, std::string_view separator = ".") {
    state.plotMode = static_cast<std::uint8_t>(mode);
    plots::sdcp::formPaint(
        canvas, model.state,
        [this](model::settings::Key key) {
          const std::string name(model::settings::row(key).name);
          const auto it = edits.find(name);
          if (it == edits.end()) throw std::logic_error("unexpected edit box " + std::string(name));
          return it->second;
        },
        separator);
  }

  std::map<std::string, std::string> edits = {
      {"inpSelDisSpread", "0.05"},
      {"inpSelfDischarge", "0.401157"},
      {"inpk", "0.06973"},
      {"inpKb", "4250"},
  };
  RecordingCanvas canvas{696, 480};
};

// The fraction grid of both modes: y = 430 − trunc(0.05·k × 425).
void expectFractionGrid(const std::vector<Call>& calls) {
  const char* const labels[] = {"0.05", "0.1",  "0.15", "0.2",  "0.25", "0.3",  "0.35",
                                "0.4",  "0.45", "0.5",  "0.55", "0.6",  "0.65", "0.7",
                                "0.75", "0.8",  "0.85", "0.9",  "0.95", "1"};
  const std::vector<GridLine> lines = horizontalLines(calls);
  ASSERT_EQ(lines.size(), 20u);
  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE("fraction line " + std::to_string(k));
    const GridLine& g = lines[static_cast<std::size_t>(k - 1)];
    const int y = 430 - k * 2125 / 100;
    EXPECT_EQ(g.from, (Call{Op::MoveTo, 50, y, raster::canvas::kGrey, {}}));
    EXPECT_EQ(g.to, (Call{Op::LineTo, 696, y, raster::canvas::kGrey, {}}));
    EXPECT_EQ(g.label, (Call{Op::TextOut, 2, y, raster::canvas::kYellow, labels[k - 1]}));
  }
  EXPECT_EQ(lines.front().from.y, 409);
  EXPECT_EQ(lines[1].from.y, 388);
  EXPECT_EQ(lines[18].from.y, 27);
  EXPECT_EQ(lines.back().from.y, 5);
}

TEST_F(SdcpTest, EveryPaintStartsWithTheTwoAxesInWhite) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    canvas.clearCalls();
    paint(mode);
    const std::vector<Call> axes(canvas.calls().begin(), canvas.calls().begin() + 5);
    const std::vector<Call> expected = {
        {Op::SetPenColour, 0, 0, raster::canvas::kWhite, {}},
        {Op::MoveTo, 50, 430, raster::canvas::kWhite, {}},
        {Op::LineTo, 696, 430, raster::canvas::kWhite, {}},
        {Op::MoveTo, 50, 430, raster::canvas::kWhite, {}},
        {Op::LineTo, 50, 50, raster::canvas::kWhite, {}},
    };
    EXPECT_EQ(axes, expected);
  }
  // A mode beyond the two draws the axes and nothing more.
  EXPECT_EQ(canvas.calls().size(), 5u);
}

TEST_F(SdcpTest, SelfDischargeGridsAt696x480) {
  paint(0);
  const std::vector<GridLine> lines = verticalLines(canvas.calls());
  ASSERT_EQ(lines.size(), 20u);
  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE("time line " + std::to_string(k));
    const GridLine& g = lines[static_cast<std::size_t>(k - 1)];
    // 10·k days at 3.205 pixels per day.
    const int x = 50 + k * 3205 / 100;
    EXPECT_EQ(g.from, (Call{Op::MoveTo, x, 50, raster::canvas::kGrey, {}}));
    EXPECT_EQ(g.to, (Call{Op::LineTo, x, 430, raster::canvas::kGrey, {}}));
    EXPECT_EQ(g.label,
              (Call{Op::TextOut, x + 5, 430, raster::canvas::kYellow, std::to_string(10 * k)}));
  }
  EXPECT_EQ(lines.front().from.x, 82);
  EXPECT_EQ(lines[1].from.x, 114);
  EXPECT_EQ(lines[18].from.x, 658);
  EXPECT_EQ(lines.back().from.x, 691);
  expectFractionGrid(canvas.calls());

  // The labels' opaque cells cover the time axis beneath them.
  EXPECT_EQ(canvas.pixel(84, 430), raster::canvas::kWhite);
  EXPECT_EQ(canvas.pixel(90, 430), raster::canvas::kBlack);
}

TEST_F(SdcpTest, EfficiencyGridsAt696x480) {
  paint(1);
  const std::vector<GridLine> lines = verticalLines(canvas.calls());
  ASSERT_EQ(lines.size(), 19u);
  for (int k = 0; k <= 18; ++k) {
    SCOPED_TRACE("temperature line " + std::to_string(k));
    const GridLine& g = lines[static_cast<std::size_t>(k)];
    // 5·k °C above −40 at 641/90 pixels per °C.
    const int x = 50 + k * 5 * 641 / 90;
    EXPECT_EQ(g.from, (Call{Op::MoveTo, x, 50, raster::canvas::kGrey, {}}));
    EXPECT_EQ(g.to, (Call{Op::LineTo, x, 430, raster::canvas::kGrey, {}}));
    EXPECT_EQ(g.label, (Call{Op::TextOut, x + 5, 430, raster::canvas::kYellow,
                             std::to_string(-40 + 5 * k)}));
  }
  EXPECT_EQ(lines[0].from.x, 50);
  EXPECT_EQ(lines[1].from.x, 85);
  EXPECT_EQ(lines[13].from.x, 512);
  EXPECT_EQ(lines[18].from.x, 691);
  expectFractionGrid(canvas.calls());
}

TEST_F(SdcpTest, LabelsUseTheGivenDecimalSeparator) {
  edits["inpSelDisSpread"] = "0,05";
  edits["inpSelfDischarge"] = "0,401157";
  edits["inpk"] = "0,06973";
  paint(0, ",");
  EXPECT_EQ(horizontalLines(canvas.calls()).front().label.text, "0,05");
  EXPECT_EQ(state.sdk, 0.06973L);
  canvas.clearCalls();
  paint(1, ",");
  EXPECT_EQ(curves(canvas.calls()).front().label.text, "0,01C   ");
}

TEST_F(SdcpTest, SelfDischargeCurvesAtTheDefaults) {
  paint(0);
  const std::vector<Curve> all = curves(canvas.calls());
  ASSERT_EQ(all.size(), 6u * 17u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const int T = -10 + 5 * static_cast<int>(i % 17);
    SCOPED_TRACE("curve " + std::to_string(i) + " at " + std::to_string(T) + " °C");
    const Curve& c = all[i];
    const raster::canvas::Colour colour = static_cast<raster::canvas::Colour>((T + 40) * 10000);
    for (const Call& p : c.points) ASSERT_EQ(p.colour, colour);
    // At time 0 the remaining fraction is exactly 1.
    EXPECT_EQ(c.points.front().x, 50);
    EXPECT_EQ(c.points.front().y, 5);
    // A curve that stays positive runs to about 200 days, one pixel left of
    // the last grid line; one that turns negative ends with that point.
    if (c.points.size() == 1001) {
      EXPECT_EQ(c.points.back().x, 690);
    } else {
      EXPECT_LT(c.points.size(), 1001u);
      EXPECT_GE(c.points.back().y, 430);
      EXPECT_LE(c.points[c.points.size() - 2].y, 430);
    }
    const Call& last = c.points.back();
    EXPECT_EQ(c.label, (Call{Op::TextOut, last.x - 25, last.y - 25, raster::canvas::kYellow,
                             text::numtext::integerText(T) + "    "}));
  }
  EXPECT_EQ(all.front().points.size(), 1001u) << "-10 °C stays positive";
  EXPECT_EQ(all[16].label.text, "70    ");
  // 70 °C turns negative within 200 days; a fraction just below zero
  // truncates onto the time axis, a larger one lands below it.
  EXPECT_GE(all[16].points.back().y, 430);
  EXPECT_LT(all[16].points.size(), 200u);
}

// The number of families a spread draws: the scaling runs from 1 − spread in
// rounded thirds while it stays below 1 + spread and a third still moves it.
std::size_t familiesOf(long double spreadValue) {
  const numeric::Ext spread = spreadValue;
  numeric::Ext scale = numeric::Ext(1) - spread;
  std::size_t families = 1;
  for (;;) {
    const numeric::Ext next = scale + spread / 3;
    if (next == scale || !(next < numeric::Ext(1) + spread)) return families;
    scale = next;
    ++families;
  }
}

TEST_F(SdcpTest, EachSpreadDrawsItsFamiliesAndLeavesTheScalingAt1) {
  const struct Case {
    const char* spread;
    std::size_t families;
  } cases[] = {
      {"0.05", 6},
      {"0.1", 7},  // the sum of rounded thirds stays just below 1.1 after six steps
      {"0", 1},
      {"-0.05", 1},
      // Near 1 a third of these no longer moves the scaling while 1 + spread
      // still rounds above 1: the sweep ends where it stalls (1e-19: 1 − 2 ulp,
      // 1 − 1 ulp, then 1).
      {"3e-20", familiesOf(3e-20L)},
      {"1e-19", 3},
      {"1.6e-19", familiesOf(1.6e-19L)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("spread ") + c.spread);
    model = model::engine::Model{};
    canvas.clearCalls();
    edits["inpSelDisSpread"] = c.spread;
    paint(0);
    EXPECT_EQ(curves(canvas.calls()).size(), c.families * 17);
    EXPECT_EQ(state.sdOfsScale, 1.0L) << "the families' scaling does not outlive the plot";
  }
}

TEST_F(SdcpTest, AFitAfterThePlotEqualsAFitBeforeIt) {
  // The approximation dialog's default points and boxes.
  const double points[7][3] = {{45, 25, 80}, {45, 50, 60}, {45, 100, 30}, {0, 0, 100},
                               {25, 150, 70}, {25, 100, 78}, {25, 50, 90}};
  const auto fit = [&] {
    for (int i = 0; i < model::engine::kFitPoints; ++i)
      state.xySet[i] = i < 7 ? model::engine::XYPoint{points[i][0], points[i][1], points[i][2]}
                             : model::engine::XYPoint{0, 0, 100};
    const auto percent = [](long double p) { return numeric::toDouble(numeric::Ext(p) * 0.01L); };
    const fit::FitOutcome outcome =
        fit::fitSearchCounted(model.state, percent(20), 0.05, percent(0.5));
    return std::vector<long double>{static_cast<long double>(outcome.tested), state.sdKb,
                                    state.sdk, state.sdOfs};
  };
  const std::vector<long double> before = fit();
  model = model::engine::Model{};
  paint(0);
  const std::vector<long double> after = fit();
  EXPECT_EQ(after, before);
  EXPECT_EQ(text::numtext::numberText(after[2]), "0.06310565");
}

TEST_F(SdcpTest, FamiliesFollowTheOffsetScaling) {
  // With a spread of 0.05 the families stand at 0.95, 0.9667, ..., 1.0333:
  // the 35 °C curve of each family ends where sdRemaining at that scaling
  // puts its point at about 200 days, about 3 pixels from its neighbours.
  paint(0);
  const std::vector<Curve> all = curves(canvas.calls());
  ASSERT_EQ(all.size(), 6u * 17u);
  numeric::Ext scale = numeric::Ext(1) - 0.05L;
  for (std::size_t family = 0; family < 6; ++family) {
    SCOPED_TRACE("family " + std::to_string(family));
    state.sdOfsScale = scale.value();
    const numeric::Ext r = model::engine::sdRemaining(model.state, 35, 200);
    const Curve& c = all[family * 17 + 9];
    ASSERT_EQ(c.points.size(), 1001u);
    EXPECT_NEAR(c.points.back().y, 430 - static_cast<int>((r * 425).value()), 1);
    scale = scale + 0.05L / 3;
  }
}

TEST_F(SdcpTest, BadTextStopsThePaintWithTheBoxesBeforeItStored) {
  struct Case {
    const char* box;
    long double sdOfs, sdk, sdKb;
  };
  const model::engine::State start;
  const Case cases[] = {
      {"inpSelDisSpread", start.sdOfs, start.sdk, start.sdKb},
      {"inpSelfDischarge", start.sdOfs, start.sdk, start.sdKb},
      {"inpk", 0.3L, start.sdk, start.sdKb},
      {"inpKb", 0.3L, 0.05L, start.sdKb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    model = model::engine::Model{};
    state.sdOfsScale = 0.5L;
    canvas.clearCalls();
    edits = {{"inpSelDisSpread", "0.05"},
             {"inpSelfDischarge", "0.3"},
             {"inpk", "0.05"},
             {"inpKb", "4000"}};
    edits[c.box] = "1.2.3";
    try {
      paint(0);
      ADD_FAILURE() << "no error";
    } catch (const text::numtext::ConversionError& e) {
      EXPECT_STREQ(e.what(), "'1.2.3' is not a valid floating point value");
    }
    EXPECT_EQ(state.sdOfs, c.sdOfs);
    EXPECT_EQ(state.sdk, c.sdk);
    EXPECT_EQ(state.sdKb, c.sdKb);
    EXPECT_EQ(state.sdOfsScale, 0.5L);
    EXPECT_EQ(gridLines(canvas.calls()).size(), 40u) << "both grids are drawn";
    EXPECT_EQ(canvas.count(Op::SetPixel), 0u) << "no curve is";
  }
}

TEST_F(SdcpTest, ZeroDischargeTimeFailsAfterTheAxes) {
  state.dischTime = 0;
  edits["inpSelfDischarge"] = "0.3";
  try {
    paint(0);
    ADD_FAILURE() << "no error";
  } catch (const numeric::FloatingPointError& e) {
    EXPECT_STREQ(e.what(), "Floating point division by zero");
  }
  EXPECT_EQ(canvas.calls().size(), 5u);
  EXPECT_EQ(canvas.pixel(300, 430), raster::canvas::kWhite);
  EXPECT_EQ(state.sdOfs, 0.401157L) << "the boxes are not read";
}

TEST_F(SdcpTest, TimeGridLabelsAreIntegerParts) {
  state.dischTime = 30;
  paint(0);
  const std::vector<GridLine> lines = verticalLines(canvas.calls());
  ASSERT_EQ(lines.size(), 20u);
  for (int k = 1; k <= 20; ++k)
    EXPECT_EQ(lines[static_cast<std::size_t>(k - 1)].label.text, std::to_string(3 * k / 2));
  EXPECT_EQ(lines[0].label.text, "1");
  EXPECT_EQ(lines[2].label.text, "4");
  EXPECT_EQ(lines[19].label.text, "30");
}

TEST_F(SdcpTest, NegativeDischargeTimeDrawsOneLineAndOnePointPerCurve) {
  state.dischTime = -200;
  paint(0);
  EXPECT_EQ(verticalLines(canvas.calls()).size(), 1u);
  const std::vector<Curve> all = curves(canvas.calls());
  ASSERT_EQ(all.size(), 6u * 17u);
  for (const Curve& c : all) EXPECT_EQ(c.points.size(), 1u);
}

TEST_F(SdcpTest, TimeStepsThatUnderflowToZeroEndTheirLoops) {
  // A window 55 pixels wide has a time scale of 0, so a discharge time of a
  // few denormals raises nothing; its twentieth and thousandth are 0.
  RecordingCanvas narrow(55, 480);
  state.dischTime = 0x1p-16443L;
  state.plotMode = 0;
  plots::sdcp::formPaint(
      narrow, model.state,
      [this](model::settings::Key key) {
        return edits.at(std::string(model::settings::row(key).name));
      },
      ".");
  EXPECT_EQ(verticalLines(narrow.calls()).size(), 1u);
  const std::vector<Curve> all = curves(narrow.calls());
  ASSERT_EQ(all.size(), 6u * 17u);
  for (const Curve& c : all) EXPECT_EQ(c.points.size(), 1u);
}

TEST_F(SdcpTest, EfficiencyCurves) {
  edits.clear();  // mode 1 reads no edit box
  const model::engine::State before = state;
  paint(1);
  const long double currents[] = {0.01L, 0.02L, 0.05L, 0.1L, 0.2L, 0.5L, 1, 2, 3, 4, 5};
  const raster::canvas::Colour colours[] = {0xFFFF9B,         0xFFFF37,         0xFFFFFF - 500,
                                            0xFFFFFF - 1000,  0xFFFFFF - 2000,  0xFFFFFF - 5000,
                                            0xFFD8EF,         0xFFFFFF - 20000, 0xFFFFFF - 30000,
                                            0xFFFFFF - 40000, 0xFF3CAF};
  const std::vector<Curve> all = curves(canvas.calls());
  ASSERT_EQ(all.size(), 11u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE("current " + text::numtext::numberText(currents[i]));
    const Curve& c = all[i];
    for (const Call& p : c.points) ASSERT_EQ(p.colour, colours[i]);
    EXPECT_EQ(c.points.front().x, 691) << "starts at 50 °C";
    // A curve above zero throughout runs to about −40 °C; one that reaches
    // zero ends with that point.
    if (c.points.size() == 901) {
      EXPECT_EQ(c.points.back().x, 50);
    } else {
      EXPECT_LT(c.points.size(), 901u);
      EXPECT_GE(c.points.back().y, 430);
    }
    const Call& last = c.points.back();
    EXPECT_EQ(c.label, (Call{Op::TextOut, last.x + 20, last.y - 25, raster::canvas::kYellow,
                             text::numtext::numberText(currents[i]) + "C   "}));
  }
  EXPECT_EQ(all[0].points.size(), 901u);
  EXPECT_EQ(all[0].label.text, "0.01C   ");
  EXPECT_LT(all[10].points.size(), 901u) << "5 CA falls to zero before −40 °C";
  EXPECT_EQ(all[6].points.front().y, 48) << "1 CA starts at an efficiency of 0.9";

  EXPECT_EQ(state.sdOfs, before.sdOfs);
  EXPECT_EQ(state.sdk, before.sdk);
  EXPECT_EQ(state.sdKb, before.sdKb);
  EXPECT_EQ(state.sdOfsScale, before.sdOfsScale);
}

TEST_F(SdcpTest, PaintingAgainOverThePictureChangesNothing) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    canvas.erase();
    paint(mode);
    const std::vector<std::uint8_t> once = canvas.pngBytes();
    paint(mode);
    EXPECT_EQ(canvas.pngBytes(), once);
  }
}

}  // namespace
