#include "core/numeric/bounded_sine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/numeric/numeric.h"

namespace {

using numeric::bounded_sine::Estimate;
using numeric::bounded_sine::sineOf;

// The double sine lies within its bound of the extended one over every
// order of magnitude of the phase it serves, on both sides of zero and next
// to the multiples of π/2 where the reduction picks its quadrant; the bound
// holds with room to spare (the largest distance seen is reported).
TEST(BoundedSine, StaysWithinItsBoundOfTheExtendedSine) {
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

// Two phases side by side give each exactly what it gets alone, whatever
// its neighbour, a phase beyond the range included.
TEST(BoundedSine, PairsGiveTheSameBitsAsOnePhaseAtATime) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<long double> phases = {0.0L,
                                     -0.0L,
                                     0x1p29L,
                                     -0x1p40L,
                                     std::numeric_limits<long double>::infinity(),
                                     std::numeric_limits<long double>::quiet_NaN()};
  for (int e = -20; e < 29; ++e) phases.push_back(std::ldexp(unit(random), e));
  const auto sameBits = [](const Estimate& x, const Estimate& y) {
    return std::bit_cast<std::uint64_t>(x.value) == std::bit_cast<std::uint64_t>(y.value) &&
           std::bit_cast<std::uint64_t>(x.error) == std::bit_cast<std::uint64_t>(y.error);
  };
  for (const long double a : phases)
    for (const long double b : phases) {
      Estimate first, second;
      numeric::bounded_sine::sinesOf(a, b, first, second);
      const Estimate aloneA = sineOf(a);
      const Estimate aloneB = sineOf(b);
      // Beyond the range only the infinite bound counts.
      if (std::isinf(aloneA.error))
        EXPECT_TRUE(std::isinf(first.error));
      else
        EXPECT_TRUE(sameBits(first, aloneA)) << static_cast<double>(a);
      if (std::isinf(aloneB.error))
        EXPECT_TRUE(std::isinf(second.error));
      else
        EXPECT_TRUE(sameBits(second, aloneB)) << static_cast<double>(b);
    }
}

}  // namespace
