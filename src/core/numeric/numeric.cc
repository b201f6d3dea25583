#include "core/numeric/numeric.h"

#include <cstring>

namespace numeric {

const char* faultMessage(FpFault fault) {
  switch (fault) {
    case FpFault::DivisionByZero:
      return "Floating point division by zero";
    case FpFault::InvalidOperation:
      return "Invalid floating point operation";
    case FpFault::Overflow:
      return "Floating point overflow";
  }
  return "Invalid floating point operation";
}

void raise(FpFault fault) { throw FloatingPointError(fault); }

Ext exp(Ext x) { return Ext(checkedResult(::expl(x.value()))); }

Ext ln(Ext x) {
  if (x == 0) raise(FpFault::DivisionByZero);
  if (x < 0) raise(FpFault::InvalidOperation);
  return Ext(::logl(x.value()));
}

namespace {

constexpr long double kTwoTo63 = 0x1p63L;

// Below this the fast reduction is exact enough; above it the C library's
// reduction (exact for every argument, but several times slower) takes over.
constexpr long double kFastLimit = 0x1p30L;

// π/2 in four pieces: three of at most 32 bits, so that their products with
// a quadrant count below 2^31 are exact in the 64-bit significand, and the
// rest rounded to extended. Together about 190 bits of π/2.
constexpr long double kHalfPi1 = 0x1.921FB544p0L;
constexpr long double kHalfPi2 = 0x42D18469p-64L;
constexpr long double kHalfPi3 = 0x898CC517p-96L;
constexpr long double kHalfPi4 = 0x01B839A252049C1114CF98E8p-192L;
constexpr long double kTwoOverPi = 0.636619772367581343075535053490057448L;
constexpr long double kQuarterPi = 0.785398163397448309615660845819875721L;

// 1/n!, rounded to extended.
constexpr long double inverseFactorial(int n) {
  long double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return 1 / f;
}

// The same rounded to double, for the terms whose size keeps the 53-bit
// coefficient's error far below an ulp of the result: the x87 unit loads a
// double in one step, an extended constant in several.
constexpr long double shortInverseFactorial(int n) {
  return static_cast<double>(inverseFactorial(n));
}

// sin(hi + lo) for |hi| up to about π/4 and |lo| below an ulp of hi: the
// Taylor series to the 21st power (the next term is below 2^-80 of the
// result), evaluated in Estrin's scheme so that the x87 unit can overlap the
// products. The small terms are summed first and added to hi once;
// lo·cos(hi) is needed only to a few digits, as lo·(1 − hi²/2).
inline long double sinKernel(long double hi, long double lo) {
  const long double z = hi * hi;
  const long double z2 = z * z;
  const long double z4 = z2 * z2;
  const long double p01 = -inverseFactorial(3) + z * inverseFactorial(5);
  const long double p23 = -inverseFactorial(7) + z * shortInverseFactorial(9);
  const long double p45 = -shortInverseFactorial(11) + z * shortInverseFactorial(13);
  const long double p67 = -shortInverseFactorial(15) + z * shortInverseFactorial(17);
  const long double p89 = -shortInverseFactorial(19) + z * shortInverseFactorial(21);
  const long double p = (p01 + z2 * p23) + z4 * ((p45 + z2 * p67) + z4 * p89);
  return hi + ((hi * z) * p + lo * (1 - z * 0.5L));
}

// cos(hi + lo), likewise to the 20th power. hi² is formed exactly (Dekker's
// product with a 32-bit split) and the rounding of 1 − hi²/2 is recovered,
// so that only the small terms and the last addition round.
inline long double cosKernel(long double hi, long double lo) {
  const long double split = hi * 4294967297.0L;  // 2^32 + 1
  const long double hiHead = split - (split - hi);
  const long double hiTail = hi - hiHead;
  const long double z = hi * hi;
  const long double zError = ((hiHead * hiHead - z) + 2 * hiHead * hiTail) + hiTail * hiTail;
  const long double z2 = z * z;
  const long double z4 = z2 * z2;
  const long double p01 = inverseFactorial(4) - z * inverseFactorial(6);
  const long double p23 = inverseFactorial(8) - z * shortInverseFactorial(10);
  const long double p45 = shortInverseFactorial(12) - z * shortInverseFactorial(14);
  const long double p67 = shortInverseFactorial(16) - z * shortInverseFactorial(18);
  const long double q = (p01 + z2 * p23) + z4 * ((p45 + z2 * p67) + z4 * shortInverseFactorial(20));
  const long double tail = z2 * q - (zError * 0.5L + lo * hi);
  const long double halfZ = z * 0.5L;  // exact
  const long double head = 1 - halfZ;
  const long double headError = (1 - head) - halfZ;  // exact: |halfZ| < 1
  return head + (headError + tail);
}

// s + e exactly equals a + b.
inline void twoSum(long double a, long double b, long double& s, long double& e) {
  s = a + b;
  const long double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// Adding 1.5·2^63 rounds an extended value below 2^62 in magnitude to an
// integer (to nearest, ties to even) and leaves that integer in the low bits
// of the significand: no change of the x87 rounding mode is needed.
constexpr long double kRoundingShift = 0x1.8p63L;

inline std::uint64_t significandBits(long double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);  // x87 layout: the significand comes first
  return bits;
}

// Reduces |x| < 2^30 to x = k·π/2 + (hi + lo) with |hi + lo| ≲ π/4, using
// the four-piece π/2 and an error-free sum where the last bits matter, so
// that an argument next to a multiple of π/2 keeps the full relative
// accuracy of its small remainder. Returns k mod 4.
inline unsigned reduce(long double x, long double& hi, long double& lo) {
  const long double shifted = x * kTwoOverPi + kRoundingShift;
  const unsigned quadrant = static_cast<unsigned>(significandBits(shifted) & 3);
  const long double k = shifted - kRoundingShift;
  // Both differences are exact: x and k·P1 are close, and t − k·P2 is a
  // multiple of 2^-64 below 1 in magnitude.
  const long double t = x - k * kHalfPi1;
  const long double s1 = t - k * kHalfPi2;
  long double s2, e2;
  twoSum(s1, -(k * kHalfPi3), s2, e2);
  lo = e2 - k * kHalfPi4;
  hi = s2 + lo;
  lo = lo - (hi - s2);
  return quadrant;
}

// sin(k·π/2 + r) for k mod 4 = quadrant.
inline long double sinOfReduced(unsigned quadrant, long double hi, long double lo) {
  switch (quadrant) {
    case 0: return sinKernel(hi, lo);
    case 1: return cosKernel(hi, lo);
    case 2: return -sinKernel(hi, lo);
    default: return -cosKernel(hi, lo);
  }
}

}  // namespace

Ext sin(Ext x) {
  const long double v = x.value();
  if (std::fabs(v) <= kQuarterPi) return Ext(v == 0 ? v : sinKernel(v, 0));  // keeps −0
  if (!(std::fabs(v) < kFastLimit)) return Ext(std::fabs(v) < kTwoTo63 ? ::sinl(v) : 0);
  long double hi, lo;
  const unsigned quadrant = reduce(v, hi, lo);
  return Ext(sinOfReduced(quadrant, hi, lo));
}

// cos x = sin(x + π/2): one quadrant further.
Ext cos(Ext x) {
  const long double v = x.value();
  if (std::fabs(v) <= kQuarterPi) return Ext(cosKernel(v, 0));
  if (!(std::fabs(v) < kFastLimit)) return Ext(std::fabs(v) < kTwoTo63 ? ::cosl(v) : 0);
  long double hi, lo;
  const unsigned quadrant = reduce(v, hi, lo);
  return Ext(sinOfReduced((quadrant + 1) & 3, hi, lo));
}

SinCos sinCos(Ext x) {
  const long double v = x.value();
  if (std::fabs(v) <= kQuarterPi)
    return {Ext(v == 0 ? v : sinKernel(v, 0)), Ext(cosKernel(v, 0))};
  if (!(std::fabs(v) < kFastLimit)) return {sin(x), cos(x)};
  long double hi, lo;
  const unsigned quadrant = reduce(v, hi, lo);
  return {Ext(sinOfReduced(quadrant, hi, lo)), Ext(sinOfReduced((quadrant + 1) & 3, hi, lo))};
}

}  // namespace numeric
