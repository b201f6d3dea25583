#include "core/text/decimal_digits.h"

#include <locale.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace text::numtext {

namespace {

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::endian::native == std::endian::little,
              "the significand is read from the x87 extended format's bytes");

__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kLow15 = 100000000000000ULL;    // 10^14
constexpr std::uint64_t kHigh15 = 1000000000000000ULL;  // 10^15

// |value| = significand * 2^exponent with the significand's top bit set.
struct Binary {
  bool negative;
  std::uint64_t significand;
  int exponent;
};

Binary decompose(long double value) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, sizeof value);
  std::uint64_t significand = 0;
  std::uint16_t signAndExponent = 0;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  const int biased = signAndExponent & 0x7fff;
  // A denormal has the smallest exponent and no integer bit.
  int exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
  const int shift = std::countl_zero(significand);
  significand <<= shift;
  exponent -= shift;
  return {(signAndExponent & 0x8000) != 0, significand, exponent};
}

// A positive number mantissa * 2^exponent with the mantissa's top bit set,
// always rounded down: every approximation below lies under the true value.
struct Wide {
  U128 mantissa;
  int exponent;
};

// The product, truncated to 128 bits: at most one unit in the last place
// (a relative 2^-127) below the exact product.
constexpr Wide multiply(Wide a, Wide b) {
  const U128 mask = ~std::uint64_t{0};
  const U128 al = a.mantissa & mask, ah = a.mantissa >> 64;
  const U128 bl = b.mantissa & mask, bh = b.mantissa >> 64;
  const U128 ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
  const U128 mid = (ll >> 64) + (lh & mask) + (hl & mask);
  const U128 high = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);
  if (high >> 127) return {high, a.exponent + b.exponent + 128};
  return {(high << 1) | ((mid & mask) >> 63), a.exponent + b.exponent + 127};
}

// 10^(2^i) and 10^-(2^i) for i = 0..13, by repeated squaring. Up to 10^32 the
// powers are exact; beyond, each squaring at most doubles the relative error
// and adds 2^-127, so the largest is within 2^-113 of the truth, and a
// product of up to 14 of them within 2^-112.
constexpr int kPowers = 14;

constexpr std::array<Wide, kPowers> squares(Wide base) {
  std::array<Wide, kPowers> table{};
  table[0] = base;
  for (int i = 1; i < kPowers; ++i) table[i] = multiply(table[i - 1], table[i - 1]);
  return table;
}

constexpr std::array<Wide, kPowers> kTenToTwoToThe = squares({U128{10} << 124, -124});
// 0.1 as 0xCCCC...CCCC * 2^-131, rounded down.
constexpr std::array<Wide, kPowers> kTenthToTwoToThe = squares({~U128{0} / 5 * 4, -131});

constexpr Wide powerOfTenBySquares(int power) {
  Wide result{U128{1} << 127, -127};
  const auto& table = power < 0 ? kTenthToTwoToThe : kTenToTwoToThe;
  unsigned magnitude = power < 0 ? static_cast<unsigned>(-power) : static_cast<unsigned>(power);
  for (int i = 0; magnitude != 0; ++i, magnitude >>= 1)
    if (magnitude & 1) result = multiply(result, table[i]);
  return result;
}

// The powers a run's figures need, from 10^-64 to 10^64, kept ready: the
// same products as above, so the same error bound.
constexpr int kTabled = 64;

constexpr std::array<Wide, 2 * kTabled + 1> kTabledPowers = [] {
  std::array<Wide, 2 * kTabled + 1> t{};
  for (int p = -kTabled; p <= kTabled; ++p)
    t[static_cast<std::size_t>(p + kTabled)] = powerOfTenBySquares(p);
  return t;
}();

Wide powerOfTen(int power) {
  if (power < -kTabled || power > kTabled) return powerOfTenBySquares(power);
  return kTabledPowers[static_cast<std::size_t>(power + kTabled)];
}

// floor(log10(2^n)) for the exponents an extended value has, or one less.
int decimalExponentEstimate(int binaryExponent) {
  return static_cast<int>((static_cast<std::int64_t>(binaryExponent) * 646456993) >> 31);
}

DecimalDigits roundedUp(DecimalDigits d) {
  if (++d.significand == kHigh15) {
    d.significand = kLow15;
    ++d.exponent;
  }
  return d;
}

