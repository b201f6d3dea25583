// The extended sine and cosine against the C library's and against values
// computed independently to 60 digits (bc -l), including arguments next to
// multiples of π/2, where the reduction must keep the small result's
// relative accuracy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "core/numeric/numeric.h"

#if defined(__GNUC__) && !defined(__clang__)
#include <quadmath.h>
// Clang defines __GNUC__ too, so it is shut out by name. The macro decides both which reference
// the random test uses and how much error it allows.
#define GAUGELAB_HAVE_QUAD 1
#endif

namespace {

// Distance in units in the last place of `reference`.
long double ulps(long double value, long double reference) {
  // Equal values leave early, which also settles a reference of zero that is matched exactly,
  // where a relative distance has no meaning.
  if (value == reference) return 0;
  int exponent = 0;
  std::frexp(reference, &exponent);
  // frexp puts the mantissa in [0.5, 1), so a 64-bit significand has its last place at 2^(exponent
  // - 64). For a reference of 0.75 the exponent is 0 and the unit 2^-64; for 1.0 the exponent is 1
  // and the unit 2^-63.
  return std::fabs(value - reference) / std::ldexp(1.0L, exponent - 64);
}

struct Reference {
  long double x;
  const char* sin;
  const char* cos;
};

// Hexadecimal literals fix each argument to the bit, since near a multiple of π/2 the last bit
// decides the result. 0xc.90fdaa22168c234p-3 lies about 8.3e-20 below π/2, and that gap is its
// cosine. Sixty decimals still leave that cosine 41 significant digits, far more than the extended
// format holds.
const Reference kReferences[] = {
    {0x8p-3L, ".841470984807896506652502321630298999622563060798371065672751", ".540302305868139717400936607442976603732310420617922227670097"},
    {0x8p-4L, ".479425538604203000273287935215571388081803367940600675188616", ".877582561890372716116281582603829651991645197109744052997610"},
    {0xf.424p+16L, "-.349993502171292952117652486780771469061406605328716273857059", ".936752127533144786938532535074918775708097804212365879720578"},
    {0x8.0000001p+26L, ".082575718476490367010920893783230170391263219558014928924288", "-.996584793541468506096173280541454305130416855368371896621934"},
    {0x8.3126e978d4fdf3bp-13L, ".000999999833333341666624963660307854461908448906354851803710", ".999999500000041666665277819307186862829118464358507339852152"},
    {0xcp-2L, ".141120008059867222100744802808110279846933264252265584151882", "-.989992496600445457271572794731261302393679096615588328814085"},
    {0xe.e6b28p+26L, ".545843449448699564244387270897514528995022930262892207671740", ".837887181363902334389775643551572356059576948088117878584601"},
    {0x9.965e87dd21d3cabp+14L, ".000000000000001644386515297716078761525148431467879141553986", ".999999999999999999999999999998647996494153517082241552713308"},
    {0xb.18p+5L, "-.000030144353359488449214330280008650099590255807066324649105", "-.999999999545658980165935841692754081123824951499928244771551"},
    {0xc.b1c8p+13L, "-.000019129335778423750224307198726958744274913995396535651262", ".999999999817034256321420275351207127767794816121241305354155"},
    {0xc.90fdaa22168c234p-3L, ".999999999999999999999999999999999999996527436448400155655828", ".000000000000000000083337429185208783282958644685340386073313"},
    {0xc.90fdaa22168c234p+17L, "-.000000000000087385628145309485139711643698359092549263637367", ".999999999999999999999999996181875996824847376152207033433573"},
    {0xa.6e49c02p+26L, ".999266606375729835456172814859306957116093377974674668982891", ".038291635931782921937795764339768277069565794577213598365947"},
};

TEST(Trigonometry, WithinOneUlpOfHighPrecisionReferences) {
  for (const Reference& r : kReferences) {
    SCOPED_TRACE(static_cast<double>(r.x));
    const long double sinRef = std::strtold(r.sin, nullptr);
    const long double cosRef = std::strtold(r.cos, nullptr);
    EXPECT_LE(ulps(numeric::sin(r.x).value(), sinRef), 1);
    EXPECT_LE(ulps(numeric::cos(r.x).value(), cosRef), 1);
    // Sine is odd and cosine even, so the same references, with the sine's sign turned, cover the
    // negative arguments.
    EXPECT_LE(ulps(numeric::sin(-r.x).value(), -sinRef), 1);
    EXPECT_LE(ulps(numeric::cos(-r.x).value(), cosRef), 1);
  }
}

// Random arguments over every range a run can produce. The reference is the
// quadruple-precision result rounded to extended, which is the correctly
// rounded value; without quadruple precision, the C library's (itself within
// an ulp of it).
TEST(Trigonometry, WithinOneUlpOverTheRunsRange) {
  // The fixed seed repeats the same arguments on each run, so a failure can be reproduced.
  std::mt19937_64 random(20261216);
  // The ranges go from just under π/4 up to 2^62, below the 2^63 at which the last test expects
  // zero.
  const long double ranges[] = {0.785L, 10, 1e4L, 1e7L, 0x1p30L, 0x1p40L, 0x1p62L};
  for (long double range : ranges) {
    SCOPED_TRACE(static_cast<double>(range));
    std::uniform_real_distribution<double> pick(-1, 1);
    long double worst = 0;
    for (int i = 0; i < 50000; ++i) {
      // pick returns a double, which has only 53 significant bits. The second factor, within 2^-40
      // of 1, is worked out in extended precision and stirs the bits below those, so x is not
      // limited to values a double can hold.
      const long double x = range * pick(random) * (1 + pick(random) * 0x1p-40L);
#ifdef GAUGELAB_HAVE_QUAD
      const long double sinRef = static_cast<long double>(sinq(static_cast<__float128>(x)));
      const long double cosRef = static_cast<long double>(cosq(static_cast<__float128>(x)));
      const long double allowed = 1;
#else
      const long double sinRef = ::sinl(x);
      const long double cosRef = ::cosl(x);
      // One unit for the function under test and one for the library's own error.
      const long double allowed = 2;
#endif
      worst = std::max(worst, ulps(numeric::sin(x).value(), sinRef));
      worst = std::max(worst, ulps(numeric::cos(x).value(), cosRef));
      // The check sits inside the loop so that the first argument over the limit ends the test and
      // is named, though rounded to a double.
      ASSERT_LE(worst, allowed) << static_cast<double>(x);
    }
  }
}

TEST(Trigonometry, NearMultiplesOfHalfPi) {
  const long double halfPi = 1.57079632679489661923132169163975144L;
  // k runs 1, 4, 13, 40 and so on, 18 values in all. Tripling and adding one switches between odd
  // and even, so the cosine and the sine take turns at being the tiny result.
  for (long long k = 1; k < (1LL << 29); k = k * 3 + 1) {
    const long double x = k * halfPi;  // the extended value nearest k·π/2, or close to it
    SCOPED_TRACE(k);
    EXPECT_LE(ulps(numeric::sin(x).value(), ::sinl(x)), 1);
    EXPECT_LE(ulps(numeric::cos(x).value(), ::cosl(x)), 1);
  }
}

TEST(Trigonometry, SignedZeroAndTheLimit) {
  // -0.0 compares equal to 0.0, so only the sign bit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(numeric::sin(-0.0L).value()));
  // At 2^63 both functions are expected to give 0, the cosine included.
  EXPECT_EQ(numeric::sin(0x1p63L).value(), 0);
  EXPECT_EQ(numeric::cos(0x1p63L).value(), 0);
}

}  // namespace
