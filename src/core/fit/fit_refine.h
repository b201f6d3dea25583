// A refinement beside the grid search: from a grid point, minimise the worst
// relative error over the measured points (a minimax fit) in K, k and ofs
// together, no longer tied to the grid.
//
// The minimax problem is posed in its smooth epigraph form, minimise t with
// −t ≤ e_i(K, k, ofs) ≤ t for every measured point, and solved with NLopt's
// derivative-free COBYLA, within the physical bounds K > 0, k > 0 and
// 0 ≤ ofs < 1 (ofs · the offset scale < 1, so that the law's denominator
// stays positive). K and k are scaled by their start values so that the
// optimiser sees steps of like size.
//
// It never replaces the grid's result by itself; the caller shows both. Its
// result is never worse than its start: if the optimiser ends above the
// start's worst error (or the law raises everywhere it looks), the start is
// returned. A floating-point error of the law at a trial point counts as a
// violated constraint there, never as an exception through the optimiser.
#pragma once

#include <array>
#include <optional>

#include "core/fit/fit.h"

namespace fit {

struct Refinement {
  SelfDischargeParams params{};
  double worstError = 0;  // at params
  double startError = 0;  // at the start point
  int evaluations = 0;
};

// Empty when the law raises an error at the start point and the start cannot
// be moved into the bounds.
std::optional<Refinement> refineFit(const SelfDischargeParams& start,
                                    const std::array<XYPoint, kFitPoints>& points);

// The physical bounds of a refinement, for the offset scale in use.
struct RefineBounds {
  double kbMin, kMin, ofsMin, ofsMax;
};
RefineBounds refineBounds(long double ofsScale);

}  // namespace fit
