#include "core/engine.h"

#include <cmath>
#include <limits>

#include "core/numtext.h"

namespace engine {

using numeric::Ext;
using numeric::toSingle;

// ---- Self-discharge law ----------------------------------------------------

long double sdRemaining(const SelfDischargeParams& p, long double T, long double days) {
  const Ext o = Ext(p.ofs) * p.ofsScale;
  const Ext tau = exp(-Ext(T) * p.k) * p.kb;
  return ((exp(-Ext(days) / tau) - o) / (Ext(1) - o)).value();
}

long double sdRemaining(long double T, long double days) {
  const State& s = state;
  return sdRemaining({s.sdKb, s.sdk, s.sdOfs, s.sdOfsScale}, T, days);
}

long double sdRate(long double T, long double days) {
  const State& s = state;
  const Ext tau = exp(-Ext(T) * s.sdk) * s.sdKb;
  const Ext g = Ext(1) / (Ext(1) - s.sdOfs);
  return (exp(-Ext(days) / tau) * ((Ext(1) / tau) * g)).value();
}

// The gauge holds τ, g and the result as singles; k and K enter in extended.
float ggSdRate(float T, float days) {
  const State& s = state;
  const float tauG = toSingle(exp(-Ext(T) * s.sdk) * s.sdKb);
  const float g = toSingle(Ext(1) / (Ext(1) - s.ggOfs));
  return toSingle(exp(-Ext(days) / tauG) * ((Ext(1) / tauG) * g));
}

float ggLearnRate(float T, float days) {
  const State& s = state;
  const float tauG = toSingle(exp(-Ext(T) * s.sdk) * s.sdKb);
  return toSingle(exp(-Ext(days) / tauG) * (Ext(1) / tauG));
}

// ---- Discharge efficiency law ------------------------------------------------

long double effTemp(long double T, long double I) {
  const State& s = state;
  if (effTempIsOne(T, I)) return 1;
  const Ext a = ln(Ext(I)) * s.effEDTk + s.effEDTdc;
  const Ext x = (Ext(T) - s.effTref) * a;
  return (Ext(1) - x * x).value();
}

long double effRate(long double I) { return (Ext(1) - Ext(state.effRateK) * I).value(); }

long double effTotal(long double T, long double I) {
  const Ext p = effTemp(T, I);
  return (Ext(effRate(I)) * p).value();
}

float ggEffTemp(float T, float I) {
  const State& s = state;
  if (effTempIsOne(T, I)) return 1;
  const float a = toSingle(ln(Ext(I)) * s.effEDTk + s.effEDTdc);
  const Ext x = (Ext(T) - s.effTref) * a;
  return toSingle(Ext(1) - x * x);
}

float ggEffRate(float I) { return toSingle(Ext(1) - Ext(state.effRateK) * I); }

float ggEffTotal(float T, float I) {
  const float p = ggEffTemp(T, I);
  return toSingle(Ext(ggEffRate(I)) * p);
}

// ---- Stimulus generators -------------------------------------------------------

// A sine multiplied by an exact zero is a signed zero, and a signed zero
// added to a non-zero value leaves that value unchanged: with no amplitude
// and a non-zero offset the sine need not be evaluated. The phase is still
// formed, since its overflow is an error the full evaluation would raise;
// a finite sine itself can raise nothing.
namespace {
bool sineVanishes(long double magnitude, long double offset) {
  return useFastPaths && magnitude == 0 && offset != 0;
}

// The sine and cosine of the load's last end-of-step phase. The next step
// starts at that phase, and the step's last gauge sub-sample lies on it, so
// each is looked up here instead of evaluated again. Keyed on the phase's
// bits, it holds the values the functions give for that argument.
struct LoadPhaseMemo {
  bool valid = false;
  PhaseValues values;
};
LoadPhaseMemo loadPhaseMemo;

bool isMemoized(Ext phase) {
  return useFastPaths && loadPhaseMemo.valid &&
         numeric::sameValue(phase.value(), loadPhaseMemo.values.phase);
}

Ext loadSin(Ext phase) { return isMemoized(phase) ? loadPhaseMemo.values.sin : sin(phase); }
Ext loadCos(Ext phase) { return isMemoized(phase) ? loadPhaseMemo.values.cos : cos(phase); }

// The cosine of a step's end phase, keeping both functions of it.
Ext loadCosAndKeep(Ext phase) {
  if (isMemoized(phase)) return loadPhaseMemo.values.cos;
  const numeric::SinCos values = sinCos(phase);
  loadPhaseMemo = {true, {phase.value(), values.sin.value(), values.cos.value()}};
  return values.cos;
}

}  // namespace

bool loadIsSteady() { return sineVanishes(state.loadMag, state.loadDCbias); }

bool loadChargeIsSteady(long double dt) {
  const State& s = state;
  if (s.schmitt) return loadIsSteady();
  const long double charge = s.loadDCbias * dt;
  return std::fabs(charge) <= std::numeric_limits<long double>::max() &&
         sineVanishes(s.loadMag, charge);
}

const PhaseValues* lastLoadPhase() {
  return useFastPaths && loadPhaseMemo.valid ? &loadPhaseMemo.values : nullptr;
}

bool loadPhaseFiniteUpTo(long double t) {
  const long double w = kTwoPi * state.loadFreq;
  const long double phase = w * t;
  // Every earlier time gives a phase at most this one in magnitude.
  return std::fabs(phase) <= std::numeric_limits<long double>::max() / 2;
}

long double loadCurrent(long double t) {
  const State& s = state;
  const Ext phase = (Ext(kTwoPi) * s.loadFreq) * t;
  if (sineVanishes(s.loadMag, s.loadDCbias)) return s.loadDCbias;
  return (loadSin(phase) * s.loadMag + s.loadDCbias).value();
}

long double loadCurrentShaped(long double t) {
  const State& s = state;
  const Ext level = loadCurrent(t);
  if (!s.schmitt) return level.value();
  // One threshold, no hysteresis: equality gives the low level.
  if (Ext(s.schmittTh) >= level) return s.loadDCbias;
  return (Ext(s.loadMag) + s.loadDCbias).value();
}

std::int32_t randomBelow(std::int32_t n) {
  State& s = state;
  s.randSeed = s.randSeed * 134775813u + 1u;  // modulo 2^32
  const std::uint64_t product =
      static_cast<std::uint64_t>(s.randSeed) * static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(product >> 32);
}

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

long double temperatureFactor(std::int32_t n) { return kTemperatureFactors.f[n]; }
}  // namespace

