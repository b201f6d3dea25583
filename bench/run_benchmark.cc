// The default run to the empty cell, headless: the control window's default
// settings, no drawing and no listing. Reports how many simulated seconds
// the run gets through per second of wall-clock time.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/run.h"

namespace {

class DefaultHost : public run::RunHost {
 public:
  std::string editText(std::string_view name) override {
    for (const auto& [overridden, text] : overrides)
      if (overridden == name) return text;
    for (const run::RunControl& c : run::kRunSettings)
      if (c.name == name) return std::string(c.text);
    return {};
  }
  bool checked(std::string_view name) override {
    for (const run::RunControl& c : run::kRunSettings)
      if (c.name == name) return c.checked;
    return false;
  }
  bool adcChecked() override { return true; }
  bool efficiencyChecked() override { return true; }
  std::string_view decimalSeparator() override { return "."; }
  void processMessages() override {}
  void graphInit() override {}
  void graphPoint() override {}
  void showStatus() override {}
  void showMessage(std::string_view) override {}
  void setOfsText(const std::string& text) override { ofsText = text; }

  std::string ofsText;
  std::vector<std::pair<std::string, std::string>> overrides;
};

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

void BM_DefaultRunToEmptyCell(benchmark::State& bench) { runToEmptyCell(bench, DefaultHost{}); }
BENCHMARK(BM_DefaultRunToEmptyCell)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A sine load: 5 mCA around a bias of 3 mCA, period 600 s.
void BM_SineLoadRunToEmptyCell(benchmark::State& bench) {
  DefaultHost host;
  host.overrides = {{"inpsLoadMag", "5"}, {"inpsLoadDCbias", "3"}, {"inpsLoadPeriod", "600"}};
  runToEmptyCell(bench, host);
}
BENCHMARK(BM_SineLoadRunToEmptyCell)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
