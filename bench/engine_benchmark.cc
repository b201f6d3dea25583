// The laws one evaluation at a time, and the fit over the full default grid
// when no point passes.
#include <benchmark/benchmark.h>

#include "core/fit/fit.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"

namespace {

void BM_sdRemaining(benchmark::State& s) {
  model::engine::Model model;
  long double days = 0;
  for (auto _ : s) {
    // The result is used nowhere else, so without DoNotOptimize the compiler could drop the call
    // and the loop would time nothing.
    benchmark::DoNotOptimize(model::engine::sdRemaining(model.state, 25, days));
    // A new argument each pass keeps the call from being hoisted out of the loop as a constant;
    // 0.25 is exact in binary, so the steps add no rounding.
    days += 0.25L;
  }
}
BENCHMARK(BM_sdRemaining);

void BM_gaugeSelfDischargeRates(benchmark::State& s) {
  model::engine::Model model;
  model::engine::State& state = model.state;
  state.ggOfs = 0.4f;
  float days = 0;
  // One iteration makes both calls at the same age, so the reported time is the sum of the two
  // laws.
  for (auto _ : s) {
    benchmark::DoNotOptimize(model::engine::ggSdRate(model.state, 25, days));
    benchmark::DoNotOptimize(model::engine::ggLearnRate(model.state, 25, days));
    days += 0.25f;
  }
}
BENCHMARK(BM_gaugeSelfDischargeRates);

void BM_effTotal(benchmark::State& s) {
  model::engine::Model model;
  long double current = 0.002L;
  for (auto _ : s) {
    benchmark::DoNotOptimize(model::engine::effTotal(model.state, -10, current));
    // From 0.002 the current creeps up to about 0.003 after 1000 iterations, so the figure
    // averages over a range of loads that widens with the iteration count.
    current += 1e-6L;
  }
}
BENCHMARK(BM_effTotal);

void BM_ggEffTotal(benchmark::State& s) {
  model::engine::Model model;
  float current = 0.002f;
  for (auto _ : s) {
    benchmark::DoNotOptimize(model::engine::ggEffTotal(model.state, -10, current));
    current += 1e-6f;
  }
}
BENCHMARK(BM_ggEffTotal);

void BM_tempAt(benchmark::State& s) {
  model::engine::Model model;
  model::engine::State& state = model.state;
  // Set before the generators are built from this state, so the swing applies whether they read it
  // then or at each call. With t rising by 1, t times the frequency reaches 1 after 300
  // iterations.
  state.tempFreq = 1 / 300.0L;
  state.tempMag = 10;
  state.tempDC = 50;
  model::stimulus::BuiltInGenerators generators(model.state);
  long double t = 0;
  for (auto _ : s) {
    // The draw is made inside the loop, so its cost is part of the figure.
    benchmark::DoNotOptimize(generators.temperature(t, generators.drawTemperature()));
    t += 1;
  }
}
BENCHMARK(BM_tempAt);

void BM_loadChargeSine(benchmark::State& s) {
  model::engine::Model model;
  model::engine::State& state = model.state;
  state.loadFreq = 1 / 600.0L;
  state.loadMag = 0.005L;
  // The bias is smaller than the magnitude: 0.003 - 0.005 = -0.002, so a full swing around it also
  // passes below zero.
  state.loadDCbias = 0.003L;
  model::stimulus::BuiltInGenerators generators(model.state);
  long double t = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(generators.stepCharge(t, 1));
    t += 1;
  }
}
BENCHMARK(BM_loadChargeSine);

// 531441 grid points, each failing at its first point; the argument is the
// number of threads.
void BM_fitFullGridNothingPasses(benchmark::State& s) {
  for (auto _ : s) {
    model::engine::Model model;
    model::engine::State& state = model.state;
    // Every point is the same: 25 degrees, 100 days, 70 percent left.
    for (auto& p : state.xySet) p = {25, 100, 70};
    fit::FitControl control;
    control.threads = static_cast<unsigned>(s.range(0));
    // The product is formed in extended and rounded to double once: 20 percent becomes 0.2, and
    // the step of 0.5 below becomes 0.005.
    const double focus = numeric::toDouble(numeric::Ext(20) * 0.01L);
    const double step = numeric::toDouble(numeric::Ext(0.5L) * 0.01L);
    const auto outcome = fit::fitSearchCounted(model.state, focus, -1, step, &control);
    // The rate below multiplies by this same constant, so a grid of another size would make it
    // false; the two must change together.
    if (outcome.tested != 531441) s.SkipWithError("grid size changed");
  }
  // Points of all iterations over elapsed time: 10 iterations in 5 s give 1,062,882 points/s.
  s.counters["points/s"] = benchmark::Counter(531441.0 * static_cast<double>(s.iterations()),
                                              benchmark::Counter::kIsRate);
}
// Wall time is what shows the gain from a second thread; the default CPU time counts only the main
// thread.
BENCHMARK(BM_fitFullGridNothingPasses)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
