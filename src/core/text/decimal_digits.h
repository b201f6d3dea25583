// The first 15 significant decimal digits of an extended value, rounded as
// people round: a value exactly halfway between two 15-digit decimals goes
// away from zero. This is what every number in the listing, the trace and
// the edit boxes shows, so it must be exact; and a run's trace converts
// five values per graph point, so it must be fast.
//
// Two ways give the same digits:
// - exactDecimalDigits reads the complete decimal expansion of the binary
//   value (the C library prints it exactly when asked for every digit) and
//   rounds at the 15th digit. Slow for large and small magnitudes.
// - decimalDigits multiplies the 64-bit significand by a 128-bit
//   approximation of a power of ten, whose error is bounded far below what
//   can move the rounding decision; when the part beyond the 15th digit lies
//   within that bound of one half (a tie, or a value too close to one to
//   tell), it decides exactly in 128-bit integers where the value's digits
//   fit, and otherwise asks exactDecimalDigits.
// Zero, infinities and NaN have no digits; callers handle them first.
#pragma once

#include <cstdint>

namespace text::numtext {

struct DecimalDigits {
  bool negative = false;
  // 15 digits as an integer from 10^14 to 10^15 - 1.
  std::uint64_t significand = 0;
  // The power of ten of the first digit: |value| is about
  // significand * 10^(exponent - 14).
  int exponent = 0;

  friend bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

// For finite nonzero values.
DecimalDigits decimalDigits(long double value);
DecimalDigits exactDecimalDigits(long double value);

}  // namespace text::numtext
