// The report pictures: the gauge's accuracy over a run, the run's time graph
// with axes (true and gauge state of charge, current, temperature), and a
// study's figure against a varied setting. Drawn on a raster::picture::Painter, so
// one drawing gives PNG, SVG, PDF and the desktop's window.
//
// Axes fit what they show: a time axis counts in seconds, minutes, hours or
// days, whichever fits the run's span, and says which; value axes step by 1,
// 2 or 5 times a power of ten. Every axis and legend names its quantity and
// unit in words, from the settings table or the accuracy figures' meanings,
// never by a setting's key.
//
// Long runs are thinned to the pixel grid, not sampled: each pixel column
// keeps the first, the lowest, the highest and the last point that fall in
// it, so every peak shows and a picture of an 80-day run costs a few
// thousand points. The true cell is drawn at every simulated second where
// the run kept it (RunSeries, thinned as it goes), else at every graph
// point; the gauge as what it reports: a step at each block's end, where it
// books its count.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/formats/study.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/model/time_series.h"
#include "core/plots/study_plot.h"
#include "core/raster/cairo_canvas.h"

namespace report::report_plot {

// The colours a gauge riding beside the built-in one takes, in turn; after
// them the same colours again, dashed.
inline constexpr std::size_t kGaugeColours = 4;

struct Style {
  raster::picture::Rgb background, text, grid, frame, trueCell, gauge, error, current, temperature;
  // Colours of the other gauges (plugins): from the palette of Okabe and
  // Ito, which stays distinct for colour-blind readers, with those too near
  // the built-in lines' colours (or too pale for paper) left out.
  std::array<raster::picture::Rgb, kGaugeColours> gauges;
};
// White paper, as plotting libraries draw; dark as the desktop's windows.
Style paperStyle();
Style darkStyle();
inline Style styleFor(bool dark) {
  return dark ? darkStyle() : paperStyle();
}

// A gauge that rode the run beside the built-in one (a firmware team's
// plugin), as the pictures draw it: its state of charge and its error at
// the block ends, where the built-in gauge's are taken, in a look of its
// own, named in the legend. A gauge that ended early is drawn up to its
// last block end, marked there with a cross.
struct GaugeLine {
  std::string name;             // the legend's text
  std::size_t colourIndex = 0;  // its place among the run's gauges: it picks the look
  // Its block ends and figures; the caller's, and must outlive the drawing.
  const model::accuracy::Tracker* tracker = nullptr;
  // How it ended when it stopped before the run did ("crashed"); empty when
  // it followed the whole run.
  std::string endedEarly;
};

// How a gauge's line looks: a colour of the style's, dashed once the
// colours have all been used.
struct LineLook {
  raster::picture::Rgb colour;
  bool dashed = false;
};
LineLook gaugeLook(const Style& style, std::size_t colourIndex);

// The unit a time axis counts in.
struct TimeUnit {
  std::string_view symbol;  // "s", "min", "h", "d"
  long double seconds;      // seconds per unit
};
// The largest unit in which `spanS` is at least two units long (seconds
// below two minutes).
TimeUnit timeUnitFor(long double spanS);

// Round tick values from `low` to `high`: 1, 2 or 5 times a power of ten
// apart, at most about `most` intervals; `step` receives the spacing.
std::vector<double> roundTicks(double low, double high, int most, double* step = nullptr);
// A tick's label with as few decimals as the step needs, with a point.
std::string tickText(double value, double step);

// "Mean temperature [°C]": the setting's meaning and unit.
std::string settingCaption(model::settings::Key key);
// "largest gauge error [percentage points]" for a figure of the results, a
// setting's caption for a setting's name, the column's name otherwise.
std::string columnCaption(std::string_view column);

// The run's graph points, as the time graph draws them.
struct GraphSample {
  double timeS;        // simulated time, s
  float trueSocPct;    // the true cell's stored charge over its full charge, %
  float currentCA;     // + discharge, CA
  float temperatureC;  // °C
};
// The graph point of a state: the true cell's charge as the time graph
// draws it (trickle charge taken before the self-discharge).
GraphSample graphSampleOf(const model::engine::State& s);

// What a host keeps of a run for its pictures, bounded however long the run
// goes on: the true cell's state of charge at the run's start, after every
// simulated step and after every block's accounting; the current and the
// temperature at every graph point.
struct RunSeries {
  model::time_series::ThinnedSeries trueSocPct;    // %
  model::time_series::ThinnedSeries currentCA;     // + discharge, CA
  model::time_series::ThinnedSeries temperatureC;  // °C

