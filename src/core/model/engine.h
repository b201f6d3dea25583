// The cell model: its state, the self-discharge and efficiency laws, the
// stimulus generators and the status listing (the self-discharge parameter
// fit is in fit.h; the object that holds one simulation is in model.h).
//
// The true cell is computed in extended precision and the gas gauge in single
// precision; each variable below keeps the precision of the figure it stands
// for, and the gauge functions round to single at exactly the points where
// the firmware they model would. All arithmetic raises the floating-point
// errors of `numeric` (division by zero, invalid operation, overflow) before
// a faulty value is stored.
//
// Units: current in CA (multiples of the one-hour current), charge in CA·s
// (a full cell holds 3600 CA·s), time in seconds unless days are said,
// temperature in °C.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/numeric/numeric.h"

namespace model::engine {

// One measured self-discharge point of the fit.
struct XYPoint {
  double temperature = 0;  // °C
  double days = 0;         // storage time
  double percent = 0;      // percent of full charge that remains
};

inline constexpr int kFitPoints = 20;

// The whole state of one simulation, held by its engine::Model (model.h);
// a default-constructed State is the state at program start.
struct State {
  // Model parameters: set at program start, never reset by a run.
  long double dischTime = 200;     // days: span of the self-discharge plot
  long double sdOfsScale = 1;      // multiplier of sdOfs inside sdRemaining
  long double sdOfs = 0.401157L;   // self-discharge offset of the true cell
  long double sdk = 0.06973L;      // 1/°C: temperature coefficient k
  long double sdKb = 4250;         // days: time constant K at 0 °C
  long double effTref = 25;        // °C: reference temperature of the efficiency law
  long double effEDTk = 0.0023L;   // slope of the log-current term
  long double effEDTdc = 0.0145L;  // constant of that term
  long double effRateK = 0.1L;     // 1/CA: discharge-rate coefficient
  long double graphDays = 50;      // days: span of the time graph
  long double rSense = 1;          // V per CA: sense resistor of the converter
  // The gauge's converter hardware, set at run start: resolution (full scale
  // 2^bits), offset error in converter steps, gain error in percent.
  std::int32_t adcBits = 10;
  long double adcOffset = 0;   // converter steps
  long double adcGainPct = 0;  // percent
  bool randomTempFreq = true;      // draw a random temperature frequency factor

  // Stimulus settings, written at the start of every run.
  long double loadFreq = 0;        // 1/s
  long double loadMag = 0;         // CA
  long double loadDCbias = 0;      // CA
  long double tempFreq = 0;        // 1/s
  long double tempMag = 0;         // °C
  long double tempDC = 0;          // °C
  bool schmitt = false;            // square-wave load
  long double schmittTh = 0;       // CA
  long double trickleCurrent = 0;  // CA

  // True cell.
  long double dt = 0;                // s
  long double simTime = 0;           // s
  long double temperature = 0;       // °C
  long double current = 0;           // CA, positive is discharge
  long double fullCharge = 0;        // CA·s
  long double dischargedCharge = 0;  // CA·s, after the efficiency law
  long double selfDischarge = 0;     // CA·s
  long double trickleCharge = 0;     // CA·s

  // Gas gauge: single precision, as in the firmware.
  long double ggStepCharge = 0;  // CA·s counted for one sub-sample
  float ggAccum = 0;             // CA·s over the current block
  float ggDischarged = 0;        // CA·s
  float ggSelfDischarge = 0;     // CA·s, with ggOfs
  float learnBuffer = 0;         // CA·s, without any offset
  std::int32_t adcSample = 0;    // converter counts
  std::int32_t adcPrev = 0;      // converter counts
  float ggOfs = 0;               // fraction
  float learnedOfs = 0;          // fraction

  std::array<XYPoint, kFitPoints> xySet{};
  std::uint8_t plotMode = 0;  // 0: self-discharge characteristics, 1: efficiency
  std::uint32_t randSeed = 0;
};

// The extended value nearest to 2π: significand C90FDAA22168C235 times 2^-61.
inline constexpr long double kTwoPi = 0xC90FDAA22168C235p-61L;

// ---- Self-discharge law ----------------------------------------------------
// τ(T) = K·exp(−k·T) days; remaining fraction (exp(−days/τ) − o)/(1 − o).

// The law's parameters, so that it can be evaluated away from a model's
// state (the fit evaluates candidate parameters on several threads).
struct SelfDischargeParams {
  long double kb;
  long double k;
  long double ofs;
  long double ofsScale;
};

long double sdRemaining(const SelfDischargeParams& p, long double T, long double days);

// The laws below take their parameters from the state they are given.
long double sdRemaining(const State& s, long double T, long double days);
long double sdRate(const State& s, long double T, long double days);
float ggSdRate(const State& s, float T, float days);
float ggLearnRate(const State& s, float T, float days);

// ---- Discharge efficiency law ------------------------------------------------
long double effTemp(const State& s, long double T, long double I);
long double effRate(const State& s, long double I);
long double effTotal(const State& s, long double T, long double I);
float ggEffTemp(const State& s, float T, float I);
float ggEffRate(const State& s, float I);
float ggEffTotal(const State& s, float T, float I);
// The current at or below which the temperature factor is 1: the extended
// value nearest to 0.001 CA. No single equals it.
inline constexpr long double kEffThreshold = 0.001L;
// Whether the temperature factor is 1 at this temperature and current, as it
// is above the reference temperature or at a small current: the efficiency
// then depends on the current alone.
inline bool effTempIsOne(const State& s, long double T, long double I) {
  return s.effTref < T || kEffThreshold >= I;
}

// ---- Stimulus generators -------------------------------------------------------
// The built-in generators evaluated at one time on the settings in `s`; the
// run reaches them through stimulus::BuiltInGenerators, which adds the fast
// paths.
// The load's sine before the square-wave shaping.
long double loadCurrent(State& s, long double t);
// The load current as the square-wave setting shapes it.
long double loadCurrentShaped(State& s, long double t);
// The temperature at time t, drawing a new frequency factor when the
// frequency is randomised.
long double tempAt(State& s, long double t);
// The load's charge over the step from t to t + dt.
long double loadCharge(State& s, long double t, long double dt);
long double trickleFor(const State& s, long double dt);
// The pseudo-random generator behind the temperature's frequency factor; it
// advances the seed in `s`.
std::int32_t randomBelow(State& s, std::int32_t n);

// ---- Derived quantities and the status listing ------------------------------------
// ((fullCharge − dischargedCharge) − selfDischarge) − trickleCharge.
long double storedCharge(const State& s);
// (fullCharge − ggDischarged) − ggSelfDischarge.
long double gaugeEstimate(const State& s);

inline constexpr int kStatusLines = 14;
// The terminal's fourteen lines of a state, figures with the given decimal
// separator.
std::vector<std::string> statusLines(const State& s, std::string_view decimalSeparator = ".");

}  // namespace model::engine
