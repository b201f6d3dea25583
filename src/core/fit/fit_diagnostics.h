// What a fit's result means for the measured points: per point the measured
// and the model's remaining percent and the relative error, the worst of
// them, and whether a parameter sits on the edge of the search box (where
// the best fit may well lie outside the box). Diagnosed at the accepted grid
// point of a passed search, or at the closest point of a failed one.
//
// The relative error is the fit check's own: (R − q) / q with q = percent /
// 100 and the difference rounded to double, here with its sign (positive
// where the model leaves more charge than measured). Its magnitude is
// exactly the check's e.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/fit/fit.h"

namespace fit {

struct PointDiagnosis {
  int row = 0;  // 1 to 20
  XYPoint measured{};
  // Empty where the law raises a floating-point error at this point.
  std::optional<double> modelPercent;
  std::optional<double> relativeError;
};

struct FitDiagnostics {
  // Which point was diagnosed: the accepted one, or the closest on failure.
  std::optional<GridPoint> at;
  bool accepted = false;
  // Every row but the neutral 0, 0, 100, which any parameters meet exactly.
  std::vector<PointDiagnosis> points;
  // The largest |relative error| over all rows; empty where the law raised.
  std::optional<double> worstError;
  // Per K, k, ofs: the value is the first or the last of its sweep.
  std::array<bool, 3> onEdge{};
  bool anyOnEdge() const { return onEdge[0] || onEdge[1] || onEdge[2]; }
};

// The largest |relative error| over the points (raises the law's errors).
double worstPointError(const SelfDischargeParams& p, const std::array<XYPoint, kFitPoints>& points);

bool isNeutral(const XYPoint& point);

// The rows other than the neutral ones, at the given parameters.
std::vector<PointDiagnosis> diagnosePoints(const SelfDischargeParams& p,
                                           const std::array<XYPoint, kFitPoints>& points);

FitDiagnostics diagnoseFit(const FitInput& input, const FitOutcome& outcome);

}  // namespace fit
