#include "core/model/stimulus.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace model::stimulus {

using engine::kTwoPi;
using engine::State;
using numeric::Ext;

namespace {

// The hundred factors 150 / n + 0.5, n = 1 … 100, each formed once exactly
// as the law forms it, so a lookup gives the same bits as the division.
struct TemperatureFactors {
  std::array<long double, 101> f{};
  TemperatureFactors() {
    for (int n = 1; n <= 100; ++n) f[n] = (Ext(150) / n + 0.5L).value();
  }
};
const TemperatureFactors kTemperatureFactors;

long double temperatureFactor(std::int32_t n) {
  return kTemperatureFactors.f[n];
}

// True when the load's phase is finite at every time from 0 up to t, so that
// neither load generator can raise an overflow there.
bool loadPhaseFiniteUpTo(const State& s, long double t) {
  const long double w = kTwoPi * s.loadFreq;
  const long double phase = w * t;
  // Every earlier time gives a phase at most this one in magnitude.
  return std::fabs(phase) <= std::numeric_limits<long double>::max() / 2;
}

}  // namespace

// A sine multiplied by an exact zero is a signed zero, and a signed zero
// added to a non-zero value leaves that value unchanged: with no amplitude
// and a non-zero offset the sine need not be evaluated. The phase is still
// formed, since its overflow is an error the full evaluation would raise;
// a finite sine itself can raise nothing.
bool BuiltInGenerators::sineVanishes(long double magnitude, long double offset) const {
  return fast_ && magnitude == 0 && offset != 0;
}

// True when the load has no sine to evaluate: the load current is then the
// same at every time (the load's phase can still overflow).
bool BuiltInGenerators::loadIsSteady() const {
  return sineVanishes(state_->loadMag, state_->loadDCbias);
}

bool BuiltInGenerators::isMemoized(Ext phase) const {
  return fast_ && phaseValid_ && numeric::sameValue(phase.value(), phase_.phase);
}

Ext BuiltInGenerators::loadSin(Ext phase) const {
  return isMemoized(phase) ? phase_.sin : sin(phase);
}

Ext BuiltInGenerators::loadCos(Ext phase) const {
  return isMemoized(phase) ? phase_.cos : cos(phase);
}

// The cosine of a step's end phase, keeping both functions of it.
Ext BuiltInGenerators::loadCosAndKeep(Ext phase) {
  if (isMemoized(phase)) return phase_.cos;
  const numeric::SinCos values = sinCos(phase);
  phaseValid_ = true;
  phase_ = {phase.value(), values.sin.value(), values.cos.value()};
  return values.cos;
}

long double BuiltInGenerators::loadLevel(long double t) {
  const State& s = *state_;
  const Ext phase = (Ext(kTwoPi) * s.loadFreq) * t;
  if (sineVanishes(s.loadMag, s.loadDCbias)) return s.loadDCbias;
  return (loadSin(phase) * s.loadMag + s.loadDCbias).value();
}

long double BuiltInGenerators::loadCurrent(long double t) {
  const State& s = *state_;
  const Ext level = loadLevel(t);
  if (!s.schmitt) return level.value();
  // One threshold, no hysteresis: equality gives the low level.
  if (Ext(s.schmittTh) >= level) return s.loadDCbias;
  return (Ext(s.loadMag) + s.loadDCbias).value();
}

long double BuiltInGenerators::stepCharge(long double t, long double dt) {
  const State& s = *state_;
  if (s.schmitt) {
    // The level of the whole step is decided once, by the sine at its start.
    const Ext level = loadLevel(t);
    if (Ext(s.schmittTh) >= level) return (Ext(s.loadDCbias) * dt).value();
    return ((Ext(s.loadMag) + s.loadDCbias) * dt).value();
  }
  // Sine mode. The start term d is taken as cos(w·t)·loadMag on every step,
  // whatever the sign of the end-of-step current (which counts the bias
  // twice): the step charge then stays a continuous function of t instead of
  // jumping where that current changes sign. The end-of-step current itself
  // is therefore not needed; it cannot raise an error the terms below would
  // not (the sine is bounded and two biases cannot overflow).
  const Ext w = Ext(kTwoPi) * s.loadFreq;
  const Ext startPhase = w * t;
  const Ext endPhase = w * (Ext(t) + dt);
  const Ext charge = Ext(s.loadDCbias) * dt;
  // Both cosine terms are signed zeros without an amplitude, and so is their
  // difference: it vanishes against a non-zero bias charge.
  if (sineVanishes(s.loadMag, charge.value())) return charge.value();
  const Ext d = loadCos(startPhase) * s.loadMag;
  const Ext e = loadCosAndKeep(endPhase) * s.loadMag;
  return (charge + (e - d)).value();
}

