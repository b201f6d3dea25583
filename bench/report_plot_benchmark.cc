// What the report pictures cost for a long run: the default run to the
// empty cell (about 82 simulated days, some 700 000 graph points and 11 800
// block ends), drawn at 1600 × 1000 as PNG, SVG and PDF. The SVG's size is
// reported as a counter: thinned to the pixel grid it stays far below 1 MB.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/accuracy.h"
#include "core/cairo_canvas.h"
#include "core/engine.h"
#include "core/report_plot.h"
#include "core/run.h"
#include "support/test_host.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

struct LongRun {
  engine::Model model;
  testing_support::TestHost host = testing_support::benchmarkHost(model);
  std::vector<report_plot::GraphSample> samples;
};

const LongRun& longRun() {
  static const LongRun* run = [] {
    auto* r = new LongRun;
    r->host.tracker.emplace();
    r->host.onGraphPoint = [r] { r->samples.push_back(report_plot::graphSampleOf(r->model.state)); };
    run::btnSimulClick(r->model, r->host);
    r->host.onGraphPoint = nullptr;
    return r;
  }();
  return *run;
}

void drawPicture(benchmark::State& bench, bool graph, picture::Format format) {
  const LongRun& r = longRun();
  const report_plot::Style style = report_plot::paperStyle();
  const picture::Drawing draw = [&](picture::Painter& p) {
    if (graph)
      report_plot::drawRunGraph(p, kWidth, kHeight, r.samples, *r.host.tracker, "Time graph",
                                style);
    else
      report_plot::drawAccuracy(p, kWidth, kHeight, *r.host.tracker, "Gauge accuracy", style);
  };
  std::size_t bytes = 0;
  for (auto _ : bench) {
    const std::string file = picture::render(format, kWidth, kHeight, draw);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  bench.counters["file_bytes"] = static_cast<double>(bytes);
  bench.counters["graph_points"] = static_cast<double>(r.samples.size());
  bench.counters["simulated_days"] = r.samples.empty() ? 0 : r.samples.back().timeS / 86400;
}

void BM_AccuracyPicture(benchmark::State& bench) {
  drawPicture(bench, false, static_cast<picture::Format>(bench.range(0)));
}
void BM_TimeGraphPicture(benchmark::State& bench) {
  drawPicture(bench, true, static_cast<picture::Format>(bench.range(0)));
}

// Arguments: the format (0 PNG, 1 SVG, 2 PDF).
BENCHMARK(BM_AccuracyPicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeGraphPicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
