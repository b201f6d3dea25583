#include "core/numeric/sine_sweep.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/numeric/numeric.h"

namespace numeric::sine_sweep {

namespace {

// Where numeric::sin keeps its full accuracy (it reduces below 2^30).
constexpr long double kLargestPhase = 0x1p29L;
constexpr long double kLargestSecond = 0x1p62L;

// The growth of the bound at a turn, for a pair within 2^-30 of the unit
// circle. With u = 2^-53: the four products and two sums of the turn add at
// most 2.9u|v| to the pair v; the turn's cosine and sine, each within
// u + 2^-63 of the exact ones, turn it by a matrix within 1.43u of the exact
// rotation (in the 2-norm, which is the length of the error pair); the
// rotation itself keeps the earlier distance. 4.4u < 2^-50.
constexpr double kTurnError = 0x1p-50;

}  // namespace

bool Sweep::startTurning(long double omega) {
  turning_ = false;
  started_ = false;
  if (!(std::fabs(omega) < kLargestPhase)) return false;
  const SinCos turn = sinCos(Ext(omega));
  omega_ = omega;
  omegaMagnitude_ = std::fabs(static_cast<double>(omega));
  cosTurn_ = static_cast<double>(turn.cos.value());
  sinTurn_ = static_cast<double>(turn.sin.value());
  turning_ = true;
  return true;
}

// From the extended sine and cosine of the phase at t, rounded to double:
// each within an ulp of extended of the exact functions of the rounded
// phase, and then within u; the rounded phase lies within |ω·t|·2^-64 of the
// exact product.
bool Sweep::startAt(long double t) {
  started_ = false;
  if (!(std::fabs(t) < kLargestSecond) || std::trunc(t) != t) return false;
  const long double phase = omega_ * t;
  if (!(std::fabs(phase) < kLargestPhase)) return false;
  const SinCos pair = sinCos(Ext(phase));
  t_ = t;
  cos_ = static_cast<double>(pair.cos.value());
  sin_ = static_cast<double>(pair.sin.value());
  error_ = 0x1p-52 + static_cast<double>(std::fabs(phase)) * 0x1p-63;
  turns_ = 0;
  started_ = true;
  return true;
}

// The sine at t_, against numeric::sin of the rounded phase there: the
// pair's distance, the phase's rounding (|ω·t|·2^-64, here bounded four
// times over through a product in double) and the extended sine's own ulp.
std::optional<Estimate> Sweep::estimate() const {
  const double phase = omegaMagnitude_ * std::fabs(static_cast<double>(t_));
  if (!(phase < static_cast<double>(kLargestPhase))) return std::nullopt;
  return Estimate{sin_, error_ + phase * 0x1p-62 + 0x1p-60};
}

std::optional<Estimate> Sweep::at(long double omega, long double t) {
  if (!(turning_ && sameValue(omega, omega_)) && !startTurning(omega)) return std::nullopt;
  if (started_) {
    if (sameValue(t, t_)) return estimate();
    // t_ is a whole number below 2^63 in magnitude: t_ + 1 is exact.
    if (turns_ < kTurns && t == t_ + 1) {
      // No fused multiply-add: each product is rounded, as the bound assumes.
      const double c = cos_ * cosTurn_ - sin_ * sinTurn_;
      const double s = sin_ * cosTurn_ + cos_ * sinTurn_;
      cos_ = c;
      sin_ = s;
      error_ += kTurnError;
      t_ = t;
      ++turns_;
      return estimate();
    }
  }
  if (!startAt(t)) return std::nullopt;
  return estimate();
}

}  // namespace numeric::sine_sweep
