/*
 * Scans the text once, checking its syntax while it gathers a sign, up to 19 digits as an integer
 * and a power of ten. When these are enough, one table entry scales the integer to the result. In
 * every other case the original text, not the partly scanned one, goes to numtext::textToNumber,
 * so errors and hard roundings are settled there.
 */
#include "core/text/decimal_field.h"

#include <array>
#include <cstdint>

#include "core/text/numtext.h"

namespace text::decimal_field {

namespace {

// 10^0 … 10^27, each exact in extended: 10^k = 2^k · 5^k, and 5^27 < 2^64.
constexpr std::array<long double, 28> kPowersOfTen = [] {
  std::array<long double, 28> p{};
  long double v = 1;
  for (long double& x : p) {
    x = v;
    // The last pass leaves 10^28 in v, which is no longer exact, but it is never stored.
    v *= 10;
  }
  return p;
}();

constexpr int kMaxDigits = 19;  // 10^19 − 1 < 2^64
constexpr int kMaxExponent = 27;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

long double value(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;

  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

  std::uint64_t significand = 0;
  int digits = 0;    // significant digits taken into the significand
  int exponent = 0;  // of ten, for the digits after the point
  bool anyDigit = false;
  bool fast = true;
  for (; p < end && isDigit(*p); ++p) {
    anyDigit = true;
    if (significand == 0 && *p == '0') continue;
    if (digits == kMaxDigits) {
      fast = false;
      continue;
    }
    significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
    ++digits;
  }
  bool point = false;
  if (p < end && *p == '.') {
    point = true;
    for (++p; p < end && isDigit(*p); ++p) {
      anyDigit = true;
      if (significand == 0 && *p == '0') {
        // A zero before the first significant digit only moves the point: "0.05" ends with
        // significand 5 and exponent -2.
        --exponent;
        continue;
      }
      if (digits == kMaxDigits) {
        fast = false;
        continue;
      }
      significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
      ++digits;
      --exponent;
    }
  }
  if (!anyDigit && !point) return numtext::textToNumber(text);
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    if (p == end || !isDigit(*p)) return numtext::textToNumber(text);
    int written = 0;
    for (; p < end && isDigit(*p); ++p) {
      // Beyond four digits the fast path is out of reach anyway; keep
      // scanning for the syntax and let numtext decide.
      if (written < 10000) written = written * 10 + (*p - '0');
    }
    exponent += negativeExponent ? -written : written;
  }
  if (p != end) return numtext::textToNumber(text);  // refuses it with numtext's message
  if (!fast) return numtext::textToNumber(text);
  // Tested before the exponent's range, so "0e999" is zero without a table entry; "-0" keeps its
  // sign.
  if (significand == 0) return negative ? -0.0L : 0.0L;
  if (exponent < -kMaxExponent || exponent > kMaxExponent) return numtext::textToNumber(text);
  const long double exact = static_cast<long double>(significand);
  // "1.25" arrives as 125 with exponent -2 and is computed as 125 / 10^2.
  const long double magnitude =
      exponent >= 0 ? exact * kPowersOfTen[static_cast<std::size_t>(exponent)]
                    : exact / kPowersOfTen[static_cast<std::size_t>(-exponent)];
  return negative ? -magnitude : magnitude;
}

}  // namespace text::decimal_field
