// The default run to the empty cell, headless: the control window's default
// settings, no drawing and no listing. Reports how many simulated seconds
// the run gets through per second of wall-clock time.

#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "core/run.h"
#include "headless_host.h"

namespace {

using DefaultHost = bench_support::HeadlessHost;

// The whole run to the empty cell; the counter is simulated seconds per
// second of wall-clock time.
void runToEmptyCell(benchmark::State& bench, const DefaultHost& settings) {
  long double simulated = 0;
  for (auto _ : bench) {
    engine::resetToStart();
    run::stopRequested = false;
    DefaultHost host = settings;
    run::btnSimulClick(host);
    simulated += engine::state.simTime;
    benchmark::DoNotOptimize(host.ofsText);
  }
  bench.counters["simulated_s"] = benchmark::Counter(static_cast<double>(engine::state.simTime));
  bench.counters["simulated_s_per_s"] =
      benchmark::Counter(static_cast<double>(simulated), benchmark::Counter::kIsRate);
}

void BM_DefaultRunToEmptyCell(benchmark::State& bench) {
  runToEmptyCell(bench, DefaultHost{});
}
BENCHMARK(BM_DefaultRunToEmptyCell)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A sine load: 5 mCA around a bias of 3 mCA, period 600 s.
void BM_SineLoadRunToEmptyCell(benchmark::State& bench) {
  DefaultHost host;
  host.overrides = {{"inpsLoadMag", "5"}, {"inpsLoadDCbias", "3"}, {"inpsLoadPeriod", "600"}};
  runToEmptyCell(bench, host);
}
BENCHMARK(BM_SineLoadRunToEmptyCell)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
