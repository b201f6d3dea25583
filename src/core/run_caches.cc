#include "core/run_caches.h"

#include <cmath>

#include "core/numeric.h"

namespace run {

using engine::State;

void RunCaches::startBlock(stimulus::Stimulus& stimulus, bool adc) {
  const State& s = engine::state;
  gauge = GaugeMemo{};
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
  if (adc) converter.plan(stimulus, blockEnd);
  temperatureDeferred = stimulus.temperatureStaysAbove(s.effTref, blockEnd);
}

void ConverterBlock::plan(stimulus::Stimulus& stimulus, long double blockEnd) {
  const State& s = engine::state;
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

bool ConverterBlock::prepareStep(const stimulus::Stimulus& stimulus, ConverterStep& step) const {
  const State& s = engine::state;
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

}  // namespace run
