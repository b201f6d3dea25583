// The report pictures' axes and thinning, and the surface's formats.

#include "core/report/report_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/raster/cairo_canvas.h"
#include "core/report/report_text.h"

namespace {

TEST(ReportPlot, TimeUnitFitsTheSpan) {
  struct Case {
    long double spanS;
    std::string_view unit;
  };
  const Case cases[] = {
      {30, "s"},           {119, "s"},           {120, "min"},       {600, "min"},
      {7199, "min"},       {7200, "h"},          {5 * 3600.0L, "h"}, {47 * 3600.0L, "h"},
      {2 * 86400.0L, "d"}, {80 * 86400.0L, "d"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report::report_plot::timeUnitFor(c.spanS).symbol, c.unit)
        << static_cast<double>(c.spanS);
}

TEST(ReportPlot, TicksAreRoundAndCoverTheRange) {
  struct Case {
    double low, high;
    int most;
    double step;
    std::vector<double> ticks;
  };
  const Case cases[] = {
      {0, 100, 4, 50, {0, 50, 100}},      {0, 81.8, 5, 20, {0, 20, 40, 60, 80}},
      {-21.6, 21.6, 4, 20, {-20, 0, 20}}, {0.00009, 0.00013, 2, 0.00002, {0.0001, 0.00012}},
      {40, 60, 2, 10, {40, 50, 60}},
  };
  for (const Case& c : cases) {
    double step = 0;
    const std::vector<double> ticks = report::report_plot::roundTicks(c.low, c.high, c.most, &step);
    EXPECT_DOUBLE_EQ(step, c.step) << c.low << ".." << c.high;
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << ".." << c.high;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
  }
  // A range without width, or not finite, gives one tick rather than a loop.
  EXPECT_EQ(report::report_plot::roundTicks(5, 5, 4).size(), 1u);
  EXPECT_EQ(report::report_plot::roundTicks(0, INFINITY, 4).size(), 1u);
  EXPECT_EQ(report::report_plot::tickText(0.00012, 0.00002), "0.00012");
  EXPECT_EQ(report::report_plot::tickText(-20, 20), "-20");
}

// Thinning keeps every column's extremes, in their order, so no peak is
// lost, and at most four points a column.
TEST(ReportPlot, ThinningKeepsEachColumnsExtremes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(0, 100);
  std::vector<raster::picture::Point> line;
  for (int i = 0; i < 100000; ++i) line.push_back({i / 1000.0, value(random)});
  line[51234].y = -5;   // a dip in column 51
  line[77001].y = 205;  // a peak in column 77
  const std::vector<raster::picture::Point> thin = report::report_plot::thinned(line);
  EXPECT_LE(thin.size(), 400u);
  for (int column = 0; column < 100; ++column) {
    double low = INFINITY, high = -INFINITY, thinLow = INFINITY, thinHigh = -INFINITY;
    for (const raster::picture::Point& p : line)
      if (std::floor(p.x) == column) low = std::min(low, p.y), high = std::max(high, p.y);
    for (const raster::picture::Point& p : thin)
      if (std::floor(p.x) == column)
        thinLow = std::min(thinLow, p.y), thinHigh = std::max(thinHigh, p.y);
    EXPECT_EQ(thinLow, low) << column;
    EXPECT_EQ(thinHigh, high) << column;
  }
  for (std::size_t i = 1; i < thin.size(); ++i) EXPECT_LE(thin[i - 1].x, thin[i].x);
  EXPECT_EQ(thin.front().x, line.front().x);
  EXPECT_EQ(thin.back().x, line.back().x);
  // A short line is kept as it is.
  const std::vector<raster::picture::Point> two{{0, 1}, {5, 2}};
  EXPECT_EQ(report::report_plot::thinned(two).size(), 2u);
}

// What a picture drew, in the order it drew it.
class RecordingPainter final : public raster::picture::Painter {
 public:
  struct Line {
    std::vector<raster::picture::Point> points;
    raster::picture::Rgb colour;
    double width;
    bool dashed;
  };
  struct Text {
    double x, y;
    std::string text;
  };
  std::vector<Line> lines;
  std::vector<Text> texts;

  void fillRect(double, double, double, double, raster::picture::Rgb) override {}
  void strokeRect(double, double, double, double, raster::picture::Rgb, double) override {}
  void polyline(const std::vector<raster::picture::Point>& points, raster::picture::Rgb colour,
                double width, bool dashed) override {
    lines.push_back({points, colour, width, dashed});
  }
  void marker(raster::picture::Point, double, raster::picture::Rgb) override {}
  void text(double x, double y, std::string_view utf8, raster::picture::Font, raster::picture::Rgb,
            raster::picture::Anchor, bool) override {
    texts.push_back({x, y, std::string(utf8)});
  }
  void pushClip(double, double, double, double) override {}
  void popClip() override {}

  bool hasText(std::string_view text) const {
    return std::any_of(texts.begin(), texts.end(), [&](const Text& t) { return t.text == text; });
  }
  // The lines of more than two points (traces, not legend swatches or
  // marks) in a look.
  std::vector<const Line*> traces(report::report_plot::LineLook look) const {
    std::vector<const Line*> out;
    for (const Line& l : lines)
      if (l.points.size() > 2 && l.colour == look.colour && l.dashed == look.dashed)
        out.push_back(&l);
    return out;
  }
};

// A two-day run of block ends: the built-in gauge a little high, and other
// gauges `lowPoints` below the true cell, each followed for `blocks` block
// ends.
struct GaugeRun {
  model::accuracy::Tracker builtIn;
  std::vector<model::accuracy::Tracker> others;

  GaugeRun(const std::vector<std::pair<int, long double>>& blocksAndLowPoints, int blocks = 288) {
    model::engine::State s;
    s.fullCharge = 3600;
    builtIn.start();
    others.resize(blocksAndLowPoints.size());
    for (model::accuracy::Tracker& t : others) t.start();
    for (int b = 1; b <= blocks; ++b) {
      s.simTime = 600.0L * b;
      s.dischargedCharge = 4.0L * b;
      s.ggDischarged = static_cast<float>(4.0L * b - 3);
      builtIn.blockEnded(s, {});
      for (std::size_t g = 0; g < others.size(); ++g)
        if (b <= blocksAndLowPoints[g].first)
          others[g].blockEnded(s, {},
                               model::engine::storedCharge(s) - blocksAndLowPoints[g].second * 36);
    }
    builtIn.finish(s, model::run::RunEnd::Stopped, "");
    for (model::accuracy::Tracker& t : others) t.finish(s, model::run::RunEnd::Stopped, "", false);
  }
};

// Every other gauge is drawn in its own look in both panels, named in the
// legend with how it ended, and summed up in a line; one that ended early
// stops there, crossed out; the error axis widens to the largest error of
// any gauge.
TEST(ReportPlot, OtherGaugesAreDrawnInTheirOwnLooksWithALegend) {
  const GaugeRun run({{288, 12}, {100, 2}, {288, 1}});
  const std::vector<report::report_plot::GaugeLine> gauges{{"alpha", 0, &run.others[0], ""},
                                                           {"beta", 1, &run.others[1], "crashed"},
                                                           {"gamma", 4, &run.others[2], ""}};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "paper");
    const report::report_plot::Style style = report::report_plot::styleFor(dark);
    RecordingPainter with, without;
    report::report_plot::drawAccuracy(with, 900, 700, run.builtIn, "title", style, {}, nullptr,
                                      gauges);
    report::report_plot::drawAccuracy(without, 900, 700, run.builtIn, "title", style);

    for (const char* legend : {"alpha", "beta (crashed)", "gamma"}) {
      EXPECT_TRUE(with.hasText(legend)) << legend;
      EXPECT_FALSE(without.hasText(legend)) << legend;
    }
    EXPECT_TRUE(std::any_of(with.texts.begin(), with.texts.end(), [](const auto& t) {
      return t.text.starts_with("alpha: largest -12.0 points");
    }));

    double alphaEnd = 0, betaEnd = 0;
    for (const report::report_plot::GaugeLine& g : gauges) {
      SCOPED_TRACE(g.name);
      const report::report_plot::LineLook look =
          report::report_plot::gaugeLook(style, g.colourIndex);
      // Its state of charge and its error.
      const std::vector<const RecordingPainter::Line*> traces = with.traces(look);
      ASSERT_EQ(traces.size(), 2u);
      EXPECT_TRUE(without.traces(look).empty());
      double end = 0;
      for (const auto* line : traces) end = std::max(end, line->points.back().x);
      if (g.name == "alpha") alphaEnd = end;
      if (g.name == "beta") betaEnd = end;
      // The cross where it stopped: two strokes in each panel.
      const auto crossStrokes =
          std::count_if(with.lines.begin(), with.lines.end(), [&](const auto& l) {
            return l.points.size() == 2 && l.colour == look.colour && l.width == 2;
          });
      EXPECT_EQ(crossStrokes, g.endedEarly.empty() ? 0 : 4);
    }
    // Beta ended at a third of the run.
    EXPECT_LT(betaEnd, alphaEnd * 0.5);
    // Alpha's 12 points widen the error axis past the built-in gauge's.
    EXPECT_TRUE(with.hasText("-10"));
    EXPECT_FALSE(without.hasText("-10"));
  }
}

