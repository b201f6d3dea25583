// The self-discharge parameter fit: an exhaustive search over a regular grid
// around the current K, k and ofs, taking the first grid point (ofs fastest,
// then k, then K) at which every measured point lies within the error bound.
//
// Every sweep restarts at the same lower end and adds the same step, so the
// k and ofs sweeps visit the same values each time and the grid is the
// product of three fixed sequences. That lets the search split the K sweep
// between threads and still report exactly the first passing point, and the
// number of points the one-thread search would have tested.

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "core/engine.h"
#include "core/numtext.h"

namespace engine {

using numeric::Ext;
using numeric::toDouble;

bool fitCheck(const SelfDischargeParams& p, const std::array<XYPoint, kFitPoints>& points,
              double maxErr) {
  for (const XYPoint& point : points) {
    const Ext r = sdRemaining(p, point.temperature, point.days);
    const Ext q = Ext(point.percent) / 100;
    const double d = toDouble(r - q);
    const double e = toDouble(abs(Ext(d) / q));
    if (e > maxErr) return false;
  }
  return true;
}

bool fitCheck(double maxErr) {
  const State& s = state;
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

namespace {

// One parameter's sweep: from the lower end, one addition of the step at a
// time, up to the last value not above the bound. The lower end is always
// visited.
struct Sweep {
  long double start = 0;  // p0 − p0·focus, extended
  double bound = 0;       // p0·focus + p0, rounded to double
  double step = 0;        // p0·step, rounded to double
  std::uint64_t count = 0;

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

// A sweep ends when, after a step, its value lies above the bound. With a
// step of 0 or less that never happens once the first step stays at or
// below the bound; with a step too small to change the value it never
// happens either.
bool sweepEnds(const Sweep& s) {
  if (!s.goesOn(s.next(s.start))) return true;
  if (!(s.step > 0)) return false;
  const long double widest = std::max(std::fabs(s.start), std::fabs(static_cast<long double>(s.bound)));
  return (Ext(widest) + s.step).value() != widest;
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

// Counts the values a sweep visits; false if cancelled meanwhile.
bool countSweep(Sweep& s, const FitControl* control) {
  std::uint64_t n = 0;
  long double v = s.start;
  do {
    ++n;
    v = s.next(v);
    if ((n & 0xFFFFF) == 0 && control && control->cancel.load(std::memory_order_relaxed))
      return false;
  } while (s.goesOn(v));
  s.count = n;
  return true;
}

// The first grid point, in the search's order, at which the search stops:
// a passing point or one whose check raised an error.
struct StopPoint {
  std::uint64_t iK = kSaturated;
  std::uint64_t ik = 0;
  std::uint64_t iOfs = 0;
  long double kb = 0, k = 0, ofs = 0;
  std::exception_ptr error;

  bool before(std::uint64_t a, std::uint64_t b, std::uint64_t c) const {
    return iK != a ? iK < a : ik != b ? ik < b : iOfs < c;
  }
};

class GridSearch {
 public:
  GridSearch(const Sweep& kb, const Sweep& k, const Sweep& ofs, long double ofsScale,
             const std::array<XYPoint, kFitPoints>& points, double maxErr, FitControl* control)
      : kb_(kb), k_(k), ofs_(ofs), ofsScale_(ofsScale), points_(points), maxErr_(maxErr),
        control_(control) {}

  void run(unsigned threads) {
    threads = static_cast<unsigned>(std::min<std::uint64_t>(std::max(threads, 1u), kb_.count));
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

 private:
  bool cancelRequested() const {
    return control_ && control_->cancel.load(std::memory_order_relaxed);
  }

  void record(std::uint64_t iK, std::uint64_t ik, std::uint64_t iOfs,
              const SelfDischargeParams& p, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!stop_.before(iK, ik, iOfs)) {
      stop_ = StopPoint{iK, ik, iOfs, p.kb, p.k, p.ofs, std::move(error)};
      stopK_.store(iK);
    }
  }

  // Takes K rows in increasing order; each row is the full k × ofs plane.
  void work() {
    std::uint64_t cursor = 0;
    long double kbValue = kb_.start;
    for (;;) {
      const std::uint64_t iK = nextK_.fetch_add(1);
      if (iK >= kb_.count || iK > stopK_.load()) return;
      for (; cursor < iK; ++cursor) kbValue = kb_.next(kbValue);
      SelfDischargeParams p{kbValue, k_.start, 0, ofsScale_};
      for (std::uint64_t ik = 0; ik < k_.count; ++ik, p.k = k_.next(p.k)) {
        if (cancelRequested()) {
          cancelled_.store(true);
          return;
        }
        if (iK > stopK_.load(std::memory_order_relaxed)) return;
        p.ofs = ofs_.start;
        for (std::uint64_t iOfs = 0; iOfs < ofs_.count; ++iOfs, p.ofs = ofs_.next(p.ofs)) {
          try {
            if (fitCheck(p, points_, maxErr_)) {
              record(iK, ik, iOfs, p, nullptr);
              return;
            }
          } catch (...) {
            record(iK, ik, iOfs, p, std::current_exception());
            return;
          }
        }
        if (control_) control_->done.fetch_add(ofs_.count, std::memory_order_relaxed);
      }
    }
  }

  const Sweep kb_, k_, ofs_;
  const long double ofsScale_;
  const std::array<XYPoint, kFitPoints> points_;
  const double maxErr_;
  FitControl* const control_;

  std::atomic<std::uint64_t> nextK_{0};
  std::atomic<std::uint64_t> stopK_{kSaturated};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  StopPoint stop_;
};

}  // namespace

FitOutcome fitSearchCounted(double focus, double maxErr, double step, FitControl* control) {
  State& s = state;
  for (int i = 0; i < kFitPoints; ++i) {
    if (s.xySet[i].percent == 0)
      throw FitRefused("Point " + std::to_string(i + 1) +
                       " has 0 % of charge left, so its relative error cannot be computed. "
                       "Enter the percentage measured, or 0, 0, 100 for an unused row.");
  }

  Sweep kb = makeSweep(s.sdKb, focus, step);
  Sweep k = makeSweep(s.sdk, focus, step);
  Sweep ofs = makeSweep(s.sdOfs, focus, step);
  const struct {
    const Sweep& sweep;
    const char* name;
  } sweeps[] = {{kb, "K"}, {k, "k"}, {ofs, "ofs"}};
  for (const auto& entry : sweeps) {
    if (!sweepEnds(entry.sweep))
      throw FitRefused(std::string("The search would never end: the ") + entry.name +
                       " sweep does not advance (a start value of 0, or a step of 0 or less). "
                       "Enter an accuracy above 0 and parameters other than 0.");
  }

  FitOutcome outcome;
  if (!countSweep(kb, control) || !countSweep(k, control) || !countSweep(ofs, control)) {
    outcome.result = FitResult::Cancelled;
    return outcome;
  }
  const std::uint64_t plane = saturatingMul(k.count, ofs.count);
  const std::uint64_t total = saturatingMul(kb.count, plane);
  if (control) {
    control->total = total;
    control->done.store(0);
  }

  GridSearch search(kb, k, ofs, s.sdOfsScale, s.xySet, maxErr, control);
  search.run(control && control->threads ? control->threads : std::thread::hardware_concurrency());

  if (search.cancelled()) {
    outcome.result = FitResult::Cancelled;
    return outcome;
  }
  const StopPoint& stop = search.stop();
  if (stop.iK != kSaturated) {
    s.sdKb = stop.kb;
    s.sdk = stop.k;
    s.sdOfs = stop.ofs;
    if (stop.error) std::rethrow_exception(stop.error);
    outcome.result = FitResult::Passed;
    outcome.tested = saturatingAdd(
        saturatingAdd(saturatingMul(stop.iK, plane), saturatingMul(stop.ik, ofs.count)),
        stop.iOfs + 1);
    return outcome;
  }
  outcome.result = FitResult::Failed;
  outcome.tested = total;
  return outcome;
}

bool fitSearch(double focus, double maxErr, double step) {
  return fitSearchCounted(focus, maxErr, step).result == FitResult::Passed;
}

}  // namespace engine
