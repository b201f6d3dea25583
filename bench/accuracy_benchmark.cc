// What following the gauge's accuracy costs a run: the default run to the
// empty cell headless, without and with a tracker sampling every block end,
// in one binary so that the two compare on equal terms (run them with
// interleaved repetitions). Users leave the figures on, so the run with
// them should cost at most a tenth more.

#include <benchmark/benchmark.h>

#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/plots/accuracyplot.h"
#include "core/raster/image_canvas.h"
#include "support/test_host.h"

namespace {

// The run, with a tracker following it when `tracking`.
void runToEmptyCell(benchmark::State& bench, bool tracking) {
  long double simulated = 0;
  for (auto _ : bench) {
    model::engine::Model model;
    testing_support::TestHost host = testing_support::benchmarkHost(model);
    if (tracking) host.tracker.emplace();
    model::run::btnSimulClick(model, host);
    benchmark::DoNotOptimize(host.ofsText());
    simulated = model.state.simTime;
  }
  bench.counters["simulated_s"] = benchmark::Counter(static_cast<double>(simulated));
}

void BM_DefaultRunWithoutAccuracy(benchmark::State& bench) {
  runToEmptyCell(bench, false);
}
BENCHMARK(BM_DefaultRunWithoutAccuracy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DefaultRunWithAccuracy(benchmark::State& bench) {
  runToEmptyCell(bench, true);
}
BENCHMARK(BM_DefaultRunWithAccuracy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture of a whole default run, as the window redraws it during a run
// at most 25 times a second.
void BM_AccuracyPictureOfTheDefaultRun(benchmark::State& bench) {
  model::engine::Model model;
  testing_support::TestHost host = testing_support::benchmarkHost(model);
  host.tracker.emplace();
  model::run::btnSimulClick(model, host);
  raster::canvas::ImageCanvas image(760, 520);
  for (auto _ : bench) plots::accuracyplot::draw(image, 760, 520, *host.tracker, ".");
  bench.counters["samples"] = static_cast<double>(host.tracker->samples().size());
}
BENCHMARK(BM_AccuracyPictureOfTheDefaultRun)->Unit(benchmark::kMillisecond);

}  // namespace