// The looks: every colour of a style differs from the others and from the
// built-in lines' and the background; after the colours they come again
// dashed, then solid.
TEST(ReportPlot, GaugeLooksStayApartFromEachOtherAndTheBuiltInLines) {
  for (const report::report_plot::Style& style :
       {report::report_plot::paperStyle(), report::report_plot::darkStyle()}) {
    std::vector<raster::picture::Rgb> seen{style.background, style.trueCell, style.gauge,
                                           style.error};
    for (std::size_t i = 0; i < report::report_plot::kGaugeColours; ++i) {
      const report::report_plot::LineLook look = report::report_plot::gaugeLook(style, i);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), look.colour), 0) << i;
      seen.push_back(look.colour);
      EXPECT_FALSE(look.dashed);
      const report::report_plot::LineLook again =
          report::report_plot::gaugeLook(style, i + report::report_plot::kGaugeColours);
      EXPECT_EQ(again.colour, look.colour);
      EXPECT_TRUE(again.dashed);
      EXPECT_FALSE(
          report::report_plot::gaugeLook(style, i + 2 * report::report_plot::kGaugeColours).dashed);
    }
  }
}

// Many gauges with long names take legend rows of their own: the plots
// move down below them, and no entry runs off the picture.
TEST(ReportPlot, ManyGaugesLegendRowsStayAboveThePlots) {
  const GaugeRun run(std::vector<std::pair<int, long double>>(10, {288, 1}), 20);
  std::vector<report::report_plot::GaugeLine> gauges;
  for (std::size_t i = 0; i < run.others.size(); ++i)
    gauges.push_back({"firmware build " + std::to_string(1000 + i), i, &run.others[i], ""});
  const int width = 640, height = 720;
  const report::report_plot::AccuracyLayout plain =
      report::report_plot::accuracyLayout(width, height, run.builtIn);
  const report::report_plot::AccuracyLayout layout =
      report::report_plot::accuracyLayout(width, height, run.builtIn, {}, gauges);
  EXPECT_GT(layout.top, plain.top + 18);
  RecordingPainter p;
  report::report_plot::drawAccuracy(p, width, height, run.builtIn, "title",
                                    report::report_plot::paperStyle(), {}, nullptr, gauges);
  for (const report::report_plot::GaugeLine& g : gauges) {
    const auto entry = std::find_if(p.texts.begin(), p.texts.end(),
                                    [&](const auto& t) { return t.text == g.name; });
    ASSERT_NE(entry, p.texts.end()) << g.name;
    EXPECT_LT(entry->y, layout.top) << g.name;
    EXPECT_LE(entry->x + raster::picture::textWidth(g.name, {12, false}), width) << g.name;
  }
}

