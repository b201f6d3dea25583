#include "core/numeric.h"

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

// Both functions of an argument within about ±π/4, where the x87
// instruction does no reduction of its own and is accurate to the last bit.
inline void hardwareSinCos(long double x, long double& s, long double& c) {
  asm("fsincos" : "=t"(c), "=u"(s) : "0"(x));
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

// sin(hi + lo) ≈ sin hi + lo·cos hi and cos(hi + lo) ≈ cos hi − lo·sin hi;
// |lo| is below an ulp of hi, so the next term is far below the last bit.
inline long double sinOfReduced(unsigned quadrant, long double hi, long double lo) {
  long double s, c;
  hardwareSinCos(hi, s, c);
  switch (quadrant) {
    case 0: return s + lo * c;
    case 1: return c - lo * s;
    case 2: return -(s + lo * c);
    default: return -(c - lo * s);
  }
}

}  // namespace

Ext sin(Ext x) {
  const long double v = x.value();
  if (std::fabs(v) <= kQuarterPi) {
    long double s, c;
    hardwareSinCos(v, s, c);
    return Ext(s);
  }
  if (!(std::fabs(v) < kFastLimit)) return Ext(std::fabs(v) < kTwoTo63 ? ::sinl(v) : 0);
  long double hi, lo;
  const unsigned quadrant = reduce(v, hi, lo);
  return Ext(sinOfReduced(quadrant, hi, lo));
}

// cos x = sin(x + π/2): one quadrant further.
Ext cos(Ext x) {
  const long double v = x.value();
  if (std::fabs(v) <= kQuarterPi) {
    long double s, c;
    hardwareSinCos(v, s, c);
    return Ext(c);
  }
  if (!(std::fabs(v) < kFastLimit)) return Ext(std::fabs(v) < kTwoTo63 ? ::cosl(v) : 0);
  long double hi, lo;
  const unsigned quadrant = reduce(v, hi, lo);
  return Ext(sinOfReduced((quadrant + 1) & 3, hi, lo));
}

SinCos sinCos(Ext x) {
  const long double v = x.value();
  if (std::fabs(v) <= kQuarterPi) {
    long double s, c;
    hardwareSinCos(v, s, c);
    return {Ext(s), Ext(c)};
  }
  if (!(std::fabs(v) < kFastLimit)) return {sin(x), cos(x)};
  long double hi, lo;
  const unsigned quadrant = reduce(v, hi, lo);
  long double s, c;
  hardwareSinCos(hi, s, c);
  // sin(hi + lo) ≈ sin hi + lo·cos hi and cos(hi + lo) ≈ cos hi − lo·sin hi.
  const long double sinR = s + lo * c;
  const long double cosR = c - lo * s;
  switch (quadrant) {
    case 0: return {Ext(sinR), Ext(cosR)};
    case 1: return {Ext(cosR), Ext(-sinR)};
    case 2: return {Ext(-sinR), Ext(-cosR)};
    default: return {Ext(-cosR), Ext(sinR)};
  }
}

}  // namespace numeric
