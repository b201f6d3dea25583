#include "core/fit/fit_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/fit/fit.h"
#include "core/numeric/numeric.h"

namespace {

using fit::FitResult;
using model::engine::XYPoint;

using Points = std::array<XYPoint, model::engine::kFitPoints>;

Points defaultPoints() {
  Points points;
  points.fill({0, 0, 100});
  const XYPoint measured[7] = {{45, 25, 80}, {0, 0, 100}, {45, 50, 60}, {45, 100, 30},
                               {25, 150, 70}, {25, 100, 78}, {25, 50, 90}};
  // The dialog's order: row 4 is the neutral one.
  const int rows[7] = {0, 3, 1, 2, 4, 5, 6};
  for (int i = 0; i < 7; ++i) points[static_cast<std::size_t>(rows[i])] = measured[i];
  return points;
}

double fraction(long double percent) { return numeric::toDouble(numeric::Ext(percent) * 0.01L); }

// The law written out once more with the library's exp, apart from the
// model's own arithmetic; agreement to 1e-12 is what two evaluations of the
// same formula in extended precision give.
long double lawRemaining(long double kb, long double k, long double ofs, double T, double days) {
  const long double tau = kb * std::exp(-T * k);
  return (std::exp(-days / tau) - ofs) / (1 - ofs);
}

fit::FitInput inputFor(const Points& points, double maxErr) {
  model::engine::State s;
  s.xySet = points;
  return fit::fitInput(s, fraction(20), maxErr, fraction(0.5));
}

TEST(FitDiagnostics, DefaultPointsAtTheAcceptedGridPoint) {
  const fit::FitInput input = inputFor(defaultPoints(), 0.05);
  const fit::FitOutcome outcome = fit::searchFit(input);
  ASSERT_EQ(outcome.result, FitResult::Passed);
  const fit::FitDiagnostics d = fit::diagnoseFit(input, outcome);
  ASSERT_TRUE(d.accepted);
  const auto& p = d.at->params;

  ASSERT_EQ(d.points.size(), 6u);
  double worst = 0;
  for (const fit::PointDiagnosis& row : d.points) {
    SCOPED_TRACE(row.row);
    const XYPoint& m = row.measured;
    const long double r = lawRemaining(p.kb, p.k, p.ofs, m.temperature, m.days);
    const double expected = static_cast<double>((r - m.percent / 100.0L) / (m.percent / 100.0L));
    ASSERT_TRUE(row.relativeError && row.modelPercent);
    EXPECT_NEAR(*row.relativeError, expected, 1e-12);
    EXPECT_NEAR(*row.modelPercent, static_cast<double>(r * 100), 1e-10);
    worst = std::max(worst, std::fabs(expected));
  }
  EXPECT_EQ(d.points[2].row, 3);
  EXPECT_EQ(d.points[3].row, 5);  // row 4 is neutral and left out
  ASSERT_TRUE(d.worstError);
  EXPECT_NEAR(*d.worstError, worst, 1e-12);
  EXPECT_LE(*d.worstError, 0.05);  // it passed the check
  // K is the box's lower end; k and ofs lie inside.
  EXPECT_EQ(d.onEdge, (std::array<bool, 3>{true, false, false}));
}

// Points made from the centre itself: only points close to it pass a tight
// bound, and they lie inside the box.
TEST(FitDiagnostics, FitInsideTheBoxIsNotOnTheEdge) {
  Points points;
  points.fill({0, 0, 100});
  const double conditions[4][2] = {{45, 50}, {25, 100}, {0, 150}, {45, 25}};
  for (int i = 0; i < 4; ++i) {
    const long double r =
        lawRemaining(4250, 0.06973L, 0.401157L, conditions[i][0], conditions[i][1]);
    points[static_cast<std::size_t>(i)] = {conditions[i][0], conditions[i][1],
                                           static_cast<double>(r * 100)};
  }
  const fit::FitInput input = inputFor(points, 0.002);
  const fit::FitOutcome outcome = fit::searchFit(input);
  ASSERT_EQ(outcome.result, FitResult::Passed);
  EXPECT_FALSE(fit::diagnoseFit(input, outcome).anyOnEdge());
}

// Points made with a K far above the box: nothing passes, and the closest
// grid point sits on the edge of the box.
TEST(FitDiagnostics, FailureNamesTheClosestPointOnTheEdge) {
  Points points;
  points.fill({0, 0, 100});
  const double conditions[4][2] = {{45, 50}, {25, 100}, {0, 150}, {45, 25}};
  for (int i = 0; i < 4; ++i) {
    const long double r =
        lawRemaining(8000, 0.06973L, 0.401157L, conditions[i][0], conditions[i][1]);
    points[static_cast<std::size_t>(i)] = {conditions[i][0], conditions[i][1],
                                           static_cast<double>(r * 100)};
  }
  const fit::FitInput input = inputFor(points, 0.001);
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    fit::FitControl control;
    control.threads = threads;
    const fit::FitOutcome outcome = fit::searchFit(input, &control);
    ASSERT_EQ(outcome.result, FitResult::Failed);
    ASSERT_TRUE(outcome.closest);
    const fit::FitDiagnostics d = fit::diagnoseFit(input, outcome);
    EXPECT_FALSE(d.accepted);
    EXPECT_TRUE(d.anyOnEdge());
    for (std::size_t i = 0; i < 3; ++i) {
      if (d.onEdge[i]) {
        EXPECT_TRUE(d.at->index[i] == 0 || d.at->index[i] + 1 == outcome.sweepValues[i]);
      }
    }
    // The closest point's error is its worst point's, and no other grid
    // point's worst error is smaller: spot-check the grid's K rows at the
    // closest k and ofs.
    ASSERT_TRUE(d.worstError);
    EXPECT_EQ(*d.worstError, outcome.closestError);
    EXPECT_GT(outcome.closestError, 0.001);
    auto p = d.at->params;
    for (long double kb = 3400; kb <= 5100; kb += 21.25L) {
      p.kb = kb;
      EXPECT_GE(fit::worstPointError(p, points), outcome.closestError) << kb;
    }
  }
}