TEST(ReportPlot, CaptionsAreWordsWithUnits) {
  EXPECT_EQ(report::report_plot::settingCaption(model::settings::Key::inpsTempDC),
            "Mean temperature [°C]");
  EXPECT_EQ(report::report_plot::columnCaption("inpsTempDC"), "Mean temperature [°C]");
  EXPECT_EQ(report::report_plot::columnCaption("max_abs_error_pct"),
            "largest gauge error [percentage points]");
  EXPECT_EQ(report::report_plot::columnCaption("M_ADC"), "Simulate the 10-bit converter's error");
  EXPECT_EQ(report::report_plot::columnCaption("something_else"), "something_else");
  EXPECT_EQ(report::report_plot::runTitle("built-in load and temperature",
                                          {{"inpsTempDC", "30"}, {"M_ADC", "0"}}),
            "built-in load and temperature; mean temperature 30 °C, without simulate the 10-bit "
            "converter's error");
  EXPECT_EQ(report::report_plot::changedSettings({{"inpsTempDC", "50"}, {"inpsRsense", "0.5"}}),
            (std::vector<std::pair<std::string, std::string>>{{"inpsRsense", "0.5"}}));
  EXPECT_EQ(report::report_plot::spanText(600), "10 min");
  EXPECT_EQ(report::report_plot::spanText(5 * 3600), "5 h");
  EXPECT_EQ(report::report_plot::spanText(81.83L * 86400), "81.8 d");
}