  void clear();
  // A new run: what was kept goes, and the full cell at time zero comes.
  void runStarted(const model::engine::State& s);
  void addTrueCell(const model::engine::State& s);
  void addGraphPoint(const model::engine::State& s);
  // The largest magnitude of the current kept, none while nothing is.
  std::optional<long double> largestCurrentCA() const;
};

// Collects a run's RunSeries: the true cell from every step, through
// model::run::RunOptions::stepObserver; the host tells it the run's start, its
// block ends and graph points.
class RunSeriesCollector final : public model::run::StepObserver {
 public:
  void stepEnded(const model::engine::State& s) override { series_.addTrueCell(s); }
  RunSeries& series() { return series_; }
  const RunSeries& series() const { return series_; }

 private:
  RunSeries series_;
};

// A line in pixels, in time order, thinned to at most four points per
// pixel column (first, lowest, highest, last in their order).
std::vector<raster::picture::Point> thinned(const std::vector<raster::picture::Point>& line);

// A part of the run's time to show, in simulated seconds; none: all of it.
struct TimeWindow {
  long double fromS = 0;
  long double toS = 0;
};

// The accuracy picture: the two states of charge, the error below them,
// and the figures and warnings as text underneath. The true cell from
// `trueCell` (every second) where given and not empty, else at the block
// ends; the gauge and the error always at the block ends, where the
// figures are taken. `gauges`: other gauges that rode the run, each drawn
// with its error in its own look, named in the legend and summed up in a
// line of text; without any, the picture is the built-in gauge's alone.
void drawAccuracy(raster::picture::Painter& painter, int width, int height,
                  const model::accuracy::Tracker& tracker, std::string_view title,
                  const Style& style, std::optional<TimeWindow> window = {},
                  const model::time_series::ThinnedSeries* trueCell = nullptr,
                  std::span<const GaugeLine> gauges = {});

// Where drawAccuracy put its time axis, for reading a position back.
struct AccuracyLayout {
  double left = 0, right = 0, top = 0, bottom = 0;  // the plotting area, px
  long double fromS = 0, toS = 1;                   // its time range, s
};
AccuracyLayout accuracyLayout(int width, int height, const model::accuracy::Tracker& tracker,
                              std::optional<TimeWindow> window = {},
                              std::span<const GaugeLine> gauges = {});

// The run's time graph with axes: state of charge (true and gauge), current
// and temperature, over the run's time.
void drawRunGraph(raster::picture::Painter& painter, int width, int height,
                  const std::vector<GraphSample>& samples, const model::accuracy::Tracker& tracker,
                  std::string_view title, const Style& style);
// The same from what a host kept of the run: the true cell at every second,
// and the state of charge of each of `gauges` beside the built-in gauge's.
void drawRunGraph(raster::picture::Painter& painter, int width, int height, const RunSeries& series,
                  const model::accuracy::Tracker& tracker, std::string_view title,
                  const Style& style, std::span<const GaugeLine> gauges = {});

// A study's figure against one setting, a line per value of another.
// Throws formats::study::StudyError as plots::study_plot::drawStudyPlot does.
void drawStudy(raster::picture::Painter& painter, int width, int height,
               const formats::study::Results& results, const plots::study_plot::PlotChoice& choice,
               const Style& style);

// A fit's picture: the measured points against the law's curves, charge
// left over storage time, a colour per measured temperature; the grid's
// parameters as solid curves, a refinement's dashed. A stretch where the
// law raises a floating-point error is left out.
void drawFit(raster::picture::Painter& painter, int width, int height,
             const std::array<model::engine::XYPoint, model::engine::kFitPoints>& points,
             const std::optional<model::engine::SelfDischargeParams>& grid,
             const std::optional<model::engine::SelfDischargeParams>& refined, const Style& style);

// What a run was, for a title: the stimulus, and the settings that differ
// from the defaults in words ("mean temperature 30 °C").
std::string runTitle(std::string_view stimulus,
                     const std::vector<std::pair<std::string, std::string>>& changedSettings);

// The (name, text) pairs of `given` whose text differs from the setting's
// default; names the table does not know are kept as given.
std::vector<std::pair<std::string, std::string>> changedSettings(
    const std::vector<std::pair<std::string, std::string>>& given);

// The run's span as a user reads it: "10 min", "5 h", "81.8 d".
std::string spanText(long double seconds);

}  // namespace report::report_plot
