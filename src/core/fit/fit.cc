// The self-discharge parameter fit's grid search.
//
// Every sweep restarts at the same lower end and adds the same step, so the
// k and ofs sweeps visit the same values each time and the grid is the
// product of three fixed sequences. That lets the search split the K sweep
// between threads and still report exactly the first passing point, and the
// number of points the one-thread search would have tested.
//
// A sweep that would repeat a value or turn back is cut at that moment: the
// search then covers the part of the grid the one-thread search reaches
// before it (the first K row and k row when the ofs sweep is cut, the first
// K row when the k sweep is cut) and is refused if nothing there passes.

#include "core/fit/fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text/numtext.h"

namespace fit {

using model::engine::sdRemaining;

using numeric::Ext;
using numeric::toDouble;

double signedPointError(const SelfDischargeParams& p, const XYPoint& point) {
  const Ext r = sdRemaining(p, point.temperature, point.days);
  const Ext q = Ext(point.percent) / 100;
  const double d = toDouble(r - q);
  return toDouble(Ext(d) / q);
}

// Rounding to nearest is symmetric in the sign, and the overflow bound of
// toDouble is on the magnitude: the magnitude of the rounded quotient is the
// rounded magnitude, bit for bit, and raises exactly when it does.
double fitPointError(const SelfDischargeParams& p, const XYPoint& point) {
  return std::fabs(signedPointError(p, point));
}

bool fitCheck(const SelfDischargeParams& p, const std::array<XYPoint, kFitPoints>& points,
              double maxErr) {
  for (const XYPoint& point : points)
    if (fitPointError(p, point) > maxErr) return false;
  return true;
}

bool fitCheck(const State& s, double maxErr) {
  return fitCheck({s.sdKb, s.sdk, s.sdOfs, s.sdOfsScale}, s.xySet, maxErr);
}

std::int64_t fitCycles(double focus, double step) {
  // The cube is held in 64 bits: in 32 bits it wraps from a quotient of 1291
  // on and shows a meaningless count.
  const std::int64_t n = numeric::truncToInt64(Ext(focus) * 2 / step);
  std::int64_t square = 0;
  std::int64_t cube = 0;
  if (__builtin_mul_overflow(n, n, &square) || __builtin_mul_overflow(square, n, &cube))
    return n < 0 ? std::numeric_limits<std::int64_t>::min()
                 : std::numeric_limits<std::int64_t>::max();
  return cube;
}

FitInput fitInput(const State& s, double focus, double maxErr, double step) {
  FitInput input;
  input.centre = {s.sdKb, s.sdk, s.sdOfs, s.sdOfsScale};
  input.points = s.xySet;
  input.focus = focus;
  input.maxErr = maxErr;
  input.step = step;
  return input;
}

std::string FitOutcome::errorMessage() const {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

namespace {

// How a sweep ends.
enum class SweepEnd {
  Bound,      // a step takes its value above the upper bound
  Stalls,     // a step leaves its value where it is, below the bound
  FallsBack,  // a step moves its value down, below the bound
};

// One parameter's sweep: from the lower end, one addition of the step at a
// time, up to the last value not above the bound. The lower end is always
// visited.
struct Sweep {
  long double start = 0;  // p0 − p0·focus, extended
  double bound = 0;       // p0·focus + p0, rounded to double
  double step = 0;        // p0·step, rounded to double
  std::uint64_t count = 0;  // values visited before the sweep ends
  SweepEnd end = SweepEnd::Bound;
  long double last = 0;  // the last value visited

  long double next(long double v) const { return (Ext(v) + step).value(); }
  bool goesOn(long double v) const { return v <= bound; }
};

Sweep makeSweep(long double p0, double focus, double step) {
  Sweep s;
  s.bound = toDouble(Ext(p0) * focus + p0);
  s.step = toDouble(Ext(p0) * step);
  s.start = (Ext(p0) - Ext(p0) * focus).value();
  return s;
}

// Walks a sweep to its end; false if cancelled meanwhile.
bool walkSweep(Sweep& s, const FitControl* control) {
  std::uint64_t n = 1;
  long double v = s.start;
  for (;;) {
    const long double w = s.next(v);
    if (!s.goesOn(w) || !(w > v)) {
      s.count = n;
      s.last = v;
      s.end = !s.goesOn(w) ? SweepEnd::Bound : w == v ? SweepEnd::Stalls : SweepEnd::FallsBack;
      return true;
    }
    v = w;
    ++n;
    if ((n & 0xFFFFF) == 0 && control && control->cancel.load(std::memory_order_relaxed))
      return false;
  }
}

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kSaturated : r;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kSaturated : r;
}

std::string refusalReason(const Sweep& s, const char* name, long double p0, double step) {
  const std::string sweep = std::string("the ") + name + " sweep";
  if (s.end == SweepEnd::FallsBack)
    return sweep + " would step downwards, away from the upper end of its range, and never end. "
                   "Enter an accuracy above 0.";
  if (s.step == 0 && p0 == 0)
    return sweep + " cannot move: its start value " + name +
           " is 0, and its step is a share of that value. Enter a " + name + " other than 0.";
  if (s.step == 0 && step == 0)
    return sweep + " cannot move: an accuracy of 0 gives every sweep a step of 0. "
                   "Enter an accuracy above 0.";
  return sweep + "'s step of " + text::numtext::numberText(s.step) +
         " is too small to move its value " + text::numtext::numberText(s.last) +
         " (the focus is too wide for the accuracy). Enter a smaller focus or a larger accuracy.";
}

// The first grid point, in the search's order, at which the search stops:
// a passing point or one whose check raised an error.
struct StopPoint {
  std::uint64_t iK = kSaturated;
  std::uint64_t ik = 0;
  std::uint64_t iOfs = 0;
  SelfDischargeParams p{};
  std::exception_ptr error;

  bool before(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
    return iK != a ? iK < a : ik != b ? ik < b : iOfs < c;
  }
};

// The grid point with the smallest worst-point error among those checked.
struct Closest {
  double worst = std::numeric_limits<double>::infinity();
  std::uint64_t iK = kSaturated, ik = 0, iOfs = 0;
  SelfDischargeParams p{};

  bool better(double w, std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
    if (w != worst) return w < worst;
    return iK != a ? a < iK : ik != b ? b < ik : c < iOfs;
  }
};

class GridSearch {
 public:
  GridSearch(const Sweep& kb, const Sweep& k, const Sweep& ofs, std::uint64_t kbCount,
             std::uint64_t kCount, const FitInput& input, FitControl* control)
      : kb_(kb), k_(k), ofs_(ofs), kbCount_(kbCount), kCount_(kCount),
        ofsScale_(input.centre.ofsScale), points_(input.points), maxErr_(input.maxErr),
        control_(control) {}

  void run(unsigned threads) {
    threads = static_cast<unsigned>(std::min<std::uint64_t>(std::max(threads, 1u), kbCount_));
    if (threads <= 1) {
      work();
      return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back([this] { work(); });
    for (std::thread& t : pool) t.join();
  }

  bool cancelled() const { return cancelled_.load(); }
  const StopPoint& stop() const { return stop_; }
  const Closest& closest() const { return closest_; }

 private:
  bool cancelRequested() const {
    return control_ && control_->cancel.load(std::memory_order_relaxed);
  }

  void record(std::uint64_t iK, std::uint64_t ik, std::uint64_t iOfs,
              const SelfDischargeParams& p, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!stop_.before(iK, ik, iOfs)) {
      stop_ = StopPoint{iK, ik, iOfs, p, std::move(error)};
      stopK_.store(iK);
    }
  }

  void merge(const Closest& mine) {
    std::lock_guard lock(mutex_);
    if (closest_.better(mine.worst, mine.iK, mine.ik, mine.iOfs)) closest_ = mine;
  }

  // The rest of a failing point's errors, to see whether it comes closer
  // than the closest so far. The check stopped at point `failedAt` with
  // error `e`; the points after it are evaluated only here, so an error
  // they raise does not stop the search but only rules the point out. The
  // point that ruled out the last candidate goes first, as it most likely
  // rules out this one too.
  void consider(const SelfDischargeParams& p, int failedAt, double e, std::uint64_t iK,
                std::uint64_t ik, std::uint64_t iOfs, Closest& mine, int& hint) const {
    double worst = e;
    if (!(worst < mine.worst)) return;
    try {
      if (hint > failedAt) {
        worst = std::max(worst, fitPointError(p, points_[static_cast<std::size_t>(hint)]));
        if (!(worst < mine.worst)) return;
      }
      for (int i = failedAt + 1; i < kFitPoints; ++i) {
        if (i == hint) continue;
        worst = std::max(worst, fitPointError(p, points_[static_cast<std::size_t>(i)]));
        if (!(worst < mine.worst)) {
          hint = i;
          return;
        }
      }
    } catch (const numeric::FloatingPointError&) {
      return;
    }
    if (mine.better(worst, iK, ik, iOfs)) mine = Closest{worst, iK, ik, iOfs, p};
  }

  // Takes K rows in increasing order; each row is the k × ofs plane.
  void work() {
    Closest mine;
    int hint = -1;
    std::uint64_t cursor = 0;
    long double kbValue = kb_.start;
    for (;;) {
      const std::uint64_t iK = nextK_.fetch_add(1);
      if (iK >= kbCount_ || iK > stopK_.load()) break;
      for (; cursor < iK; ++cursor) kbValue = kb_.next(kbValue);
      SelfDischargeParams p{kbValue, k_.start, 0, ofsScale_};
      bool rowStopped = false;
      for (std::uint64_t ik = 0; ik < kCount_ && !rowStopped; ++ik, p.k = k_.next(p.k)) {
        if (cancelRequested()) {
          cancelled_.store(true);
          merge(mine);
          return;
        }
        if (iK > stopK_.load(std::memory_order_relaxed)) break;
        p.ofs = ofs_.start;
        for (std::uint64_t iOfs = 0; iOfs < ofs_.count; ++iOfs, p.ofs = ofs_.next(p.ofs)) {
          int failedAt = -1;
          double e = 0;
          try {
            for (int i = 0; i < kFitPoints; ++i) {
              e = fitPointError(p, points_[static_cast<std::size_t>(i)]);
              if (e > maxErr_) {
                failedAt = i;
                break;
              }
            }
          } catch (...) {
            record(iK, ik, iOfs, p, std::current_exception());
            rowStopped = true;
            break;
          }
          if (failedAt < 0) {
            record(iK, ik, iOfs, p, nullptr);
            rowStopped = true;
            break;
          }
          consider(p, failedAt, e, iK, ik, iOfs, mine, hint);
        }
        if (rowStopped) break;
        if (control_) {
          control_->done.fetch_add(ofs_.count, std::memory_order_relaxed);
          if (control_->progressed) control_->progressed();
        }
      }
      if (rowStopped) break;
    }
    merge(mine);
  }

  const Sweep kb_, k_, ofs_;
  const std::uint64_t kbCount_, kCount_;
  const long double ofsScale_;
  const std::array<XYPoint, kFitPoints> points_;
  const double maxErr_;
  FitControl* const control_;

  std::atomic<std::uint64_t> nextK_{0};
  std::atomic<std::uint64_t> stopK_{kSaturated};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  StopPoint stop_;
  Closest closest_;
};

FitOutcome refused(std::string message) {
  FitOutcome outcome;
  outcome.result = FitResult::Refused;
  outcome.error = std::make_exception_ptr(FitRefused(std::move(message)));
  return outcome;
}

}  // namespace

FitOutcome searchFit(const FitInput& input, FitControl* control) {
  for (int i = 0; i < kFitPoints; ++i) {
    if (input.points[static_cast<std::size_t>(i)].percent == 0)
      return refused("Point " + std::to_string(i + 1) +
                     " has 0 % of charge left, so its relative error cannot be computed. "
                     "Enter the percentage measured, or 0, 0, 100 for an unused row.");
  }

  FitOutcome outcome;
  std::array<Sweep, 3> sweeps;
  try {
    const SelfDischargeParams& c = input.centre;
    sweeps = {makeSweep(c.kb, input.focus, input.step), makeSweep(c.k, input.focus, input.step),
              makeSweep(c.ofs, input.focus, input.step)};
  } catch (const numeric::FloatingPointError&) {
    // The bounds or steps themselves overflow: raised before any grid point.
    outcome.result = FitResult::Error;
    outcome.error = std::current_exception();
    return outcome;
  }
  for (Sweep& sweep : sweeps) {
    if (!walkSweep(sweep, control)) {
      outcome.result = FitResult::Cancelled;
      return outcome;
    }
  }
  const Sweep& kb = sweeps[kFitK];
  const Sweep& k = sweeps[kFitSmallK];
  const Sweep& ofs = sweeps[kFitOfs];
  for (int i = 0; i < 3; ++i) outcome.sweepValues[static_cast<std::size_t>(i)] = sweeps[i].count;

  // The innermost sweep that is cut limits the search: the one-thread
  // search never leaves the outer sweeps' first values before it.
  int cut = -1;
  for (int i = 2; i >= 0 && cut < 0; --i)
    if (sweeps[static_cast<std::size_t>(i)].end != SweepEnd::Bound) cut = i;
  const std::uint64_t kbCount = cut >= 0 && cut > kFitK ? 1 : kb.count;
  const std::uint64_t kCount = cut == kFitOfs ? 1 : k.count;

  const std::uint64_t plane = saturatingMul(kCount, ofs.count);
  const std::uint64_t total = saturatingMul(kbCount, plane);
  if (control) {
    control->total = total;
    control->done.store(0);
  }

  GridSearch search(kb, k, ofs, kbCount, kCount, input, control);
  search.run(control && control->threads ? control->threads : std::thread::hardware_concurrency());

  if (search.cancelled()) {
    outcome.result = FitResult::Cancelled;
    return outcome;
  }
  const StopPoint& stop = search.stop();
  if (stop.iK != kSaturated) {
    outcome.point = GridPoint{stop.p, {stop.iK, stop.ik, stop.iOfs}};
    outcome.tested = saturatingAdd(
        saturatingAdd(saturatingMul(stop.iK, plane), saturatingMul(stop.ik, ofs.count)),
        stop.iOfs + 1);
    if (stop.error) {
      outcome.result = FitResult::Error;
      outcome.error = stop.error;
    } else {
      outcome.result = FitResult::Passed;
    }
    return outcome;
  }
  outcome.tested = total;
  const Closest& closest = search.closest();
  if (closest.iK != kSaturated) {
    outcome.closest = GridPoint{closest.p, {closest.iK, closest.ik, closest.iOfs}};
    outcome.closestError = closest.worst;
  }
  if (cut >= 0) {
    const Sweep& s = sweeps[static_cast<std::size_t>(cut)];
    const long double p0 = cut == kFitK ? input.centre.kb
                           : cut == kFitSmallK ? input.centre.k
                                               : input.centre.ofs;
    FitOutcome r = refused(
        "The search was stopped after " +
        text::numtext::integerText(static_cast<std::int64_t>(
            std::min<std::uint64_t>(total, std::numeric_limits<std::int64_t>::max()))) +
        " grid points without a pass, because from here on it would not find new ones: " +
        refusalReason(s, kFitParameterNames[static_cast<std::size_t>(cut)], p0, input.step));
    r.tested = outcome.tested;
    r.sweepValues = outcome.sweepValues;
    r.closest = outcome.closest;
    r.closestError = outcome.closestError;
    return r;
  }
  outcome.result = FitResult::Failed;
  return outcome;
}

void applyFit(const FitOutcome& outcome, State& s) {
  if (!outcome.point || (outcome.result != FitResult::Passed && outcome.result != FitResult::Error))
    return;
  s.sdKb = outcome.point->params.kb;
  s.sdk = outcome.point->params.k;
  s.sdOfs = outcome.point->params.ofs;
}

FitOutcome fitSearchCounted(State& s, double focus, double maxErr, double step,
                            FitControl* control) {
  FitOutcome outcome = searchFit(fitInput(s, focus, maxErr, step), control);
  applyFit(outcome, s);
  if (outcome.error) std::rethrow_exception(outcome.error);
  return outcome;
}

bool fitSearch(State& s, double focus, double maxErr, double step) {
  return fitSearchCounted(s, focus, maxErr, step).result == FitResult::Passed;
}

}  // namespace fit
