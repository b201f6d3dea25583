#include "core/numeric/sine_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/numeric/numeric.h"

namespace {

using numeric::sine_sweep::Estimate;
using numeric::sine_sweep::sineOf;
using numeric::sine_sweep::Sweep;

// The double sine lies within its bound of the extended one over every
// order of magnitude of the phase it serves, on both sides of zero and next
// to the multiples of π/2 where the reduction picks its quadrant; the bound
// holds with room to spare (the largest distance seen is reported).
TEST(SineSweep, DoubleSineStaysWithinItsBound) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(0, 1);
  double worstShare = 0;
  const auto check = [&](long double phase) {
    const Estimate sine = sineOf(phase);
    ASSERT_TRUE(std::isfinite(sine.error)) << static_cast<double>(phase);
    const long double exact = numeric::sin(numeric::Ext(phase)).value();
    const double distance = static_cast<double>(std::fabs(exact - sine.value));
    ASSERT_LE(distance, sine.error) << static_cast<double>(phase);
    worstShare = std::max(worstShare, distance / sine.error);
  };
  for (int e = -30; e < 29; ++e)
    for (int k = 0; k < 2000; ++k) {
      const long double phase = std::ldexp(1 + unit(random), e);
      check(phase);
      check(-phase);
    }
  const long double halfPi = 1.57079632679489661923132169163975144L;
  for (long double n : {1.0L, 2.0L, 3.0L, 4.0L, 1e3L, 12345677.0L, 3.4e8L})
    for (long double nudge : {-1e-12L, 0.0L, 1e-12L})
      for (int side : {-1, 1}) check(side * (n * halfPi + nudge));
  check(0);
  check(-0.0L);
  RecordProperty("worst_share_of_bound", std::to_string(worstShare));
  EXPECT_LT(worstShare, 0.5);

  for (const long double beyond : {0x1p29L, -0x1p30L, std::numeric_limits<long double>::infinity(),
                                   std::numeric_limits<long double>::quiet_NaN()})
    EXPECT_TRUE(std::isinf(sineOf(beyond).error)) << static_cast<double>(beyond);
}

// The sweep's value lies within its bound of the extended sine of the
// extended phase, second after second across several restarts, for slow and
// fast turns of either sign, and the bound stays far below single
// precision's spacing, so that the sensor's reading is nearly always decided
// without the extended sine.
TEST(SineSweep, StaysWithinItsBoundOfTheExtendedSine) {
  struct Case {
    const char* name;
    long double omega;  // rad/s
    long double start;  // s
  };
  const Case cases[] = {
      {"five-minute period", 2 * 3.14159265358979323846L / 300, 0},
      {"a day backwards", -2 * 3.14159265358979323846L / 86400, 0},
      {"near half a turn a second", 3.14159265358979L, 0},
      {"more than a turn a second", 7.5L, 0},
      {"82 days in", 2 * 3.14159265358979323846L / 300, 7.1e6L},
      {"phases near 2^29", 0.25L, 0x1p31L - 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sweep sweep;
    double largestError = 0;
    for (int k = 0; k < 3 * Sweep::kTurns + 17; ++k) {
      const long double t = c.start + k;
      const std::optional<Estimate> sine = sweep.at(c.omega, t);
      ASSERT_TRUE(sine) << k;
      const long double exact = numeric::sin(numeric::Ext(c.omega) * t).value();
      ASSERT_LE(std::fabs(exact - sine->value), sine->error) << k;
      largestError = std::max(largestError, sine->error);
    }
    EXPECT_LT(largestError, 0x1p-30);
  }
}

// Asked again at the same second, or at a second that does not follow, it
// answers for that second; it answers nothing between seconds or beyond the
// phases the extended sine serves in full.
TEST(SineSweep, AnswersForAnySecondAndNothingElse) {
  const long double omega = 0.01L;
  Sweep sweep;
  for (const long double t : {5.0L, 5.0L, 6.0L, 100.0L, 99.0L, 101.0L, -3.0L}) {
    SCOPED_TRACE(static_cast<double>(t));
    const std::optional<Estimate> sine = sweep.at(omega, t);
    ASSERT_TRUE(sine);
    EXPECT_LE(std::fabs(numeric::sin(numeric::Ext(omega) * t).value() - sine->value),
              sine->error);
  }
  EXPECT_FALSE(sweep.at(omega, 5.5L));
  EXPECT_FALSE(sweep.at(omega, 0x1p40L));                    // the phase beyond 2^29
  EXPECT_FALSE(sweep.at(1e10L, 1));                          // a turn beyond 2^29
  EXPECT_FALSE(sweep.at(omega, std::numeric_limits<long double>::infinity()));
  // A new angular frequency starts afresh.
  const std::optional<Estimate> other = sweep.at(0.02L, 101);
  ASSERT_TRUE(other);
  EXPECT_LE(std::fabs(numeric::sin(numeric::Ext(0.02L) * 101).value() - other->value),
            other->error);
}

}  // namespace