std::int32_t drawTemperatureFactor() { return state.randomTempFreq ? randomBelow(100) + 1 : 0; }

long double temperatureAt(long double t, std::int32_t draw) {
  const State& s = state;
  // A randomised factor jumps the temperature's phase from step to step,
  // between 2 (n = 100) and 150.5 (n = 1) times the base frequency.
  const Ext f = draw == 0 ? 1 : temperatureFactor(draw);
  const Ext phase = ((Ext(kTwoPi) * s.tempFreq) * t) * f;
  if (sineVanishes(s.tempMag, s.tempDC)) return s.tempDC;
  return (sin(phase) * s.tempMag + s.tempDC).value();
}

long double tempAt(long double t) { return temperatureAt(t, drawTemperatureFactor()); }

bool temperatureStaysAbove(long double threshold, long double t) {
  const State& s = state;
  const long double largestFactor = s.randomTempFreq ? temperatureFactor(1) : 1;
  const long double largestPhase = std::fabs(kTwoPi * s.tempFreq) * std::fabs(t) * largestFactor;
  const long double spread = std::fabs(s.tempDC) + std::fabs(s.tempMag);
  if (!(largestPhase < 0x1p16000L) || !(spread < 0x1p100L)) return false;
  // The sine is at most 1 in magnitude; the two roundings to extended and
  // the one to single stay far inside 2^-20 of the spread.
  const long double lowest = (s.tempDC - std::fabs(s.tempMag)) - spread * 0x1p-20L;
  return lowest > threshold;
}

long double loadCharge(long double t, long double dt) {
  const State& s = state;
  if (s.schmitt) {
    // The level of the whole step is decided once, by the sine at its start.
    const Ext level = loadCurrent(t);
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

long double trickleFor(long double dt) { return (Ext(state.trickleCurrent) * dt).value(); }

// ---- Derived quantities and the status listing ------------------------------------

long double storedCharge(const State& s) {
  return (((Ext(s.fullCharge) - s.dischargedCharge) - s.selfDischarge) - s.trickleCharge).value();
}

long double gaugeEstimate(const State& s) {
  return ((Ext(s.fullCharge) - s.ggDischarged) - s.ggSelfDischarge).value();
}

std::vector<std::string> statusLines(const State& s, std::string_view sep) {
  auto line = [sep](const char* label, long double value, const char* suffix) {
    return std::string(label) + numtext::numberText(value, sep) + suffix;
  };
  return {
      line("Full charge =            ", s.fullCharge, "C"),
      "MODEL:",
      line("Temperature =            ", s.temperature, "C"),
      line("Current +=in/-=out       ", s.current, "CA"),
      line("trickle currents:        ", s.trickleCharge, "CA"),
      line("Self-discharge:          ", s.selfDischarge, "CA"),
      line("learn buffer             ", s.learnBuffer, "--"),
      line("Elapsed time:            ", (Ext(s.simTime) / 3600).value(), "hr"),
      line("Discharged charge:       ", s.dischargedCharge, "CA"),
      line("Stored charge:           ", storedCharge(s), "CA"),
      "---",
      "GAS GAUGE:",
      line("Estimated charge in accu:", gaugeEstimate(s), "CA"),
      line("Self-discharge::", s.ggSelfDischarge, "CA"),
  };
}

}  // namespace engine
