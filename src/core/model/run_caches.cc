#include "core/model/run_caches.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/numeric/numeric.h"

namespace model::run {

using engine::State;

// Within one binade of single precision, [2^e, 2^(e+1)) with u = 2^(e-23)
// its spacing, take the accumulator a = M·u and a sum S = M·u + c that stay
// in it. Extended spacing there is u·2^-40 and M·u lies on that grid, so
// the rounding to extended gives M·u + c', where c' (the charge rounded to
// the grid; a tie's even neighbour depends on c alone, since M·u is an even
// multiple) is the same at every addition. Write c' = q·u + r, 0 ≤ r < u:
// the rounding to single gives (M + q)·u below the midpoint and (M + q + 1)·u
// above it, whatever M is; at the midpoint it takes the even one of M + q
// and M + q + 1, after which M + q has the parity of q at every later
// addition, so the same choice recurs. Hence from the second addition on
// every addition adds the same number of spacings δ, and two equal
// increments in a row show that it has settled. In the bits of a single of
// one sign and exponent, M is the low 23 bits plus 2^23, so the whole run
// follows from the last value and δ, as long as every value from the first
// of those two increments to the last of the run lies far enough inside
// the binade: |c| < (|δ| + 1)·u plus a hair, and a margin of |δ| + 2 spacings
// at either end keeps each sum inside the binade. Negative values mirror
// positive ones (rounding to nearest is symmetric), and their bits count the
// magnitude the same way. Nothing there can overflow: the largest value kept
// lies 3 spacings below 2^128, below the overflow limit of the rounding.
void accumulateRepeatedly(float& accumulator, long double charge, int n) {
  constexpr std::int64_t kMantissa = (std::int64_t{1} << 23) - 1;
  std::int64_t increment = 0;   // δ in the bits, of the last addition
  std::int64_t firstOfTwo = 0;  // the bits before that addition
  bool settling = false;        // the last addition stayed in one binade
  for (int k = 0; k < n; ++k) {
    const float next = numeric::toSingle(numeric::Ext(charge) + accumulator);
    const std::int64_t before = std::bit_cast<std::uint32_t>(accumulator);
    const std::int64_t after = std::bit_cast<std::uint32_t>(next);
    if (before == after) return;
    accumulator = next;
    const std::int64_t binade = before >> 23;  // sign and exponent
    const std::int64_t exponent = binade & 0xFF;
    if ((after >> 23) != binade || exponent == 0 || exponent == 0xFF) {
      settling = false;
      continue;
    }
    const std::int64_t delta = after - before;
    if (settling && delta == increment) {
      const std::int64_t margin = std::abs(delta) + 2;
      const std::int64_t last = after + (n - 1 - k) * delta;
      const auto inside = [&](std::int64_t bits) {
        return (bits >> 23) == binade && (bits & kMantissa) >= margin &&
               (bits & kMantissa) <= kMantissa - margin;
      };
      if (inside(firstOfTwo) && inside(last)) {
        accumulator = std::bit_cast<float>(static_cast<std::uint32_t>(last));
        return;
      }
    }
    settling = true;
    increment = delta;
    firstOfTwo = before;
  }
}

void RunCaches::startBlock(stimulus::Stimulus& stimulus, bool adc) {
  const State& s = state_;
  step = StepMemo{};
  steady = SteadyBlock{};
  converter = ConverterBlock{};
  pendingTemperature = PendingTemperature{};
  temperatureDeferred = false;
  if (!fast) return;
  // A block takes at most 600 steps; one step more covers the rounding of
  // the times that lead there.
  const long double blockEnd = s.simTime + (kStepsPerGroup * kGroupsPerBlock + 1) * s.dt;
  steady.enabled = stimulus.steadyUpTo(blockEnd, s.dt);
  if (adc) converter.plan(s, stimulus, blockEnd);
  temperatureDeferred = stimulus.temperatureStaysAbove(s.effTref, blockEnd);
}

void ConverterBlock::plan(const State& s, stimulus::Stimulus& stimulus, long double blockEnd) {
  enabled = false;
  const std::optional<stimulus::SineLoad> load = stimulus.sineLoadUpTo(blockEnd);
  if (!load) return;
  const long double w = load->angularFrequency;
  const long double trickle = s.trickleCurrent * s.dt;
  const long double largest =
      (std::fabs(load->magnitude) + std::fabs(load->bias) + std::fabs(trickle)) * 2;
  scale = s.rSense * 1024;
  const long double largestProduct = largest * std::fabs(scale);
  const long double largestPhase = std::fabs(w) * (std::fabs(blockEnd) + std::fabs(s.dt));
  if (!(largestProduct < 0x1p60L) || !(largestPhase < 0x1p60L)) return;
  angularFrequency = w;
  magnitude = load->magnitude;
  for (int i = 1; i < kSubSamples; ++i) {
    const numeric::SinCos offset = numeric::sinCos(w * ((i * s.dt) / 10 - s.dt));
    sinOffset[i] = offset.sin.value();
    cosOffset[i] = offset.cos.value();
  }
  biasProduct = (load->bias + trickle) * scale;
  // The sine and cosine of both phases are within an ulp; the offsets differ
  // from the sub-samples' true distances to the end phase by the roundings
  // of the times and phases, a few 2^-64 of the largest phase. The
  // roundings of the product add a few 2^-64 of its largest magnitude.
  const long double sineError = 1e-15L + 0x1p-58L * largestPhase;
  margin = (std::fabs(load->magnitude * scale) * sineError + largestProduct * 1e-17L);
  enabled = true;
}

bool ConverterBlock::prepareStep(const State& s, const stimulus::Stimulus& stimulus,
                                 ConverterStep& step) const {
  const stimulus::PhaseValues* end = stimulus.lastLoadPhase();
  if (end == nullptr || !numeric::sameValue(angularFrequency * (s.simTime + s.dt), end->phase))
    return false;
  const long double amplitude = magnitude * scale;
  step.sinePart = end->sin * amplitude;
  step.cosinePart = end->cos * amplitude;
  return true;
}

namespace {
// Whether every value within margin of x truncates to k.
bool truncatesTo(long double x, long double margin, std::int64_t k) {
  const long double kk = static_cast<long double>(k);
  if (k > 0) return x - margin >= kk && x + margin < kk + 1;
  if (k < 0) return x - margin > kk - 1 && x + margin <= kk;
  return x - margin > -1 && x + margin < 1;
}
}  // namespace

bool ConverterBlock::codeFromEndPhase(const ConverterStep& step, int i, std::int32_t& code) {
  const long double product =
      (step.sinePart * cosOffset[i] + step.cosinePart * sinOffset[i]) + biasProduct;
  if (!truncatesTo(product, margin, truncated)) {
    const std::int64_t k = static_cast<std::int64_t>(product);
    if (!truncatesTo(product, margin, k)) return false;
    truncated = k;
  }
  code = clippedCode(truncated);
  return true;
}

}  // namespace model::run
