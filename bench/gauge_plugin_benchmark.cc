// The cost of a gauge plugin beside the built-in gauge: the default run
// with the example coulomb counter in a child process and in this process,
// against the same run without a plugin. The built-in gauge takes a steady
// load's sub-samples in one; a plugin is told every one of them, so its
// cost is per sub-sample: the counter is sub-samples per second. The
// counter gives sample_batch; the PerSample rows hand it every sample by
// sample alone, as a plugin without sample_batch is served.
//
// This machine's two cores differ in speed: pin the benchmark to one core
// (taskset -c 1), which the child process of the isolated rows inherits.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/model/model.h"
#include "core/model/run.h"
#include "gauges/plugin_gauge.h"
#include "support/test_host.h"

namespace {

enum class Plugin { None, InProcess, Isolated, InProcessPerSample, IsolatedPerSample };

// The default run, Stop after `blocks` blocks (0: to the empty cell).
void defaultRun(benchmark::State& bench, Plugin plugin, std::int64_t blocks) {
  double subSamples = 0;
  for (auto _ : bench) {
    model::engine::Model model;
    testing_support::TestHost host = testing_support::benchmarkHost(model, blocks ? blocks : 0);
    gauges::PluginOptions options;
    options.inProcess = plugin == Plugin::InProcess || plugin == Plugin::InProcessPerSample;
    options.sampleBatches =
        plugin != Plugin::InProcessPerSample && plugin != Plugin::IsolatedPerSample;
    options.runnerPath = GAUGE_RUNNER;
    std::unique_ptr<gauges::PluginGauge> gauge;
    model::run::RunOptions runOptions;
    if (plugin != Plugin::None) {
      gauge = std::make_unique<gauges::PluginGauge>(PLUGIN_COULOMB_COUNTER, "", options);
      runOptions.gauges.push_back(gauge.get());
    }
    const model::run::RunEnd end = model::run::btnSimulClick(model, host, runOptions);
    if (gauge) {
      gauge->runEnded(model.state, end, "");
      if (gauge->end() != gauges::GaugeEnd::Ok) bench.SkipWithError(gauge->errorMessage().c_str());
    }
    subSamples += static_cast<double>(model.state.simTime) * 10;
  }
  bench.counters["sub_samples_per_s"] = benchmark::Counter(subSamples, benchmark::Counter::kIsRate);
}

// 100 blocks (60 000 simulated seconds, 600 000 sub-samples).
void BM_HundredBlocks(benchmark::State& bench, Plugin plugin) {
  defaultRun(bench, plugin, 101);
}
BENCHMARK_CAPTURE(BM_HundredBlocks, NoPlugin, Plugin::None)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HundredBlocks, CounterInProcess, Plugin::InProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HundredBlocks, CounterIsolated, Plugin::Isolated)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HundredBlocks, CounterInProcessPerSample, Plugin::InProcessPerSample)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HundredBlocks, CounterIsolatedPerSample, Plugin::IsolatedPerSample)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole default run to the empty cell (about 82 simulated days).
void BM_DefaultRunToEmptyCell(benchmark::State& bench, Plugin plugin) {
  defaultRun(bench, plugin, 0);
}
BENCHMARK_CAPTURE(BM_DefaultRunToEmptyCell, NoPlugin, Plugin::None)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DefaultRunToEmptyCell, CounterInProcess, Plugin::InProcess)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DefaultRunToEmptyCell, CounterIsolated, Plugin::Isolated)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
