/*
 * Evaluates the cell's self-discharge and efficiency laws, forwards load and temperature requests
 * to the stimulus generators and formats the status listing. Each law comes in two forms: one
 * stays in extended precision for the true cell, the gg one rounds chosen intermediates to single
 * for the gauge. Both forms read the same State, so a changed parameter moves cell and gauge
 * together, except that the gauge's self-discharge takes ggOfs instead of sdOfs. The laws leave
 * the state untouched, while randomBelow advances its seed.
 */
#include "core/model/engine.h"

#include "core/model/stimulus.h"
#include "core/text/numtext.h"

namespace model::engine {

using numeric::Ext;
using numeric::toSingle;

// ---- Self-discharge law ----------------------------------------------------

long double sdRemaining(const SelfDischargeParams& p, long double T, long double days) {
  const Ext o = Ext(p.ofs) * p.ofsScale;
  // Warmth shortens tau: with the default parameters it is 4250 days at 0 °C and about 744 at 25
  // °C.
  const Ext tau = exp(-Ext(T) * p.k) * p.kb;
  // Dividing by 1 − o makes the fraction exactly 1 at day 0; an offset of 1 would divide by zero.
  return ((exp(-Ext(days) / tau) - o) / (Ext(1) - o)).value();
}

long double sdRemaining(const State& s, long double T, long double days) {
  return sdRemaining(SelfDischargeParams{s.sdKb, s.sdk, s.sdOfs, s.sdOfsScale}, T, days);
}

long double sdRate(const State& s, long double T, long double days) {
  const Ext tau = exp(-Ext(T) * s.sdk) * s.sdKb;
  // The negated slope of sdRemaining per day, but without sdOfsScale, so the two agree only while
  // that scale is 1.
  const Ext g = Ext(1) / (Ext(1) - s.sdOfs);
  return (exp(-Ext(days) / tau) * ((Ext(1) / tau) * g)).value();
}

// The gauge holds τ, g and the result as singles; k and K enter in extended.
float ggSdRate(const State& s, float T, float days) {
  const float tauG = toSingle(exp(-Ext(T) * s.sdk) * s.sdKb);
  const float g = toSingle(Ext(1) / (Ext(1) - s.ggOfs));
  return toSingle(exp(-Ext(days) / tauG) * ((Ext(1) / tauG) * g));
}

// ggSdRate without its offset term. An offset of 1 − 1/r makes g there equal r, which is how
// learnOffset turns a shortfall against the learn buffer into ggOfs.
float ggLearnRate(const State& s, float T, float days) {
  const float tauG = toSingle(exp(-Ext(T) * s.sdk) * s.sdKb);
  return toSingle(exp(-Ext(days) / tauG) * (Ext(1) / tauG));
}

// ---- Discharge efficiency law ------------------------------------------------

long double effTemp(const State& s, long double T, long double I) {
  // Must precede the logarithm: it keeps zero and negative currents away from ln.
  if (effTempIsOne(s, T, I)) return 1;
  const Ext a = ln(Ext(I)) * s.effEDTk + s.effEDTdc;
  const Ext x = (Ext(T) - s.effTref) * a;
  // At 15 °C and 1 CA with the defaults, a is 0.0145, x is −0.145 and the factor is about 0.979.
  return (Ext(1) - x * x).value();
}

long double effRate(const State& s, long double I) {
  return (Ext(1) - Ext(s.effRateK) * I).value();
}

long double effTotal(const State& s, long double T, long double I) {
  const Ext p = effTemp(s, T, I);
  return (Ext(effRate(s, I)) * p).value();
}

float ggEffTemp(const State& s, float T, float I) {
  if (effTempIsOne(s, T, I)) return 1;
  // Only a and the result are rounded; x stays extended, and rounding it too would change the
  // gauge's figures.
  const float a = toSingle(ln(Ext(I)) * s.effEDTk + s.effEDTdc);
  const Ext x = (Ext(T) - s.effTref) * a;
  return toSingle(Ext(1) - x * x);
}

float ggEffRate(const State& s, float I) {
  return toSingle(Ext(1) - Ext(s.effRateK) * I);
}

float ggEffTotal(const State& s, float T, float I) {
  const float p = ggEffTemp(s, T, I);
  return toSingle(Ext(ggEffRate(s, I)) * p);
}

// ---- Stimulus generators -------------------------------------------------------

long double loadCurrent(State& s, long double t) {
  return stimulus::BuiltInGenerators(s).loadLevel(t);
}

long double loadCurrentShaped(State& s, long double t) {
  return stimulus::BuiltInGenerators(s).loadCurrent(t);
}

std::int32_t randomBelow(State& s, std::int32_t n) {
  s.randSeed = s.randSeed * 134775813u + 1u;  // modulo 2^32
  const std::uint64_t product =
      static_cast<std::uint64_t>(s.randSeed) * static_cast<std::uint32_t>(n);
  // The high word scales the seed to 0..n − 1: a new seed of 2^31 with n = 10 gives 5.
  return static_cast<std::int32_t>(product >> 32);
}

long double tempAt(State& s, long double t) {
  stimulus::BuiltInGenerators generators(s);
  return generators.temperature(t, generators.drawTemperature());
}

long double loadCharge(State& s, long double t, long double dt) {
  return stimulus::BuiltInGenerators(s).stepCharge(t, dt);
}

long double trickleFor(const State& s, long double dt) {
  return (Ext(s.trickleCurrent) * dt).value();
}

// ---- Derived quantities and the status listing ------------------------------------

long double storedCharge(const State& s) {
  return (((Ext(s.fullCharge) - s.dischargedCharge) - s.selfDischarge) - s.trickleCharge).value();
}

long double gaugeEstimate(const State& s) {
  // resetAboveFull compares this with fullCharge, then sets ggDischarged to −ggSelfDischarge so
  // that the two terms cancel.
  return ((Ext(s.fullCharge) - s.ggDischarged) - s.ggSelfDischarge).value();
}

std::vector<std::string> statusLines(const State& s, std::string_view sep) {
  auto line = [sep](const char* label, long double value, const char* suffix) {
    return std::string(label) + text::numtext::numberText(value, sep) + suffix;
  };
  // The entries must stay kStatusLines in number, headings and separator included.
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

}  // namespace model::engine
