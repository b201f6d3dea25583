// What following the gauge's accuracy costs a run: the default run to the
// empty cell headless, without and with a tracker sampling every block end,
// in one binary so that the two compare on equal terms (run them with
// interleaved repetitions). Users leave the figures on, so the run with
// them should cost at most a tenth more.

#include <benchmark/benchmark.h>

#include "core/accuracy.h"
#include "core/accuracyplot.h"
#include "core/engine.h"
#include "core/image_canvas.h"
#include "core/run.h"
#include "headless_host.h"

namespace {

// The benchmarks' headless host with the hooks the tool's host has.
class TrackingHost : public bench_support::HeadlessHost {
 public:
  void runStarted() override { tracker.start(); }
  void blockEnded(const run::BlockEnd& block) override { tracker.blockEnded(block); }
  void runEnded(run::RunEnd end, std::string_view message) override {
    tracker.finish(end, message);
  }
  accuracy::Tracker tracker;
};

template <typename Host>
void runToEmptyCell(benchmark::State& bench) {
  for (auto _ : bench) {
    engine::resetToStart();
    run::stopRequested = false;
    Host host;
    run::btnSimulClick(host);
    benchmark::DoNotOptimize(host.ofsText);
  }
  bench.counters["simulated_s"] = benchmark::Counter(static_cast<double>(engine::state.simTime));
}

void BM_DefaultRunWithoutAccuracy(benchmark::State& bench) {
  runToEmptyCell<bench_support::HeadlessHost>(bench);
}
BENCHMARK(BM_DefaultRunWithoutAccuracy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DefaultRunWithAccuracy(benchmark::State& bench) {
  runToEmptyCell<TrackingHost>(bench);
}
BENCHMARK(BM_DefaultRunWithAccuracy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture of a whole default run, as the window redraws it during a run
// at most 25 times a second.
void BM_AccuracyPictureOfTheDefaultRun(benchmark::State& bench) {
  engine::resetToStart();
  run::stopRequested = false;
  TrackingHost host;
  run::btnSimulClick(host);
  canvas::ImageCanvas image(760, 520);
  for (auto _ : bench) accuracyplot::draw(image, 760, 520, host.tracker, ".");
  bench.counters["samples"] = static_cast<double>(host.tracker.samples().size());
}
BENCHMARK(BM_AccuracyPictureOfTheDefaultRun)->Unit(benchmark::kMillisecond);

}  // namespace
