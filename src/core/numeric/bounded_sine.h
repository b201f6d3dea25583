// A sine in double precision with a bound on its distance from the
// extended one (numeric::sin): enough to decide a rounding to single
// precision nearly always, and to know when it cannot. A temperature
// sensor's reading is the extended temperature rounded to single; next to
// a rounding boundary it is then formed in full.
//
// The sine is our own: a reduction by π/2 in three pieces and Taylor
// polynomials, about twice as fast as the C library's double sine, with
// no call (a loop over many phases computes them side by side). It serves
// phases below 2^29 rad, where numeric::sin keeps its full accuracy.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace numeric::bounded_sine {

struct Estimate {
  double value = 0;  // near numeric::sin(phase)
  double error = 0;  // |numeric::sin(phase) − value| <= error
};

namespace detail {

// π/2 in three pieces: two of 24 bits, so that k·piece is exact for
// |k| < 2^29, and the rest rounded to double (π/2 − the three is below
// 2^-102).
inline constexpr double kHalfPi1 = 0x1.921fb4p0;
inline constexpr double kHalfPi2 = 0x1.4442dp-24;
inline constexpr double kHalfPi3 = 0x1.8469898cc517p-48;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Adding it rounds a value below 2^51 to a whole number, left in the low
// bits of the significand.
inline constexpr double kRoundingShift = 0x1.8p52;

// Taylor polynomials of sin and cos on |r| <= π/4 (and a little beyond,
// where the rounded quotient picked the neighbouring quadrant): the first
// terms left out, r^15/15! and r^14/14!, are below 2^-41 there, far closer
// than a single-precision reading needs. Both are polynomials of six
// coefficients in r², summed in pairs (Estrin's scheme, whose products
// wait less on each other than one after another): sin r = r + r³·p(r²),
// cos r = 1 + r²·q(r²).
inline constexpr double kSinTerms[6] = {-1.0 / 6.0,     1.0 / 120.0,       -1.0 / 5040.0,
                                        1.0 / 362880.0, -1.0 / 39916800.0, 1.0 / 6227020800.0};
inline constexpr double kCosTerms[6] = {-0.5,          1.0 / 24.0,       -1.0 / 720.0,
                                        1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0};

using Pair = double __attribute__((vector_size(16)));

// The polynomial of terms[lane][i] in r² for each lane, from r², r^4 and
// r^8: every lane has exactly the operations it would have alone.
inline Pair estrin(const double (&first)[6], const double (&second)[6], Pair r2, Pair r4, Pair r8) {
  const auto term = [&](int i) { return Pair{first[i], second[i]}; };
  const Pair a0 = term(0) + r2 * term(1);
  const Pair a1 = term(2) + r2 * term(3);
  const Pair a2 = term(4) + r2 * term(5);
  return (a0 + r4 * a1) + r8 * a2;
}

struct SinCosPair {
  double sin;
  double cos;
};

// Both kernels of one argument together: the sine's in the first lane of a
// pair of doubles, the cosine's in the second.
inline SinCosPair sinCosKernels(double r) {
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const Pair p = estrin(kSinTerms, kCosTerms, Pair{r2, r2}, Pair{r4, r4}, Pair{r8, r8});
  const Pair both = Pair{r, 1.0} + Pair{r * r2, r2} * p;
  return {both[0], both[1]};
}

// The kernels of two arguments side by side: the sines' in one pair, the
// cosines' in the other, each lane with exactly the operations
// sinCosKernels gives its argument.
inline void sinCosKernelPairs(Pair r, Pair& sin, Pair& cos) {
  const Pair r2 = r * r;
  const Pair r4 = r2 * r2;
  const Pair r8 = r4 * r4;
  sin = r + (r * r2) * estrin(kSinTerms, kSinTerms, r2, r4, r8);
  cos = Pair{1.0, 1.0} + r2 * estrin(kCosTerms, kCosTerms, r2, r4, r8);
}

// The phases the sine serves: their doubles below 2^29 rad in magnitude.
inline bool served(double x) {
  return std::fabs(x) < 0x1p29;
}

// The bound of a served phase's sine (see sineOf).
inline double boundOf(double x) {
  return std::fabs(x) * 0x1p-52 + 0x1p-40;
}

}  // namespace detail

