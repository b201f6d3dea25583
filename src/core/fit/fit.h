// The self-discharge parameter fit: an exhaustive search over a regular grid
// in a box around K, k and ofs that accepts the first grid point (ofs
// fastest, then k, then K) at which every measured point lies within a
// relative error bound, and the cycle count that estimates its size.
//
// The search works on a copy of the parameters and the points (FitInput) and
// hands back what happened by value (FitOutcome): passed, failed, cancelled,
// refused, or a floating-point error with the grid point that raised it. It
// never touches a model, so it can run on worker threads
// while the caller goes on; applyFit() then writes the outcome into the
// model, on the caller's thread. fitSearchCounted() does both in one call.
//
// Failures it guards against:
// - a point with 0 % left has no relative error: refused before the search;
// - a sweep whose step no longer moves its value (a start value of 0, an
//   accuracy of 0, or a step too small against the value) would from then on
//   only test points already tested, and a sweep whose step moves it
//   downwards never reaches its upper end: the search is refused at the
//   moment the sweep would repeat or turn back, with the count of points
//   tested so far. Every point tested until then is tested in the search's
//   order, so a search that passes or raises an error before that moment
//   ends exactly as the unguarded search would.
//
// Units: K in days at 0 °C, k per °C, ofs a fraction of full charge; focus,
// step and the error bound are fractions (0.2 = ±20 %, 0.05 = 5 %).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/model/engine.h"

namespace fit {

// The fit reads the model's measured points and writes its self-discharge
// parameters; it speaks of them by the model's names.
using model::engine::kFitPoints;
using model::engine::SelfDischargeParams;
using model::engine::State;
using model::engine::XYPoint;

// Whether every point lies within maxErr of the law: the relative error of a
// point is |R − q| / q with q = percent / 100, the difference rounded to
// double. Stops at the first point outside.
bool fitCheck(const State& s, double maxErr);
bool fitCheck(const SelfDischargeParams& p, const std::array<XYPoint, kFitPoints>& points,
              double maxErr);
// One point's relative error (R − q) / q as the check computes it, signed,
// and its magnitude, which the check compares with the bound (both raise the
// law's floating-point errors).
double signedPointError(const SelfDischargeParams& p, const XYPoint& point);
double fitPointError(const SelfDischargeParams& p, const XYPoint& point);

// A search that cannot be carried out, or carried on.
class FitRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shared with a caller that shows progress or lets the user cancel.
struct FitControl {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> done{0};   // grid points settled so far
  std::atomic<std::uint64_t> total{0};  // grid points in the box searched, set at start
  unsigned threads = 0;                 // 0: one per core
  // Called from the search's threads each time `done` has grown; it must be
  // safe to call from any thread and should return quickly.
  std::function<void()> progressed;
};

// Everything a search reads: the box's centre, the points and the settings.
struct FitInput {
  SelfDischargeParams centre{};
  std::array<XYPoint, kFitPoints> points{};
  double focus = 0;
  double maxErr = 0;
  double step = 0;
};
FitInput fitInput(const State& s, double focus, double maxErr, double step);

enum class FitResult { Passed, Failed, Cancelled, Refused, Error };

// The three sweeps in the search's nesting, outermost first.
enum FitParameter { kFitK = 0, kFitSmallK = 1, kFitOfs = 2 };
inline constexpr std::array<const char*, 3> kFitParameterNames = {"K", "k", "ofs"};

struct GridPoint {
  SelfDischargeParams params{};
  std::array<std::uint64_t, 3> index{};  // position in the K, k and ofs sweeps
};

struct FitOutcome {
  FitResult result = FitResult::Failed;
  // Grid points checked, in the search's order, up to and including the one
  // that passed or raised an error; for Failed and Refused all checked.
  std::uint64_t tested = 0;
  // Values each sweep visits before it passes its upper bound (or, for a
  // sweep that would repeat or turn back, before that moment).
  std::array<std::uint64_t, 3> sweepValues{};
  // Passed: the accepted grid point. Error: the grid point that raised it.
  std::optional<GridPoint> point;
  // Failed or Refused after checking points: the checked grid point whose
  // worst relative error is smallest (the first such in the search's order),
  // and that error. Empty when every point checked raised an error.
  std::optional<GridPoint> closest;
  double closestError = 0;
  // Refused: a FitRefused. Error: the floating-point error.
  std::exception_ptr error;

  std::string errorMessage() const;
};

// The grid search on a copy; touches no shared state, throws nothing of its
// own (allocation failure aside).
FitOutcome searchFit(const FitInput& input, FitControl* control = nullptr);

// Writes an outcome into the model as the specified search leaves it: on
// Passed the accepted point, on Error the point that raised the error; on
// Failed, Cancelled and Refused the parameters stay as they were.
void applyFit(const FitOutcome& outcome, State& s);

// searchFit on a model's state, then applyFit; a Refused or Error outcome
// is raised as its exception after it has been applied.
FitOutcome fitSearchCounted(State& s, double focus, double maxErr, double step,
                            FitControl* control = nullptr);
bool fitSearch(State& s, double focus, double maxErr, double step);
// Cube of the truncated quotient 2·focus/step, in 64 bits (saturated).
std::int64_t fitCycles(double focus, double step);

}  // namespace fit
