// Extended and single precision, and the three floating-point errors.
//
// The true cell model computes in x87 extended precision (64-bit significand)
// and the gas gauge keeps its figures in single precision; where a value is
// rounded is part of what the tool shows, so every rounding to single or double
// goes through an explicit conversion here.
//
// Arithmetic on `Ext` raises the program's floating-point errors the moment an
// operation goes wrong: a division by zero, an invalid operation (0/0, a
// truncation out of the 64-bit range) or an overflow throws
// `FloatingPointError` before the faulty value exists, so nothing computed from
// it can be stored. Underflow, denormals and inexact results pass silently.
// Because every operation is checked, no infinity or NaN ever appears in the
// model, which is why comparisons need no special care.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace numeric {

static_assert(std::numeric_limits<long double>::digits == 64,
              "extended precision must be the x87 80-bit format");
static_assert(std::numeric_limits<float>::digits == 24, "single must be IEEE binary32");

using extended = long double;
using single = float;

enum class FpFault { DivisionByZero, InvalidOperation, Overflow };

// The message the user sees for a floating-point fault.
const char* faultMessage(FpFault fault);

class FloatingPointError : public std::runtime_error {
 public:
  explicit FloatingPointError(FpFault fault) : std::runtime_error(faultMessage(fault)), fault_(fault) {}
  FpFault fault() const { return fault_; }

 protected:
  // The same fault, told in the model's own words.
  FloatingPointError(FpFault fault, const std::string& message)
      : std::runtime_error(message), fault_(fault) {}

 private:
  FpFault fault_;
};

[[noreturn]] void raise(FpFault fault);

// Checks the result of an add, subtract or multiply of finite operands: the
// only way it can fail is by overflowing to an infinity.
inline long double checkedResult(long double r) {
  // r − r is 0 for every finite r and a NaN for an infinity or a NaN: a test
  // on registers alone, where a comparison with the largest extended value
  // would load an 80-bit constant every time.
  if (!(r - r == 0)) [[unlikely]]
    raise(r != r ? FpFault::InvalidOperation : FpFault::Overflow);
  return r;
}

inline long double checkedQuotient(long double a, long double b) {
  if (b == 0) [[unlikely]]
    raise(a == 0 ? FpFault::InvalidOperation : FpFault::DivisionByZero);
  return checkedResult(a / b);
}

// An extended value whose arithmetic raises the floating-point errors.
// It converts implicitly from any built-in number, so engine variables and
// constants mix freely with it; getting the raw value out is explicit.
class Ext {
 public:
  constexpr Ext() = default;
  constexpr Ext(long double v) : v_(v) {}  // NOLINT(google-explicit-constructor)

  constexpr long double value() const { return v_; }

  friend Ext operator+(Ext a, Ext b) { return Ext(checkedResult(a.v_ + b.v_)); }
  friend Ext operator-(Ext a, Ext b) { return Ext(checkedResult(a.v_ - b.v_)); }
  friend Ext operator*(Ext a, Ext b) { return Ext(checkedResult(a.v_ * b.v_)); }
  friend Ext operator/(Ext a, Ext b) { return Ext(checkedQuotient(a.v_, b.v_)); }
  constexpr Ext operator-() const { return Ext(-v_); }

  friend constexpr bool operator==(Ext a, Ext b) { return a.v_ == b.v_; }
  friend constexpr bool operator<(Ext a, Ext b) { return a.v_ < b.v_; }
  friend constexpr bool operator>(Ext a, Ext b) { return a.v_ > b.v_; }
  friend constexpr bool operator<=(Ext a, Ext b) { return a.v_ <= b.v_; }
  friend constexpr bool operator>=(Ext a, Ext b) { return a.v_ >= b.v_; }

 private:
  long double v_ = 0;
};

// The same value to the bit: the ten bytes of the x87 format, so zeros of
// opposite signs differ. Reading the bytes from memory is cheaper than the
// x87 unit's sign test, which stalls on its status word.
inline bool sameValue(const long double& a, const long double& b) {
  std::uint64_t significandA, significandB;
  std::uint16_t exponentA, exponentB;
  std::memcpy(&significandA, &a, 8);
  std::memcpy(&significandB, &b, 8);
  std::memcpy(&exponentA, reinterpret_cast<const char*>(&a) + 8, 2);
  std::memcpy(&exponentB, reinterpret_cast<const char*>(&b) + 8, 2);
  return significandA == significandB && exponentA == exponentB;
}