// The sine of an extended phase in double precision and a bound on its
// distance from numeric::sin(phase); an infinite bound for a phase whose
// double is 2^29 rad or more in magnitude, or not finite. (No optional
// here: a loop over many phases keeps the answer in registers.)
//
// The bound, with u = 2^-53: the phase's rounding to double (|phase|·u,
// taken twice over as |x|·2u); the reduction, whose first difference is
// exact (Sterbenz) from the second quadrant on, whose other two roundings
// and the third piece's product stay within 3u, and whose pieces miss π/2
// by |k|·2^-102, far below the phase's rounding; the kernels' roundings,
// within 16u for arguments below 0.8 and sums below 1, and their
// truncation (below 2^-41); numeric::sin's own ulp of extended (2^-63).
// The parts that do not grow with the phase come to under 2^-41 + 20u,
// taken about twice over as 2^-40. The phase's part matters: late in a
// long run the phase is 10^7 rad, and a wider bound would send more
// readings to the extended temperature.
// Inline, so that a loop over many phases computes them side by side.
inline Estimate sineOf(long double phase) {
  using namespace detail;
  const auto x = static_cast<double>(phase);
  if (!served(x)) return {0, std::numeric_limits<double>::infinity()};
  const double shifted = x * kTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const std::uint64_t quadrant = std::bit_cast<std::uint64_t>(shifted) & 3;
  const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
  const SinCosPair kernels = sinCosKernels(r);
  const double s = kernels.sin;
  const double c = kernels.cos;
  // sin(k·π/2 + r) for k mod 4: s, c, −s, −c, picked by the bits (the
  // cosine in odd quadrants, the sign flipped in the second half).
  const std::uint64_t odd = 0 - (quadrant & 1);
  const std::uint64_t value = (std::bit_cast<std::uint64_t>(s) & ~odd) |
                              (std::bit_cast<std::uint64_t>(c) & odd);
  return {std::bit_cast<double>(value ^ ((quadrant & 2) << 62)), boundOf(x)};
}

// sineOf of two phases, formed side by side in pairs of doubles: the same
// values and bounds. A phase beyond the sine's range is reduced as 0 and
// given an infinite bound.
inline void sinesOf(long double phaseA, long double phaseB, Estimate& a, Estimate& b) {
  using namespace detail;
  using Bits = std::uint64_t __attribute__((vector_size(16)));
  const auto both = [](double c) { return Pair{c, c}; };
  const auto xa = static_cast<double>(phaseA);
  const auto xb = static_cast<double>(phaseB);
  const bool servedA = served(xa);
  const bool servedB = served(xb);
  const Pair x = {servedA ? xa : 0.0, servedB ? xb : 0.0};
  const Pair shifted = x * both(kTwoOverPi) + both(kRoundingShift);
  const Pair k = shifted - both(kRoundingShift);
  const Bits quadrant = std::bit_cast<Bits>(shifted) & Bits{3, 3};
  const Pair r = ((x - k * both(kHalfPi1)) - k * both(kHalfPi2)) - k * both(kHalfPi3);
  Pair s, c;
  sinCosKernelPairs(r, s, c);
  const Bits odd = Bits{0, 0} - (quadrant & Bits{1, 1});
  const Bits value = ((std::bit_cast<Bits>(s) & ~odd) | (std::bit_cast<Bits>(c) & odd)) ^
                     ((quadrant & Bits{2, 2}) << 62);
  const Pair values = std::bit_cast<Pair>(value);
  const double inf = std::numeric_limits<double>::infinity();
  a = {values[0], servedA ? boundOf(xa) : inf};
  b = {values[1], servedB ? boundOf(xb) : inf};
}

}  // namespace numeric::bounded_sine
