// The fit's minimax refinement on twenty measured points, from the grid's
// accepted point as the dialog and the tool start it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/fit/fit.h"
#include "core/fit/fit_diagnostics.h"
#include "core/fit/fit_refine.h"
#include "core/numeric/numeric.h"

namespace {

using model::engine::XYPoint;

// Twenty points from known parameters with a small fixed noise, over three
// temperatures and a spread of storage times.
std::array<XYPoint, model::engine::kFitPoints> twentyPoints() {
  const model::engine::SelfDischargeParams truth{4600, 0.066L, 0.38L, 1};
  std::array<XYPoint, model::engine::kFitPoints> points;
  const double temperatures[4] = {0, 25, 35, 45};
  const double days[5] = {20, 50, 90, 130, 180};
  int i = 0;
  for (double T : temperatures)
    for (double d : days) {
      const double r = static_cast<double>(model::engine::sdRemaining(truth, T, d));
      points[static_cast<std::size_t>(i)] = {T, d, r * 100 * (1 + 0.003 * std::sin(2.1 * i))};
      ++i;
    }
  return points;
}

void BM_refineTwentyPoints(benchmark::State& s) {
  const auto points = twentyPoints();
  model::engine::State state;
  state.xySet = points;
  const double focus = numeric::toDouble(numeric::Ext(20) * 0.01L);
  const double step = numeric::toDouble(numeric::Ext(0.5L) * 0.01L);
  const fit::FitOutcome grid = fit::searchFit(fit::fitInput(state, focus, 0.05, step));
  if (grid.result != fit::FitResult::Passed) {
    s.SkipWithError("the grid search did not pass");
    return;
  }
  int evaluations = 0;
  double worst = 0;
  for (auto _ : s) {
    const auto refined = fit::refineFit(grid.point->params, points);
    evaluations = refined->evaluations;
    worst = refined->worstError;
  }
  s.counters["evaluations"] = evaluations;
  s.counters["worstError"] = worst;
  s.counters["gridWorstError"] = fit::worstPointError(grid.point->params, points);
}
BENCHMARK(BM_refineTwentyPoints)->Unit(benchmark::kMillisecond);

}  // namespace
