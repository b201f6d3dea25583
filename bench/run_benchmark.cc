// The default run to the empty cell, headless: the control window's default
// settings, no drawing and no listing. Reports how many simulated seconds
// the run gets through per second of wall-clock time.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "support/test_host.h"

namespace {

using testing_support::TestHost;

// The whole run to the empty cell; the counter is simulated seconds per
// second of wall-clock time.
// `settings` runs on `model`, which every repetition starts afresh.
void runToEmptyCell(benchmark::State& bench, model::engine::Model& model,
                    const TestHost& settings) {
  long double simulated = 0;
  for (auto _ : bench) {
    model = model::engine::Model{};
    TestHost host = settings;
    model::run::btnSimulClick(model, host);
    simulated += model.state.simTime;
    benchmark::DoNotOptimize(host.ofsText());
  }
  bench.counters["simulated_s"] = benchmark::Counter(static_cast<double>(model.state.simTime));
  bench.counters["simulated_s_per_s"] =
      benchmark::Counter(static_cast<double>(simulated), benchmark::Counter::kIsRate);
}

void BM_DefaultRunToEmptyCell(benchmark::State& bench) {
  model::engine::Model model;
  runToEmptyCell(bench, model, testing_support::benchmarkHost(model));
}
BENCHMARK(BM_DefaultRunToEmptyCell)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A sine load: 5 mCA around a bias of 3 mCA, period 600 s.
void BM_SineLoadRunToEmptyCell(benchmark::State& bench) {
  model::engine::Model model;
  TestHost host = testing_support::benchmarkHost(model);
  const std::pair<const char*, std::string> sine[] = {
      {"inpsLoadMag", "5"}, {"inpsLoadDCbias", "3"}, {"inpsLoadPeriod", "600"}};
  for (const auto& [name, text] : sine) host.texts[name] = text;
  runToEmptyCell(bench, model, host);
}
BENCHMARK(BM_SineLoadRunToEmptyCell)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
