// The fast 15-digit conversion against the exact one, over values of every
// kind a run, a plot or a fit shows: extended values, singles widened,
// denormals and the smallest normals, the largest magnitudes, powers of ten
// and their neighbours, and exact ties at the 16th digit.
#include "core/text/decimal_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/text/numtext.h"

namespace {

using text::numtext::decimalDigits;
using text::numtext::DecimalDigits;
using text::numtext::exactDecimalDigits;

__extension__ typedef unsigned __int128 U128;

// An extended value from its parts: the 64-bit significand with its
// integer bit, the biased exponent and the sign.
long double extended(std::uint64_t significand, int biasedExponent, bool negative) {
  unsigned char bytes[sizeof(long double)] = {};
  const auto signAndExponent = static_cast<std::uint16_t>(biasedExponent | (negative ? 0x8000 : 0));
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signAndExponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void expectSameDigits(long double value) {
  const DecimalDigits fast = decimalDigits(value);
  const DecimalDigits exact = exactDecimalDigits(value);
  if (fast == exact) return;
  ADD_FAILURE() << "value " << static_cast<double>(value) << ": fast " << fast.significand << "E"
                << fast.exponent << ", exact " << exact.significand << "E" << exact.exponent;
}

class DecimalDigitsTest : public ::testing::Test {
 protected:
  std::mt19937_64 random{20261217};
  std::uint64_t bits() { return random(); }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  bool coin() { return (random() & 1) != 0; }
};

TEST_F(DecimalDigitsTest, FastEqualsExactForExtendedValues) {
  for (int i = 0; i < 20000; ++i)
    expectSameDigits(extended(bits() | (1ULL << 63), between(16383 - 200, 16383 + 200), coin()));
}

TEST_F(DecimalDigitsTest, FastEqualsExactForSingles) {
  for (int i = 0; i < 20000; ++i) {
    const auto pattern = static_cast<std::uint32_t>(bits());
    float single;
    std::memcpy(&single, &pattern, sizeof single);
    if (!std::isfinite(single) || single == 0) continue;
    expectSameDigits(single);
  }
}

TEST_F(DecimalDigitsTest, FastEqualsExactForTinyAndHugeValues) {
  for (int i = 0; i < 300; ++i) {
    // Denormals (no integer bit) and the smallest normals.
    expectSameDigits(extended(bits() >> 1, 0, coin()));
    expectSameDigits(extended(bits() | (1ULL << 63), between(1, 64), coin()));
    expectSameDigits(extended(bits() | (1ULL << 63), between(0x7ffe - 64, 0x7ffe), coin()));
  }
  expectSameDigits(std::numeric_limits<long double>::denorm_min());
  expectSameDigits(std::numeric_limits<long double>::min());
  expectSameDigits(std::numeric_limits<long double>::max());
  expectSameDigits(-std::numeric_limits<long double>::max());
}

TEST_F(DecimalDigitsTest, FastEqualsExactAtPowersOfTen) {
  // The nearest extended value to each power of ten and its neighbours: where
  // the first digit's place changes and 15 nines round up to a new place.
  for (int power = -4950; power <= 4932; power += power > -400 && power < 400 ? 1 : 37) {
    const long double ten = text::numtext::textToNumber("1E" + std::to_string(power));
    for (const long double v : {ten, std::nextafter(ten, 0.0L),
                                std::nextafter(ten, std::numeric_limits<long double>::infinity())})
      if (v != 0 && std::isfinite(v)) expectSameDigits(v);
  }
  for (const long double v : {999999999999999.5L, 99999999999999.95L, 9999999999999995.0L})
    expectSameDigits(v);
}

TEST_F(DecimalDigitsTest, ExactTiesRoundAwayFromZero) {
  // n / 2^j with n odd has the decimal expansion n * 5^j / 10^j, ending in 5;
  // with 16 digits its 16th digit is an exact tie.
  for (int i = 0; i < 20000; ++i) {
    const int j = between(1, 22);
    U128 five = 1;
    for (int k = 0; k < j; ++k) five *= 5;
    const U128 low = (U128{1000000000000000ULL} + five - 1) / five;
    const U128 high = U128{9999999999999999ULL} / five;
    if (low > high) continue;
    const auto n =
        static_cast<std::uint64_t>(low + std::uniform_int_distribution<std::uint64_t>(
                                             0, static_cast<std::uint64_t>(high - low))(random)) |
        1;
    const U128 sixteen = U128{n} * five;
    if (sixteen > 9999999999999999ULL) continue;
    const bool negative = coin();
    const long double value = std::ldexp(static_cast<long double>(n), -j) * (negative ? -1 : 1);
    DecimalDigits expected{negative, static_cast<std::uint64_t>((sixteen + 5) / 10), 15 - j};
    if (expected.significand == 1000000000000000ULL)
      expected = {negative, expected.significand / 10, 16 - j};
    const DecimalDigits exact = exactDecimalDigits(value);
    ASSERT_EQ(exact.significand, expected.significand) << n << " / 2^" << j;
    ASSERT_EQ(exact.exponent, expected.exponent) << n << " / 2^" << j;
    ASSERT_EQ(decimalDigits(value), exact) << n << " / 2^" << j;
    // One unit in the last place either side: a hair from the tie, within
    // the fast path's doubt, on either side of it.
    for (const long double beside :
         {std::nextafter(value, 0.0L), std::nextafter(value, 2 * value)})
      ASSERT_EQ(decimalDigits(beside), exactDecimalDigits(beside)) << n << " / 2^" << j;
  }
}

}  // namespace
