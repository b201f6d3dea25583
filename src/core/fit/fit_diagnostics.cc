/*
 * Turns a finished search into a report on the measured points. diagnoseFit() picks the grid point
 * to judge, the accepted one or else the closest, and diagnosePoints() evaluates the law there row
 * by row. Floating-point errors of the law are caught here and become empty values, so one bad
 * point does not cost the other rows.
 */
#include "core/fit/fit_diagnostics.h"

#include <algorithm>
#include <cmath>

namespace fit {

using model::engine::sdRemaining;

using numeric::Ext;
using numeric::toDouble;

double worstPointError(const SelfDischargeParams& p, const std::array<XYPoint, kFitPoints>& points) {
  double worst = 0;
  for (const XYPoint& point : points) worst = std::max(worst, fitPointError(p, point));
  return worst;
}

bool isNeutral(const XYPoint& point) {
  return point.temperature == 0 && point.days == 0 && point.percent == 100;
}

std::vector<PointDiagnosis> diagnosePoints(const SelfDischargeParams& p,
                                           const std::array<XYPoint, kFitPoints>& points) {
  std::vector<PointDiagnosis> rows;
  for (int i = 0; i < kFitPoints; ++i) {
    const XYPoint& measured = points[static_cast<std::size_t>(i)];
    if (isNeutral(measured)) continue;
    PointDiagnosis row;
    // Rows keep their place in the input: with the first two points neutral, the third is still
    // row 3.
    row.row = i + 1;
    row.measured = measured;
    if (measured.percent != 0) {
      try {
        row.modelPercent = toDouble(Ext(sdRemaining(p, measured.temperature, measured.days)) * 100);
        row.relativeError = signedPointError(p, measured);
      } catch (const numeric::FloatingPointError&) {
        // modelPercent may already be set when signedPointError() raises; clearing both keeps the
        // two values present or empty together.
        row.modelPercent.reset();
        row.relativeError.reset();
      }
    }
    rows.push_back(row);
  }
  return rows;
}

FitDiagnostics diagnoseFit(const FitInput& input, const FitOutcome& outcome) {
  FitDiagnostics d;
  if (outcome.result == FitResult::Passed) {
    d.at = outcome.point;
    d.accepted = true;
  } else if (outcome.result == FitResult::Failed || outcome.result == FitResult::Refused) {
    d.at = outcome.closest;
  }
  if (d.at) {
    d.points = diagnosePoints(d.at->params, input.points);
  } else {
    // With no grid point to judge, as after a cancelled search, the measured rows are still
    // listed, without model values.
    for (int i = 0; i < kFitPoints; ++i) {
      const XYPoint& measured = input.points[static_cast<std::size_t>(i)];
      if (!isNeutral(measured)) d.points.push_back({i + 1, measured, std::nullopt, std::nullopt});
    }
  }
  if (d.at) {
    try {
      d.worstError = worstPointError(d.at->params, input.points);
    } catch (const numeric::FloatingPointError&) {
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t n = outcome.sweepValues[i];
      // With 5 values in a sweep, indices 0 and 4 are edges; a sweep of one value is always on its
      // edge.
      d.onEdge[i] = d.at->index[i] == 0 || d.at->index[i] + 1 >= n;
    }
  }
  return d;
}

}  // namespace fit
