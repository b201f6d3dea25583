// What the report pictures cost for a long run: the default run to the
// empty cell (about 82 simulated days, some 700 000 graph points and 11 800
// block ends), drawn at 1600 × 1000 as PNG, SVG and PDF. Each picture is
// drawn twice: with the true cell at the graph points or block ends, and
// with the true cell at every second as the hosts keep it (RunSeries,
// thinned as the run goes). The SVG's size is reported as a counter:
// thinned to the pixel grid it stays far below 1 MB.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/raster/cairo_canvas.h"
#include "core/report/report_plot.h"
#include "support/test_host.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

// The benchmarks' host, keeping the series as the program's hosts do: the
// full cell at the start, every block end and every graph point.
struct SeriesHost : testing_support::TestHost {
  using TestHost::TestHost;
  report::report_plot::RunSeriesCollector collector;
  void runStarted() override {
    TestHost::runStarted();
    collector.series().runStarted(model.state);
  }
  void blockEnded(const model::run::BlockEnd& block) override {
    TestHost::blockEnded(block);
    collector.series().addTrueCell(model.state);
  }
  void graphPoint() override {
    TestHost::graphPoint();
    collector.series().addGraphPoint(model.state);
  }
};

struct LongRun {
  model::engine::Model model;
  SeriesHost host{model};
  std::vector<report::report_plot::GraphSample> samples;
};

const LongRun& longRun() {
  static const LongRun* run = [] {
    auto* r = new LongRun;
    r->host.keepListing = false;
    r->host.tracker.emplace();
    r->host.onGraphPoint = [r] {
      r->samples.push_back(report::report_plot::graphSampleOf(r->model.state));
    };
    model::run::RunOptions options;
    options.stepObserver = &r->host.collector;
    model::run::btnSimulClick(r->model, r->host, options);
    r->host.onGraphPoint = nullptr;
    return r;
  }();
  return *run;
}

void drawPicture(benchmark::State& bench, bool graph, raster::picture::Format format,
                 bool everySecond) {
  const LongRun& r = longRun();
  const report::report_plot::Style style = report::report_plot::paperStyle();
  const report::report_plot::RunSeries& series = r.host.collector.series();
  const raster::picture::Drawing draw = [&](raster::picture::Painter& p) {
    if (graph && everySecond)
      report::report_plot::drawRunGraph(p, kWidth, kHeight, series, *r.host.tracker, "Time graph",
                                        style);
    else if (graph)
      report::report_plot::drawRunGraph(p, kWidth, kHeight, r.samples, *r.host.tracker,
                                        "Time graph", style);
    else
      report::report_plot::drawAccuracy(p, kWidth, kHeight, *r.host.tracker, "Gauge accuracy",
                                        style, {}, everySecond ? &series.trueSocPct : nullptr);
  };
  std::size_t bytes = 0;
  for (auto _ : bench) {
    const std::string file = raster::picture::render(format, kWidth, kHeight, draw);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  bench.counters["file_bytes"] = static_cast<double>(bytes);
  bench.counters["graph_points"] = static_cast<double>(r.samples.size());
  bench.counters["simulated_days"] = r.samples.empty() ? 0 : r.samples.back().timeS / 86400;
}

void BM_AccuracyPicture(benchmark::State& bench) {
  drawPicture(bench, false, static_cast<raster::picture::Format>(bench.range(0)),
              bench.range(1) != 0);
}
void BM_TimeGraphPicture(benchmark::State& bench) {
  drawPicture(bench, true, static_cast<raster::picture::Format>(bench.range(0)),
              bench.range(1) != 0);
}

// Arguments: the format (0 PNG, 1 SVG, 2 PDF); the true cell at every
// second (1) or at the graph points or block ends (0).
BENCHMARK(BM_AccuracyPicture)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"format", "every_second"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeGraphPicture)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"format", "every_second"})
    ->Unit(benchmark::kMillisecond);

// The accuracy picture with plugin gauges beside the built-in one, as the
// desktop's window redraws it during a run: each gauge a copy of the long
// run's tracker (11 800 block ends), drawn in its own look. Argument: the
// number of plugin gauges.
void BM_AccuracyPictureWithGauges(benchmark::State& bench) {
  const LongRun& r = longRun();
  const report::report_plot::Style style = report::report_plot::darkStyle();
  const report::report_plot::RunSeries& series = r.host.collector.series();
  const std::vector<model::accuracy::Tracker> trackers(static_cast<std::size_t>(bench.range(0)),
                                                       *r.host.tracker);
  std::vector<report::report_plot::GaugeLine> gauges;
  for (std::size_t i = 0; i < trackers.size(); ++i)
    gauges.push_back({"gauge " + std::to_string(i + 1), i, &trackers[i], ""});
  const raster::picture::Drawing draw = [&](raster::picture::Painter& p) {
    report::report_plot::drawAccuracy(p, kWidth, kHeight, *r.host.tracker, "Gauge accuracy", style,
                                      {}, &series.trueSocPct, gauges);
  };
  for (auto _ : bench) {
    const std::string file =
        raster::picture::render(raster::picture::Format::Png, kWidth, kHeight, draw);
    benchmark::DoNotOptimize(file.data());
  }
  bench.counters["block_ends"] = static_cast<double>(r.host.tracker->figures().blocks);
}
BENCHMARK(BM_AccuracyPictureWithGauges)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("gauges")
    ->Unit(benchmark::kMillisecond);

// What keeping the series costs the run: the whole 82-day run with the
// collector told every step, every block end and graph point.
void BM_DefaultRunKeepingTheSeries(benchmark::State& bench) {
  std::size_t buckets = 0;
  for (auto _ : bench) {
    model::engine::Model model;
    SeriesHost host(model);
    host.keepListing = false;
    model::run::RunOptions options;
    options.stepObserver = &host.collector;
    model::run::btnSimulClick(model, host, options);
    buckets = host.collector.series().trueSocPct.bucketCount();
    benchmark::DoNotOptimize(buckets);
  }
  bench.counters["true_cell_buckets"] = static_cast<double>(buckets);
}
BENCHMARK(BM_DefaultRunKeepingTheSeries)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