TEST(CairoCanvas, FormatByExtension) {
  using raster::picture::Format;
  EXPECT_EQ(raster::picture::formatOf("a.png"), Format::Png);
  EXPECT_EQ(raster::picture::formatOf("dir.v2/a.SVG"), Format::Svg);
  EXPECT_EQ(raster::picture::formatOf("a.Pdf"), Format::Pdf);
  EXPECT_EQ(raster::picture::formatOf("a.svg.txt"), std::nullopt);
  EXPECT_EQ(raster::picture::formatOf("dir.svg/a"), std::nullopt);
  EXPECT_EQ(raster::picture::formatOf("a"), std::nullopt);
}

// Text is escaped in SVG, numbers are written with a point whatever the
// locale, and each format has its own signature.
TEST(CairoCanvas, EachFormatWritesItsFile) {
  const raster::picture::Drawing draw = [](raster::picture::Painter& p) {
    p.fillRect(0, 0, 40, 30, raster::picture::rgb(0xFFFFFF));
    p.polyline({{1.25, 2.5}, {30, 20}}, raster::picture::rgb(0x1F77B4), 1.5);
    p.text(2, 12, "a < b & \"c\"", {12, false}, raster::picture::rgb(0));
  };
  const std::string svg = raster::picture::render(raster::picture::Format::Svg, 40, 30, draw);
  EXPECT_NE(svg.find("points=\"1.25,2.5 30,20\""), std::string::npos) << svg;
  EXPECT_NE(svg.find(">a &lt; b &amp; &quot;c&quot;</text>"), std::string::npos) << svg;
  EXPECT_EQ(raster::picture::render(raster::picture::Format::Png, 40, 30, draw).substr(1, 3),
            "PNG");
  EXPECT_EQ(raster::picture::render(raster::picture::Format::Pdf, 40, 30, draw).substr(0, 5),
            "%PDF-");
  EXPECT_THROW(raster::picture::render(raster::picture::Format::Png, 0, 30, draw),
               std::invalid_argument);
  EXPECT_THROW(raster::picture::render(raster::picture::Format::Svg, 9000, 9000, draw),
               std::invalid_argument);
  // Wider text measures wider.
  EXPECT_GT(raster::picture::textWidth("state of charge", {12, false}),
            raster::picture::textWidth("state", {12, false}));
}

// Small errors keep their first digits; a zero has no sign.
TEST(ReportText, AccuracyLineOfARunWithoutBlocks) {
  model::accuracy::Tracker tracker;
  tracker.start();
  tracker.finish(model::engine::State{}, model::run::RunEnd::Stopped, "");
  EXPECT_EQ(report::report_text::accuracyLine(tracker),
            "gauge error: no block completed; no warnings");
}

TEST(ReportText, ClippingAdviceNamesTheFullScaleAndTheSenseResistor) {
  const report::report_text::Converter converter{1, 10, 0, 0};
  EXPECT_EQ(converter.fullScaleCurrent(), 1);
  EXPECT_EQ((report::report_text::Converter{2, 12, 0, 0}.fullScaleCurrent()), 0.5L);
  const model::accuracy::Warning clipped{model::accuracy::WarningKind::ConverterClipped, 0,
                                         "clipped"};
  const std::string advice = report::report_text::warningAdvice(clipped, converter, 2.5L);
  EXPECT_NE(advice.find("full-scale current of 1 CA"), std::string::npos) << advice;
  EXPECT_NE(advice.find("a sense resistor below 0.4 V/CA (now 1 V/CA)"), std::string::npos)
      << advice;
  const std::string unknown = report::report_text::warningAdvice(clipped, converter, std::nullopt);
  EXPECT_NE(unknown.find("smaller sense resistor"), std::string::npos) << unknown;
}

}  // namespace
