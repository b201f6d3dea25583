/*
 * Checks arithmetic on extended-precision values at the limits of the format. The first two tests
 * draw the line between operations that throw a FloatingPointError and those that pass quietly.
 * The others cover widening a float, truncating to 64-bit and 32-bit integers, and sine and cosine
 * at very large arguments. Comparisons are exact, with no tolerance.
 */
#include "core/numeric/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using numeric::Ext;
using numeric::FloatingPointError;
using numeric::FpFault;

constexpr long double kMax = std::numeric_limits<long double>::max();

TEST(CheckedArithmetic, RaisesEachFaultWithItsMessage) {
  struct Case {
    const char* name;
    // Held as a callable so that the operation runs inside the loop's try block; evaluated while
    // the table is built, its throw would escape the test.
    std::function<void()> op;
    FpFault fault;
    const char* message;
  } cases[] = {
      {"x/0", [] { (void)(Ext(1) / 0); }, FpFault::DivisionByZero, "Floating point division by zero"},
      {"-x/0", [] { (void)(Ext(-3) / 0); }, FpFault::DivisionByZero, "Floating point division by zero"},
      {"0/0", [] { (void)(Ext(0) / 0); }, FpFault::InvalidOperation, "Invalid floating point operation"},
      {"max*2", [] { (void)(Ext(kMax) * 2); }, FpFault::Overflow, "Floating point overflow"},
      {"max+max", [] { (void)(Ext(kMax) + kMax); }, FpFault::Overflow, "Floating point overflow"},
      {"-max-max", [] { (void)(Ext(-kMax) - kMax); }, FpFault::Overflow, "Floating point overflow"},
      {"x/tiny", [] { (void)(Ext(1e4000L) / 1e-4000L); }, FpFault::Overflow, "Floating point overflow"},
      {"exp", [] { (void)numeric::exp(20000); }, FpFault::Overflow, "Floating point overflow"},
      {"ln 0", [] { (void)numeric::ln(0); }, FpFault::DivisionByZero, "Floating point division by zero"},
      {"ln -1", [] { (void)numeric::ln(-1); }, FpFault::InvalidOperation, "Invalid floating point operation"},
      {"single", [] { (void)numeric::toSingle(1e39L); }, FpFault::Overflow, "Floating point overflow"},
      {"double", [] { (void)numeric::toDouble(1e309L); }, FpFault::Overflow, "Floating point overflow"},
      {"trunc 2^63", [] { (void)numeric::truncToInt64(0x1p63L); }, FpFault::InvalidOperation, "Invalid floating point operation"},
      {"trunc -2^63-1", [] { (void)numeric::truncToInt64(-0x1p63L - 1); }, FpFault::InvalidOperation, "Invalid floating point operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.op();
      ADD_FAILURE() << "no error";
    } catch (const FloatingPointError& e) {
      EXPECT_EQ(e.fault(), c.fault);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CheckedArithmetic, UnderflowAndEdgesPassSilently) {
  EXPECT_EQ(numeric::exp(-20000).value(), 0);
  // The product is 1e-4943: below the smallest normal value, about 3.4e-4932, yet above the
  // smallest denormal, about 3.6e-4951, so it must not become zero.
  EXPECT_GT((Ext(1e-4940L) * 1e-3L).value(), 0);  // a denormal
  EXPECT_EQ(numeric::toSingle(1e-50L), 0.0f);
  // Just under the largest float, by less than half the spacing of floats there, so it rounds to
  // that maximum and does not overflow.
  EXPECT_EQ(numeric::toSingle(3.4028234e38L), std::numeric_limits<float>::max());
  // The range is lopsided: -2^63 fits an int64, while +2^63 is a fault in the test above.
  EXPECT_EQ(numeric::truncToInt64(-0x1p63L), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(numeric::truncToInt64(-2.7L), -2);
  EXPECT_EQ(numeric::truncToInt64(0x1p63L - 1), std::numeric_limits<std::int64_t>::max());
}

// Widening a single by its bytes gives the conversion's ten bytes, for
// every kind of single: zeros, subnormals, normals, the extremes, infinities
// and NaNs, of both signs.
TEST(Widening, GivesTheBytesOfTheConversion) {
  std::vector<std::uint32_t> patterns = {0x00000000, 0x00000001, 0x00000002, 0x00400000, 0x007fffff,
                                         0x00800000, 0x3f800000, 0x41c80000, 0x7f7fffff, 0x7f800000,
                                         0x7fc00000, 0x7f800001, 0x7fbfffff, 0x7fffffff};
  // A fixed seed gives the same patterns on each run. The mask below clears the sign bit, which
  // the inner loop then supplies as 0 and as 1.
  std::mt19937 random(3);
  for (int k = 0; k < 100000; ++k)
    patterns.push_back(static_cast<std::uint32_t>(random()) & 0x7fffffff);
  for (const std::uint32_t pattern : patterns)
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const auto from = std::bit_cast<float>(pattern | sign);
      long double widened = 1.0L;
      numeric::widenValue(widened, from);
      const long double converted = from;
      // Compares bytes because a NaN is unequal to itself and -0 equals 0. Only ten bytes hold the
      // x87 value; the rest of a long double is padding.
      ASSERT_EQ(std::memcmp(&widened, &converted, 10), 0) << std::hex << (pattern | sign);
    }
}

TEST(Truncation, Int32TakesTheLow32Bits) {
  // 3000000000 does not fit a signed 32-bit integer; its low 32 bits read as signed give
  // 3000000000 - 4294967296 = -1294967296, and no fault is raised.
  EXPECT_EQ(numeric::truncToInt32(3e9L), static_cast<std::int32_t>(3000000000u - 4294967296u));
  EXPECT_EQ(numeric::truncToInt32(0x1p32L + 5), 5);
  EXPECT_EQ(numeric::truncToInt32(-7.9L), -7);
}

// Truncation toward zero at halves (where rounding to nearest would go the
// other way), next to whole numbers and over random values, in each of the
// x87 unit's rounding modes, against the truncation of the exact value.
TEST(Truncation, TowardZeroInEveryRoundingMode) {
  std::vector<long double> values = {0.5L,  -0.5L, 1.5L,  -1.5L, 2.5L, -2.5L, 0.49999L, -0.0L,
                                     0x1p61L + 0.5L, -0x1p61L - 0.5L, 0x1p62L, 0x1p63L - 1,
                                     1 - 0x1p-64L, -1 + 0x1p-64L, 7, -7};
  std::mt19937_64 random(5);
  for (int i = 0; i < 2000; ++i) {
    // The quotient is below 1 and the power at most 63, so each magnitude stays below 2^63 and is
    // valid for truncToInt64.
    const long double v = std::ldexp(static_cast<long double>(random()) / 0x1p64L,
                                     static_cast<int>(random() % 64)) *
                          (random() % 2 ? 1 : -1);
    values.push_back(v);
  }
  for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (const long double v : values) {
      // std::trunc is exact; below 2^63 its result converts exactly.
      const auto expected = static_cast<std::int64_t>(std::trunc(v));
      // The mode covers just the call under test: expected is computed before it, and nearest is
      // restored before the assertion, which on failure leaves the test at once.
      std::fesetround(mode);
      const std::int64_t got = numeric::truncToInt64(v);
      std::fesetround(FE_TONEAREST);
      ASSERT_EQ(got, expected) << static_cast<double>(v) << " in mode " << mode;
    }
  }
}

// From magnitude 2^63 on, both functions return 0, cosine too, rather than raise a fault; 2^63 - 1
// is still computed.
TEST(Trigonometry, ZeroFromTwoTo63Up) {
  EXPECT_EQ(numeric::sin(0x1p63L).value(), 0);
  EXPECT_EQ(numeric::cos(-0x1p63L).value(), 0);
  EXPECT_EQ(numeric::sin(0x1p64L).value(), 0);
  EXPECT_NE(numeric::cos(0x1p63L - 1).value(), 0);
  EXPECT_EQ(numeric::sin(0).value(), 0);
  EXPECT_EQ(numeric::cos(0).value(), 1);
}

}  // namespace
