#include "core/fit/fit_refine.h"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/fit/fit_diagnostics.h"

namespace fit {

using model::engine::sdRemaining;

namespace {

// Variables: K / kbScale, k / kScale, ofs, t.
struct Problem {
  std::vector<XYPoint> points;  // the measured rows only
  long double ofsScale = 1;
  double kbScale = 1;
  double kScale = 1;
  int evaluations = 0;

  SelfDischargeParams params(const double* x) const {
    return {static_cast<long double>(x[0]) * kbScale, static_cast<long double>(x[1]) * kScale,
            x[2], ofsScale};
  }
};

// A violation far beyond any relative error the law can give, for trial
// points where it raises an error.
constexpr double kInfeasible = 1e10;

double objective(unsigned, const double* x, double*, void*) {
  return x[3];
}

// 2·m constraints: e_i − t ≤ 0 and −e_i − t ≤ 0.
void constraints(unsigned m, double* result, unsigned, const double* x, double*, void* data) {
  auto& problem = *static_cast<Problem*>(data);
  ++problem.evaluations;
  const SelfDischargeParams p = problem.params(x);
  const std::size_t n = problem.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    double e = kInfeasible;
    try {
      e = signedPointError(p, problem.points[i]);
    } catch (const numeric::FloatingPointError&) {
      result[i] = kInfeasible;
      result[n + i] = kInfeasible;
      continue;
    }
    result[i] = e - x[3];
    result[n + i] = -e - x[3];
  }
  (void)m;
}

struct OptDeleter {
  void operator()(nlopt_opt opt) const { nlopt_destroy(opt); }
};

std::optional<double> worstAt(const SelfDischargeParams& p,
                              const std::array<XYPoint, kFitPoints>& points) {
  try {
    return worstPointError(p, points);
  } catch (const numeric::FloatingPointError&) {
    return std::nullopt;
  }
}

}  // namespace

RefineBounds refineBounds(long double ofsScale) {
  // ofs stays below 1 and ofs · scale below 1 by a margin that keeps the
  // law's denominator well away from 0.
  const double ofsMax = (1 - 1e-9) / std::max(1.0, static_cast<double>(ofsScale));
  return {1e-9, 1e-12, 0.0, ofsMax};
}

std::optional<Refinement> refineFit(const SelfDischargeParams& start,
                                    const std::array<XYPoint, kFitPoints>& points) {
  Problem problem;
  problem.ofsScale = start.ofsScale;
  for (const XYPoint& point : points)
    if (!isNeutral(point)) problem.points.push_back(point);
  problem.kbScale = start.kb > 0 ? static_cast<double>(start.kb) : 1000;
  problem.kScale = start.k > 0 ? static_cast<double>(start.k) : 0.05;

  const RefineBounds b = refineBounds(start.ofsScale);
  const double lower[4] = {b.kbMin / problem.kbScale, b.kMin / problem.kScale, b.ofsMin, 0};
  const double upper[4] = {1e6, 1e6, b.ofsMax, std::numeric_limits<double>::infinity()};
  double x[4] = {static_cast<double>(start.kb) / problem.kbScale,
                 static_cast<double>(start.k) / problem.kScale, static_cast<double>(start.ofs), 0};
  for (int i = 0; i < 3; ++i) x[i] = std::clamp(x[i], lower[i], upper[i]);

  Refinement r;
  const SelfDischargeParams clamped = problem.params(x);
  const std::optional<double> startWorst = worstAt(start, points);
  const std::optional<double> clampedWorst = worstAt(clamped, points);
  if (!clampedWorst) return std::nullopt;
  r.startError = startWorst ? *startWorst : std::numeric_limits<double>::infinity();
  r.params = startWorst ? start : clamped;
  r.worstError = startWorst ? *startWorst : *clampedWorst;
  if (problem.points.empty()) return r;
  x[3] = *clampedWorst;

  const unsigned m = static_cast<unsigned>(2 * problem.points.size());
  // Two rounds: COBYLA's simplex is rebuilt around the first round's end,
  // which often takes it a little further on a kinked minimax surface.
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<nlopt_opt_s, OptDeleter> opt(nlopt_create(NLOPT_LN_COBYLA, 4));
    if (!opt) break;
    nlopt_set_lower_bounds(opt.get(), lower);
    nlopt_set_upper_bounds(opt.get(), upper);
    nlopt_set_min_objective(opt.get(), objective, nullptr);
    const std::vector<double> tolerances(m, 0.0);
    nlopt_add_inequality_mconstraint(opt.get(), m, constraints, &problem, tolerances.data());
    const double dx[4] = {0.02, 0.02, std::max(0.01, 0.02 * x[2]), std::max(1e-4, 0.5 * x[3])};
    nlopt_set_initial_step(opt.get(), dx);
    nlopt_set_xtol_rel(opt.get(), 1e-12);
    nlopt_set_maxeval(opt.get(), 4000);
    double t = 0;
    nlopt_optimize(opt.get(), x, &t);
    // The optimiser's t may sit a hair below the true worst error where a
    // constraint is met only to its tolerance: judge by the law itself.
    const SelfDischargeParams p = problem.params(x);
    const std::optional<double> worst = worstAt(p, points);
    if (worst && *worst < r.worstError) {
      r.params = p;
      r.worstError = *worst;
    }
    x[3] = worst ? *worst : x[3];
  }
  r.evaluations = problem.evaluations;
  return r;
}

}  // namespace fit