TemperatureDraw BuiltInGenerators::drawTemperature() {
  return {state_->randomTempFreq ? engine::randomBelow(*state_, 100) + 1 : 0};
}

long double BuiltInGenerators::temperature(long double t, TemperatureDraw draw) {
  const State& s = *state_;
  // A randomised factor jumps the temperature's phase from step to step,
  // between 2 (n = 100) and 150.5 (n = 1) times the base frequency.
  const Ext f = draw.factor == 0 ? 1 : temperatureFactor(draw.factor);
  const Ext phase = ((Ext(kTwoPi) * s.tempFreq) * t) * f;
  if (sineVanishes(s.tempMag, s.tempDC)) return s.tempDC;
  return (sin(phase) * s.tempMag + s.tempDC).value();
}

// The sensor reads the extended temperature rounded to single. A sine in
// double precision with a bound on its distance from the extended one gives
// that reading without the extended sine nearly always: where the double
// temperature, widened by the bound, rounds to one single value at both
// ends, that is the single value of the extended temperature (rounding is
// monotonic). Near a rounding boundary, or where no bound is known, the
// temperature is formed in full.
float BuiltInGenerators::temperatureReading(long double t, TemperatureDraw draw) {
  const State& s = *state_;
  if (fast_ && !sineVanishes(s.tempMag, s.tempDC))
    if (const std::optional<float> reading =
            readingOf(temperatureSine(kTwoPi * s.tempFreq, t, draw), static_cast<double>(s.tempMag),
                      static_cast<double>(s.tempDC)))
      return *reading;
  return static_cast<float>(temperature(t, draw));
}

// Several steps' readings: first the sines, which do not wait on each
// other and so are formed side by side, then the roundings, with the rare
// reading that needs the extended temperature formed in full.
void BuiltInGenerators::temperatureReadings(const TemperatureQuery* queries, std::size_t count,
                                            float* readings) {
  const State& s = *state_;
  if (!fast_ || sineVanishes(s.tempMag, s.tempDC)) {
    Stimulus::temperatureReadings(queries, count, readings);
    return;
  }
  constexpr std::size_t kChunk = 32;
  // Left unset: only the first n are written and read.
  double values[kChunk];
  double errors[kChunk];
  // The angular frequency as temperature forms it: 2π·f rounded to extended.
  const long double omega = kTwoPi * s.tempFreq;
  const auto magnitude = static_cast<double>(s.tempMag);
  const auto dc = static_cast<double>(s.tempDC);
  for (std::size_t at = 0; at < count; at += kChunk) {
    const std::size_t n = std::min(kChunk, count - at);
    std::size_t k = 0;
    for (; k + 1 < n; k += 2) {
      numeric::bounded_sine::Estimate first, second;
      numeric::bounded_sine::sinesOf(temperaturePhase(omega, queries[at + k]),
                                     temperaturePhase(omega, queries[at + k + 1]), first, second);
      values[k] = first.value;
      errors[k] = first.error;
      values[k + 1] = second.value;
      errors[k + 1] = second.error;
    }
    if (k < n) {
      const numeric::bounded_sine::Estimate sine =
          numeric::bounded_sine::sineOf(temperaturePhase(omega, queries[at + k]));
      values[k] = sine.value;
      errors[k] = sine.error;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::optional<float> reading = readingOf({values[k], errors[k]}, magnitude, dc);
      readings[at + k] = reading ? *reading
                                 : static_cast<float>(temperature(queries[at + k].time,
                                                                  queries[at + k].draw));
    }
  }
}