// A fraction near one half, decided exactly where the arithmetic fits in 128
// bits: |value| * 10^s = m * 2^e * 10^s = (m * 5^s) * 2^(e + s), and for s up
// to 27 the product m * 5^s fits. Exact ties, frequent among the gauge's
// singles, are settled here; anything else goes to the exact expansion.
std::optional<DecimalDigits> nearHalf(const Binary& b, int exponent) {
  const int scale = 14 - exponent;
  if (scale < 0 || scale > 27) return std::nullopt;
  std::uint64_t five = 1;
  for (int i = 0; i < scale; ++i) five *= 5;
  const U128 product = U128{b.significand} * five;
  const int fractionBits = -(b.exponent + scale);
  if (fractionBits < 1 || fractionBits > 127) return std::nullopt;
  const U128 whole = product >> fractionBits;
  const U128 fraction = product & ((U128{1} << fractionBits) - 1);
  const U128 half = U128{1} << (fractionBits - 1);
  if (whole < kLow15 || whole >= kHigh15) return std::nullopt;
  const DecimalDigits d{b.negative, static_cast<std::uint64_t>(whole), exponent};
  // Half away from zero: a tie rounds up in magnitude.
  return fraction >= half ? roundedUp(d) : d;
}

locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

DecimalDigits exactDecimalDigits(long double value) {
  const Binary b = decompose(value);
  // Enough digits for the whole expansion: an integer below 2^16384 has at
  // most 4933; m * 2^-k is m * 5^k / 10^k, whose digits are at most
  // 20 + k * log10(5) + 1.
  const int precision = b.exponent >= 0 ? 4940 : 22 + (-b.exponent) * 7 / 10;
  std::string text(static_cast<std::size_t>(precision) + 32, '\0');
  const locale_t previous = uselocale(cLocale());
  std::snprintf(text.data(), text.size(), "%.*Le", precision, std::fabs(value));
  uselocale(previous);

  DecimalDigits d;
  d.negative = b.negative;
  std::size_t i = 0;
  int count = 0;
  char sixteenth = '0';
  for (; text[i] != 'e'; ++i) {
    if (text[i] < '0' || text[i] > '9') continue;
    if (count < 15)
      d.significand = d.significand * 10 + static_cast<std::uint64_t>(text[i] - '0');
    else if (count == 15)
      sixteenth = text[i];
    ++count;
  }
  d.exponent = std::atoi(text.c_str() + i + 1);
  // Half away from zero: the 16th digit alone decides, whatever follows.
  return sixteenth >= '5' ? roundedUp(d) : d;
}

DecimalDigits decimalDigits(long double value) {
  const Binary b = decompose(value);
  // |value| lies in [2^(e+63), 2^(e+64)), so its first digit's power of ten
  // is the estimate or one more.
  int exponent = decimalExponentEstimate(b.exponent + 63);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Wide scale = powerOfTen(14 - exponent);
    // N = |value| * 10^(14 - exponent) as a fixed-point number with 64
    // fraction bits, from the 192-bit product of the significands.
    const U128 low = U128{b.significand} * static_cast<std::uint64_t>(scale.mantissa);
    const U128 high = U128{b.significand} * static_cast<std::uint64_t>(scale.mantissa >> 64);
    const U128 middle = (low >> 64) + static_cast<std::uint64_t>(high);
    const U128 top = ((high >> 64) + (middle >> 64)) << 64 | static_cast<std::uint64_t>(middle);
    const int shift = -(b.exponent + scale.exponent + 64) - 64;
    if (shift < 0 || shift > 63) break;
    const U128 fixed = top >> shift;
    const std::uint64_t whole = static_cast<std::uint64_t>(fixed >> 64);
    const std::uint64_t fraction = static_cast<std::uint64_t>(fixed);
    if (whole >= kHigh15) {
      ++exponent;
      continue;
    }
    if (whole < kLow15) {
      --exponent;
      continue;
    }
    // N is below the truth by less than 2^-57 (the scale's 2^-112 relative
    // error on N < 2^54, and the truncated bits); only a fraction that close
    // to one half leaves the rounding open, a tie among them.
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    constexpr std::uint64_t kDoubt = std::uint64_t{1} << 16;
    if (fraction > kHalf - kDoubt && fraction < kHalf + kDoubt) {
      if (const std::optional<DecimalDigits> decided = nearHalf(b, exponent)) return *decided;
      break;
    }
    const DecimalDigits d{b.negative, whole, exponent};
    return fraction >= kHalf ? roundedUp(d) : d;
  }
  return exactDecimalDigits(value);
}

}  // namespace text::numtext
