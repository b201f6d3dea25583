#include "core/fit/fit_refine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/fit/fit.h"
#include "core/fit/fit_diagnostics.h"
#include "core/numeric/numeric.h"

namespace {

using fit::FitResult;
using model::engine::XYPoint;
using Points = std::array<XYPoint, model::engine::kFitPoints>;

double fraction(long double percent) { return numeric::toDouble(numeric::Ext(percent) * 0.01L); }

Points defaultPoints() {
  Points points;
  points.fill({0, 0, 100});
  const XYPoint measured[7] = {{45, 25, 80}, {45, 50, 60}, {45, 100, 30}, {0, 0, 100},
                               {25, 150, 70}, {25, 100, 78}, {25, 50, 90}};
  for (int i = 0; i < 7; ++i) points[static_cast<std::size_t>(i)] = measured[i];
  return points;
}

long double lawRemaining(long double kb, long double k, long double ofs, double T, double days) {
  const long double tau = kb * std::exp(-T * k);
  return (std::exp(-days / tau) - ofs) / (1 - ofs);
}

void expectWithinBounds(const model::engine::SelfDischargeParams& p) {
  const fit::RefineBounds b = fit::refineBounds(p.ofsScale);
  EXPECT_GE(p.kb, b.kbMin);
  EXPECT_GE(p.k, b.kMin);
  EXPECT_GE(p.ofs, b.ofsMin);
  EXPECT_LE(p.ofs, b.ofsMax);
  EXPECT_LT(p.ofs * p.ofsScale, 1);
}

TEST(FitRefine, DefaultPointsComeCloserThanTheGridPoint) {
  model::engine::State s;
  s.xySet = defaultPoints();
  const fit::FitInput input = fit::fitInput(s, fraction(20), 0.05, fraction(0.5));
  const fit::FitOutcome grid = fit::searchFit(input);
  ASSERT_EQ(grid.result, FitResult::Passed);
  const double gridWorst = fit::worstPointError(grid.point->params, input.points);

  const auto refined = fit::refineFit(grid.point->params, input.points);
  ASSERT_TRUE(refined);
  EXPECT_EQ(refined->startError, gridWorst);
  EXPECT_LE(refined->worstError, gridWorst);
  // Its error is the law's at its parameters, not the optimiser's estimate.
  EXPECT_EQ(refined->worstError, fit::worstPointError(refined->params, input.points));
  expectWithinBounds(refined->params);

  // The grid search is a function of its input alone: refining changes
  // neither its result nor its count.
  const fit::FitOutcome again = fit::searchFit(input);
  EXPECT_EQ(again.tested, 1753u);
  EXPECT_EQ(again.point->params.kb, grid.point->params.kb);
  EXPECT_EQ(again.point->params.k, grid.point->params.k);
  EXPECT_EQ(again.point->params.ofs, grid.point->params.ofs);
}

// Points made from known parameters with a relative noise of at most 0.2 %:
// the true parameters meet every point within 0.2 %, so the minimax optimum
// does too, and with twelve points spread over temperature and time it lies
// close to the truth.
TEST(FitRefine, RecoversKnownParametersWithinTheNoise) {
  const long double kb = 5200, k = 0.061L, ofs = 0.33L;
  const double noise = 0.002;
  Points points;
  points.fill({0, 0, 100});
  const double temperatures[3] = {0, 25, 45};
  const double days[4] = {20, 60, 120, 180};
  int i = 0;
  for (double T : temperatures)
    for (double d : days) {
      // A fixed pattern of signs and sizes, so the test is repeatable.
      const double factor = 1 + noise * std::sin(1.7 * i + 0.3);
      points[static_cast<std::size_t>(i++)] = {T, d,
                                               static_cast<double>(lawRemaining(kb, k, ofs, T, d)) *
                                                   100 * factor};
    }
  const model::engine::SelfDischargeParams truth{kb, k, ofs, 1};
  const double truthWorst = fit::worstPointError(truth, points);
  // The measured value is the law's times 1 + n, so the truth's error is
  // 1 / (1 + n) − 1, at most n / (1 − n) in size.
  ASSERT_LE(truthWorst, noise / (1 - noise) * 1.0001);

  // From the default parameters, well away from the truth.
  const auto refined = fit::refineFit({4250, 0.06973L, 0.401157L, 1}, points);
  ASSERT_TRUE(refined);
  EXPECT_LE(refined->worstError, truthWorst);
  expectWithinBounds(refined->params);
  EXPECT_NEAR(static_cast<double>(refined->params.kb / kb), 1, 0.02);
  EXPECT_NEAR(static_cast<double>(refined->params.k / k), 1, 0.02);
  EXPECT_NEAR(static_cast<double>(refined->params.ofs), static_cast<double>(ofs), 0.01);
}

// Points that only an offset below 0 (or a K and k at their limits) could
// meet: the refinement stops at the bounds instead.
TEST(FitRefine, StaysWithinThePhysicalBounds) {
  struct Case {
    const char* name;
    long double kb, k, ofs, ofsScale;
  } cases[] = {
      {"negative offset", 3000, 0.05L, -0.3L, 1},
      {"offset scale above 1", 4000, 0.07L, 0.93L, 1.05L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Points points;
    points.fill({0, 0, 100});
    const double conditions[4][2] = {{45, 50}, {25, 100}, {0, 150}, {45, 25}};
    for (int i = 0; i < 4; ++i)
      points[static_cast<std::size_t>(i)] = {
          conditions[i][0], conditions[i][1],
          static_cast<double>(lawRemaining(c.kb, c.k, c.ofs * c.ofsScale, conditions[i][0],
                                           conditions[i][1]) *
                              100)};
    const auto refined = fit::refineFit({4250, 0.06973L, 0.4L, c.ofsScale}, points);
    ASSERT_TRUE(refined);
    expectWithinBounds(refined->params);
    EXPECT_LE(refined->worstError, refined->startError);
  }
}

TEST(FitRefine, StartWhereTheLawRaisesIsMovedIntoTheBounds) {
  Points points = defaultPoints();
  // K = 0 divides by zero at the start; the bounds move it to a positive K.
  const auto refined = fit::refineFit({0, 0.06973L, 0.401157L, 1}, points);
  ASSERT_TRUE(refined);
  EXPECT_TRUE(std::isinf(refined->startError));
  EXPECT_GT(refined->params.kb, 0);
  EXPECT_TRUE(std::isfinite(refined->worstError));
}

}  // namespace