// The sine of the temperature's phase in double precision, with a bound.
numeric::bounded_sine::Estimate BuiltInGenerators::temperatureSine(long double omega,
                                                                  long double t,
                                                                  TemperatureDraw draw) {
  return numeric::bounded_sine::sineOf(temperaturePhase(omega, {t, draw}));
}

long double BuiltInGenerators::temperaturePhase(long double omega, const TemperatureQuery& query) {
  if (query.draw.factor == 0) return omega * query.time;
  return (omega * query.time) * temperatureFactor(query.draw.factor);
}

// The extended temperature is sin·magnitude + dc with two roundings of
// 2^-64; the double one has the roundings of the magnitude, the dc, the
// product and the sum, each at most 2^-53 of what it acts on, and of the
// ends below; underflow adds at most 2^-1074 to each. The bound takes the
// sine's error with a margin, 2^-48 of the magnitude and the dc for all the
// roundings, and 2^-1000 for the underflows. A non-finite value or bound
// fails the comparison, and so do ends that round to zeros of either sign.
std::optional<float> BuiltInGenerators::readingOf(const numeric::bounded_sine::Estimate& sine,
                                                  double magnitude, double dc) {
  const double value = sine.value * magnitude + dc;
  const double bound = std::fabs(magnitude) * (sine.error * 1.001 + 0x1p-48) +
                       std::fabs(dc) * 0x1p-48 + 0x1p-1000;
  const float low = static_cast<float>(value - bound);
  const float high = static_cast<float>(value + bound);
  if (std::bit_cast<std::uint32_t>(low) == std::bit_cast<std::uint32_t>(high) && bound < 0x1p1000)
    return low;
  return std::nullopt;
}

// Without a load sine the current does not depend on the time. What could
// still differ between two times is an overflow of the load's phase, and the
// phase grows with the time: if it is finite at t it is finite before.
bool BuiltInGenerators::loadSteadyUpTo(long double t) {
  if (!loadIsSteady()) return false;
  const long double phase = (kTwoPi * state_->loadFreq) * t;
  return std::fabs(phase) <= std::numeric_limits<long double>::max();
}

// A steady square wave, or no sine amplitude against a non-zero bias
// charge, gives the same step charge at every time.
bool BuiltInGenerators::steadyUpTo(long double t, long double dt) {
  const State& s = *state_;
  if (!loadIsSteady() || !loadPhaseFiniteUpTo(s, t)) return false;
  if (s.schmitt) return true;
  const long double charge = s.loadDCbias * dt;
  return std::fabs(charge) <= std::numeric_limits<long double>::max() &&
         sineVanishes(s.loadMag, charge);
}

bool BuiltInGenerators::temperatureStaysAbove(long double threshold, long double t) {
  const State& s = *state_;
  if (!fast_) return false;
  const long double largestFactor = s.randomTempFreq ? temperatureFactor(1) : 1;
  const long double largestPhase = std::fabs(kTwoPi * s.tempFreq) * std::fabs(t) * largestFactor;
  const long double spread = std::fabs(s.tempDC) + std::fabs(s.tempMag);
  if (!(largestPhase < 0x1p16000L) || !(spread < 0x1p100L)) return false;
  // The sine is at most 1 in magnitude; the two roundings to extended and
  // the one to single stay far inside 2^-20 of the spread.
  const long double lowest = (s.tempDC - std::fabs(s.tempMag)) - spread * 0x1p-20L;
  return lowest > threshold;
}

std::optional<SineLoad> BuiltInGenerators::sineLoadUpTo(long double t) {
  const State& s = *state_;
  if (!fast_ || s.schmitt || loadIsSteady() || !loadPhaseFiniteUpTo(s, t)) return std::nullopt;
  return SineLoad{kTwoPi * s.loadFreq, s.loadMag, s.loadDCbias};
}

const PhaseValues* BuiltInGenerators::lastLoadPhase() const {
  return fast_ && phaseValid_ ? &phase_ : nullptr;
}

}  // namespace model::stimulus