// Copies an extended value by its ten bytes, without the x87 unit: its load
// and store of the 80-bit format cost several ordinary moves each, which
// counts where values are only handed on.
inline void copyValue(long double& to, const long double& from) {
  std::uint64_t significand;
  std::uint16_t exponent;
  std::memcpy(&significand, &from, 8);
  std::memcpy(&exponent, reinterpret_cast<const char*>(&from) + 8, 2);
  std::memcpy(&to, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&to) + 8, &exponent, 2);
}

// Writes the extended value of a single-precision one, by its bytes: exact,
// as the conversion is, and without the x87 unit's store of the 80-bit
// format. A signalling NaN comes out quiet, as it does from the conversion.
inline void widenValue(long double& to, float from) {
  const auto bits = std::bit_cast<std::uint32_t>(from);
  auto exponent = static_cast<std::uint16_t>((bits >> 23) & 0xff);
  std::uint64_t significand = bits & 0x7fffff;
  if (exponent == 0xff) {
    // Infinity, or a NaN with its payload and the quiet bit.
    exponent = 0x7fff;
    significand = (std::uint64_t{1} << 63) | (significand << 40) |
                  (significand != 0 ? std::uint64_t{1} << 62 : 0);
  } else if (exponent != 0) {
    exponent = static_cast<std::uint16_t>(exponent - 127 + 16383);
    significand = (std::uint64_t{1} << 63) | (significand << 40);
  } else if (significand != 0) {
    // A subnormal single, significand · 2^-149, is normal in extended.
    const int top = std::bit_width(significand) - 1;
    exponent = static_cast<std::uint16_t>(top - 149 + 16383);
    significand <<= 63 - top;
  }
  exponent = static_cast<std::uint16_t>(exponent | ((bits >> 16) & 0x8000));
  std::memcpy(&to, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&to) + 8, &exponent, 2);
}

// Elementary functions in extended precision.
Ext exp(Ext x);  // overflow raises; underflow gives a denormal or 0
Ext ln(Ext x);   // ln 0 is a division by zero, ln of a negative number invalid
// sin and cos give 0 for |x| >= 2^63, where the argument has no fractional
// part left and the hardware instruction would refuse it.
Ext sin(Ext x);
Ext cos(Ext x);
// Both at the cost of one: the same bits as sin(x) and cos(x).
struct SinCos {
  Ext sin;
  Ext cos;
};
SinCos sinCos(Ext x);
inline Ext abs(Ext x) { return Ext(std::fabs(x.value())); }

// Rounding to the gauge's single precision and to double, to nearest even.
// A value beyond the destination's range raises the overflow error.
inline single toSingle(Ext x) {
  // At or beyond the midpoint between the largest single and 2^128 the
  // rounding gives an infinity.
  constexpr long double kLimit = 0x1p128L - 0x1p103L;
  if (!(std::fabs(x.value()) < kLimit)) [[unlikely]]
    raise(FpFault::Overflow);
  return static_cast<single>(x.value());
}

inline double toDouble(Ext x) {
  constexpr long double kLimit = 0x1p1024L - 0x1p970L;
  if (!(std::fabs(x.value()) < kLimit)) [[unlikely]]
    raise(FpFault::Overflow);
  return static_cast<double>(x.value());
}

// Truncation toward zero to a 64-bit integer; out of range is an invalid
// operation.
inline std::int64_t truncToInt64(Ext x) {
  const long double v = x.value();
  if (!(v >= -0x1p63L && v < 0x1p63L)) [[unlikely]]
    raise(FpFault::InvalidOperation);
  // One integer store in the x87 unit's rounding mode, then a step toward
  // zero where that went past v. The language's conversion switches the
  // unit to truncation and back instead, and each switch waits for every
  // x87 operation in flight. Right in every rounding mode; every value in
  // range rounds to an integer in range, since extended values from 2^62
  // up are whole numbers already.
  std::int64_t n;
  asm("fistpll %0" : "=m"(n) : "t"(v) : "st");
  const long double rounded = static_cast<long double>(n);
  if (v >= 0 ? rounded > v : rounded < v) n += v >= 0 ? -1 : 1;
  return n;
}
// The low 32 bits of an integer, read as a signed 32-bit integer.
constexpr std::int32_t low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
// 32-bit integer sums and differences that wrap as the hardware's do, for
// pixel offsets taken from the low 32 bits of a truncation.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Truncation toward zero where an int32 is needed: 64-bit truncation, then
// the low 32 bits.
inline std::int32_t truncToInt32(Ext x) { return low32(truncToInt64(x)); }

}  // namespace numeric
