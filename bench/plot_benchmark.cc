// The drawing on the image canvas: a whole self-discharge paint (six
// families of seventeen curves, about 102,000 law evaluations and pixels)
// and a whole efficiency paint (eleven curves of up to 901 points) at the
// plot window's design size, and the 600 samples a run of 100 blocks plots
// on the time graph.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/plots/graphplot.h"
#include "core/plots/sdcp.h"
#include "core/raster/canvas.h"
#include "core/raster/image_canvas.h"

namespace {

std::string defaultEditText(model::settings::Key key) {
  return std::string(model::settings::row(key).defaultText);
}

void paintMode(benchmark::State& bench, std::uint8_t mode) {
  model::engine::Model model;
  model.state.plotMode = mode;
  raster::canvas::ImageCanvas image(696, 480);
  for (auto _ : bench) {
    plots::sdcp::formPaint(image, model.state, defaultEditText, ".");
    benchmark::DoNotOptimize(image.pixel(50, 5));
  }
}

void BM_SelfDischargePaint(benchmark::State& bench) {
  paintMode(bench, 0);
}
BENCHMARK(BM_SelfDischargePaint)->Unit(benchmark::kMillisecond);

void BM_EfficiencyPaint(benchmark::State& bench) {
  paintMode(bench, 1);
}
BENCHMARK(BM_EfficiencyPaint)->Unit(benchmark::kMillisecond);

// 600 samples, one per group of ten steps, over 50 days of a discharging
// cell with a swinging temperature: drawn on an image as the graph window
// does, drawn on a canvas that keeps nothing, and only checked, as a run
// without a picture does.
template <typename Point>
void graphPoints(benchmark::State& bench, raster::canvas::Canvas& canvas, Point point) {
  model::engine::Model model;
  model::engine::State& s = model.state;
  s.graphDays = 50;
  s.loadMag = 0.001L;
  s.loadDCbias = 0.00001L;
  s.fullCharge = 3600;
  plots::graphplot::graphInit(canvas, model);
  for (auto _ : bench) {
    for (int i = 0; i < 600; ++i) {
      s.simTime = i * 7200.0L;
      s.temperature = 20 + (i % 40) - 20;
      s.current = 0.0005L * (i % 3);
      s.dischargedCharge = i * 5.0L;
      point(model);
    }
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations() * 600);
}

void BM_GraphPoints(benchmark::State& bench) {
  raster::canvas::ImageCanvas image(1024, 222);
  graphPoints(bench, image, [&image](const model::engine::Model& model) {
    plots::graphplot::graphPoint(image, model);
  });
  benchmark::DoNotOptimize(image.pixel(30, 30));
}
BENCHMARK(BM_GraphPoints)->Unit(benchmark::kMicrosecond);

void BM_GraphPointsOnNullCanvas(benchmark::State& bench) {
  raster::canvas::NullCanvas none(1024, 222);
  raster::canvas::Canvas& canvas = none;  // called through the interface, as a host does
  graphPoints(bench, canvas, [&canvas](const model::engine::Model& model) {
    plots::graphplot::graphPoint(canvas, model);
  });
}
BENCHMARK(BM_GraphPointsOnNullCanvas)->Unit(benchmark::kMicrosecond);

void BM_GraphPointsChecked(benchmark::State& bench) {
  raster::canvas::NullCanvas none(1024, 222);
  graphPoints(bench, none,
              [](const model::engine::Model& model) { plots::graphplot::checkGraphPoint(model); });
}
BENCHMARK(BM_GraphPointsChecked)->Unit(benchmark::kMicrosecond);

}  // namespace
