#include "core/numeric.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

using numeric::Ext;
using numeric::FloatingPointError;
using numeric::FpFault;

constexpr long double kMax = std::numeric_limits<long double>::max();

TEST(CheckedArithmetic, RaisesEachFaultWithItsMessage) {
  struct Case {
    const char* name;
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
  EXPECT_GT((Ext(1e-4940L) * 1e-3L).value(), 0);  // a denormal
  EXPECT_EQ(numeric::toSingle(1e-50L), 0.0f);
  EXPECT_EQ(numeric::toSingle(3.4028234e38L), std::numeric_limits<float>::max());
  EXPECT_EQ(numeric::truncToInt64(-0x1p63L), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(numeric::truncToInt64(-2.7L), -2);
  EXPECT_EQ(numeric::truncToInt64(0x1p63L - 1), std::numeric_limits<std::int64_t>::max());
}

TEST(Truncation, Int32TakesTheLow32Bits) {
  EXPECT_EQ(numeric::truncToInt32(3e9L), static_cast<std::int32_t>(3000000000u - 4294967296u));
  EXPECT_EQ(numeric::truncToInt32(0x1p32L + 5), 5);
  EXPECT_EQ(numeric::truncToInt32(-7.9L), -7);
}

TEST(Trigonometry, ZeroFromTwoTo63Up) {
  EXPECT_EQ(numeric::sin(0x1p63L).value(), 0);
  EXPECT_EQ(numeric::cos(-0x1p63L).value(), 0);
  EXPECT_EQ(numeric::sin(0x1p64L).value(), 0);
  EXPECT_NE(numeric::cos(0x1p63L - 1).value(), 0);
  EXPECT_EQ(numeric::sin(0).value(), 0);
  EXPECT_EQ(numeric::cos(0).value(), 1);
}

}  // namespace