// Points made with a K below the box pass a loose bound first at the box's
// lowest K, which is flagged.
TEST(FitDiagnostics, AcceptedPointOnTheEdgeIsFlagged) {
  Points points;
  points.fill({0, 0, 100});
  const double conditions[4][2] = {{45, 50}, {25, 100}, {0, 150}, {45, 25}};
  for (int i = 0; i < 4; ++i) {
    const long double r =
        lawRemaining(2125, 0.06973L, 0.401157L, conditions[i][0], conditions[i][1]);
    points[static_cast<std::size_t>(i)] = {conditions[i][0], conditions[i][1],
                                           static_cast<double>(r * 100)};
  }
  const fit::FitInput input = inputFor(points, 0.3);
  const fit::FitOutcome outcome = fit::searchFit(input);
  ASSERT_EQ(outcome.result, FitResult::Passed);
  const fit::FitDiagnostics d = fit::diagnoseFit(input, outcome);
  EXPECT_EQ(d.at->index[fit::kFitK], 0u);
  EXPECT_TRUE(d.onEdge[fit::kFitK]);
}

// Only the entries the check reaches can raise an error; one that the
// closest-point search reaches beyond them only rules that grid point out.
TEST(FitDiagnostics, ErrorBeyondTheFailingPointDoesNotStopTheSearch) {
  Points points;
  points.fill({0, 0, 100});
  points[0] = {45, 25, 1};        // fails every check at once
  points[1] = {0, -1e9, 50};      // the exponential overflows
  const fit::FitInput input = inputFor(points, 0.05);
  const fit::FitOutcome outcome = fit::searchFit(input);
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 531441u);
  EXPECT_FALSE(outcome.closest);
}

}  // namespace
