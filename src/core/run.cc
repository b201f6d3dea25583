#include "core/run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/engine.h"
#include "core/numeric.h"
#include "core/numtext.h"

namespace run {

namespace {

using engine::State;
using numeric::Ext;
using numeric::toSingle;

// Steps of a group, groups of a block, sub-samples of a step.
constexpr int kStepsPerGroup = 10;
constexpr int kGroupsPerBlock = 60;
constexpr int kSubSamples = 10;

// The converter's full-scale code: 10 bits, and the limit is 1024, not 1023.
constexpr std::int32_t kAdcFullScale = 1024;

// The value of an edit box's text, read with the locale's decimal separator.
// A text that is not a number raises the conversion error here.
Ext valueOf(RunHost& host, std::string_view name) {
  return Ext(numtext::textToNumber(host.editText(name), host.decimalSeparator()));
}

// The converter has no defined behaviour for a code or a sum of two codes
// outside the int32 range (absurd currents or sense resistors). We saturate
// to the int32 range instead of keeping the low 32 bits, so that a huge
// current can never come out as a code of the opposite sign.
std::int32_t saturateToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Reads the settings in the control window's order. Each is converted and
// stored before the next is read, so a bad text leaves the earlier ones
// stored and the later ones as they were.
void readSettings(RunHost& host) {
  State& s = engine::state;
  s.loadFreq = (Ext(1) / valueOf(host, "inpsLoadPeriod")).value();       // period in s
  s.loadMag = (valueOf(host, "inpsLoadMag") / 1000).value();             // mCA
  s.loadDCbias = (valueOf(host, "inpsLoadDCbias") / 1000).value();       // mCA
  s.tempFreq = (Ext(1) / (valueOf(host, "inpsTempFreq") * 60)).value();  // period in min
  s.tempMag = valueOf(host, "inpsTempMag").value();
  s.tempDC = valueOf(host, "inpsTempDC").value();
  s.schmitt = host.checked("inpsSchmitt");
  s.schmittTh = (valueOf(host, "inpsSchmittTh") / 1000).value();            // mCA
  s.trickleCurrent = (valueOf(host, "inpsTrickleCurr") / 1000000).value();  // µCA
  s.ggOfs = toSingle(valueOf(host, "inpsOfs"));
  s.graphDays = valueOf(host, "inpsDays").value();
  s.rSense = valueOf(host, "inpsRsense").value();
  s.randomTempFreq = host.checked("chkRandomFreq");
}

// A full cell and an empty gauge. temperature, current, ggStepCharge and
// learnedOfs keep their values: the run writes each before it reads it.
void resetForRun() {
  State& s = engine::state;
  s.dt = 1;
  s.simTime = 0;
  s.fullCharge = 3600;
  s.selfDischarge = 0;
  s.dischargedCharge = 0;
  s.trickleCharge = 0;
  s.learnBuffer = 0;
  stopRequested = false;
  s.ggAccum = 0;
  s.ggDischarged = 0;
  s.ggSelfDischarge = 0;
  s.adcPrev = 0;
  s.adcSample = 0;
}

// The gauge's measurement is a pure function of the sub-sample's current,
// the step's temperature, the previous converter code and the two check
// boxes (the sense resistor and dt stay fixed between two pumps). When all of
// them repeat bit for bit, so does everything it produces, and no error can
// arise that did not arise the first time: the converter and the efficiency
// correction are then not evaluated again. A steady load repeats them on
// every sub-sample.
struct SubSampleMemo {
  bool valid = false;
  long double current = 0;
  long double temperature = 0;
  std::int32_t adcPrev = 0;
  bool adc = false;
  bool efficiency = false;
  // What the measurement produced.
  std::int32_t adcSample = 0;
  long double ggStepCharge = 0;
};

SubSampleMemo memo;


// The sub-sample's time: the end of tenth i of the step. simTime is still
// the start of the step.
Ext subSampleTime(int i) {
  const State& s = engine::state;
  return Ext(s.simTime) + (Ext(i) * s.dt) / 10;
}

// The current the gauge measures at the sub-sample's time.
long double measuredCurrent(int i) {
  const State& s = engine::state;
  return (Ext(engine::loadCurrentShaped(subSampleTime(i).value())) + engine::trickleFor(s.dt))
      .value();
}

// Without a load sine the measured current does not depend on the time, so
// one evaluation serves all ten sub-samples of a step. What could still
// differ between them is an overflow of the load's phase, and the phase
// grows with the time: if it is finite at the last sub-sample it is finite
// at every one. Returns false where the step must be evaluated in full.
bool steadyCurrent(long double& current) {
  const State& s = engine::state;
  if (!engine::useFastPaths || !engine::loadIsSteady()) return false;
  const long double lastTime = subSampleTime(kSubSamples).value();
  const long double lastPhase = (engine::kTwoPi * s.loadFreq) * lastTime;
  if (!(std::fabs(lastPhase) <= std::numeric_limits<long double>::max())) return false;
  current = measuredCurrent(kSubSamples);
  return true;
}

// One measurement of the gauge with the given current, evaluated in full,
// and remembered.
void measure(bool adc, bool efficiency) {
  State& s = engine::state;
  memo.adcPrev = s.adcPrev;
  if (adc) {
    // The 10-bit converter: clipped at full scale, no lower limit, and each
    // code averaged with the previous one (int32 division rounds toward 0).
    s.adcSample = saturateToInt32(numeric::truncToInt64((Ext(s.current) * s.rSense) * 1024));
    if (s.adcSample > kAdcFullScale) s.adcSample = kAdcFullScale;
    const std::int32_t mean = saturateToInt32(std::int64_t{s.adcPrev} + s.adcSample) / 2;
    s.ggStepCharge = (Ext(mean) / (Ext(s.rSense) * 1024)).value();
    s.ggStepCharge = ((Ext(s.dt) / 10) * s.ggStepCharge).value();
    s.adcPrev = s.adcSample;
  } else {
    s.ggStepCharge = ((Ext(s.dt) / 10) * s.current).value();
  }
  if (efficiency) {
    // The gauge corrects with its single-precision efficiency, taking ten
    // times the sub-sample's charge as the current.
    const float factor =
        engine::ggEffTotal(toSingle(s.temperature), toSingle(Ext(s.ggStepCharge) * 10));
    s.ggStepCharge = (Ext(s.ggStepCharge) / factor).value();
  }
  memo.valid = engine::useFastPaths;
  memo.current = s.current;
  memo.temperature = s.temperature;
  memo.adc = adc;
  memo.efficiency = efficiency;
  memo.adcSample = s.adcSample;
  memo.ggStepCharge = s.ggStepCharge;
}

// Whether the memo holds the measurement of this current at this
// temperature.
bool memoHolds(long double current) {
  return memo.valid && numeric::sameValue(current, memo.current) &&
         numeric::sameValue(engine::state.temperature, memo.temperature);
}

// One measurement of the gauge. The two check boxes are read anew every
// time, so a change made during the pump acts from the next sub-sample on.
// inputsRepeat: the memo holds this sub-sample's current and temperature.
void gaugeSubSample(RunHost& host, bool inputsRepeat) {
  State& s = engine::state;
  const bool adc = host.adcChecked();
  const bool efficiency = host.efficiencyChecked();
  if (inputsRepeat && adc == memo.adc && efficiency == memo.efficiency &&
      s.adcPrev == memo.adcPrev) {
    if (adc) {
      s.adcSample = memo.adcSample;
      s.adcPrev = memo.adcSample;
    }
    s.ggStepCharge = memo.ggStepCharge;
  } else {
    measure(adc, efficiency);
  }
  s.ggAccum = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
}

// The gauge's ten sub-samples of a step.
void gaugeSubSamples(RunHost& host) {
  State& s = engine::state;
  long double current = 0;
  if (steadyCurrent(current)) {
    // The same current and temperature all through the step: whether the
    // memo holds them is decided once, and after a full measurement it
    // holds them for the rest of the step.
    s.current = current;
    bool inputsRepeat = memoHolds(current);
    for (int i = 1; i <= kSubSamples; ++i) {
      gaugeSubSample(host, inputsRepeat);
      inputsRepeat = memo.valid;
    }
  } else {
    for (int i = 1; i <= kSubSamples; ++i) {
      s.current = measuredCurrent(i);
      gaugeSubSample(host, memoHolds(s.current));
    }
  }
}

// One step of dt. Returns false when the load's step charge is negative:
// the run then ends with "internal error", before anything of the step is
// booked.
bool simulateStep(RunHost& host) {
  State& s = engine::state;
  s.temperature = engine::tempAt(s.simTime);
  // The step charge stands in for the step's mean current in the
  // efficiency law, since dt is one second.
  Ext q = engine::loadCharge(s.simTime, s.dt);
  if (q < 0) {
    host.showMessage("internal error");
    return false;
  }
  gaugeSubSamples(host);
  q = q / engine::effTotal(s.temperature, q.value());
  s.dischargedCharge = (Ext(s.dischargedCharge) + q).value();
  s.simTime = (Ext(s.simTime) + s.dt).value();
  return true;
}

// The block's bookings, always for the nominal 600 s (1/144 day), also when
// the cell emptied part way through it. The rates are per day.
void accountBlock() {
  State& s = engine::state;
  s.ggDischarged = toSingle(Ext(s.ggDischarged) + s.ggAccum);
  s.ggAccum = 0;
  const Ext days = Ext(s.simTime) / 86400;
  s.selfDischarge =
      (((Ext(engine::sdRate(s.temperature, days.value())) * s.fullCharge) / 144) + s.selfDischarge)
          .value();
  const float temperature = toSingle(s.temperature);
  const float singleDays = toSingle(days);
  s.ggSelfDischarge = toSingle(
      ((Ext(engine::ggSdRate(temperature, singleDays)) * s.fullCharge) / 144) + s.ggSelfDischarge);
  s.learnBuffer = toSingle(
      ((Ext(engine::ggLearnRate(temperature, singleDays)) * s.fullCharge) / 144) + s.learnBuffer);
  s.trickleCharge = (Ext(engine::trickleFor((Ext(s.dt) * 600).value())) + s.trickleCharge).value();
}

// The offset with which the gauge's self-discharge estimate would have
// covered exactly the charge it failed to count: with r the ratio of that
// charge to the learn buffer, 1 − 1/r.
void learnOffset(RunHost& host) {
  State& s = engine::state;
  s.learnedOfs = toSingle((Ext(s.fullCharge) - s.ggDischarged) / s.learnBuffer);
  s.learnedOfs = toSingle((Ext(s.learnedOfs) - 1) / s.learnedOfs);
  host.setOfsText(numtext::numberText(s.learnedOfs, host.decimalSeparator()));
  s.ggOfs = s.learnedOfs;
}

}  // namespace

// Everything a run works on lives in engine::state and stopRequested, never
// in locals that span a pump: a second run started from inside
// processMessages() resets and drives the same state, and when it returns
// this run finishes its block on whatever that run left and then ends by the
// same rules.
void btnSimulClick(RunHost& host) {
  readSettings(host);
  resetForRun();
  host.graphInit();

  for (;;) {
    host.processMessages();
    // Whatever ran in the pump (a nested run above all) may have changed the
    // fixed settings the measurement depends on.
    memo.valid = false;
    for (int group = 0; group < kGroupsPerBlock; ++group) {
      // An empty cell cuts the group short, so once it is empty every
      // remaining group of the block does one step and one graph point.
      for (int step = 0; step < kStepsPerGroup; ++step) {
        if (!simulateStep(host)) return;
        if (engine::storedCharge() <= 0) break;
      }
      host.graphPoint();
    }
    accountBlock();
    host.showStatus();
    if (engine::storedCharge() <= 0 || stopRequested) break;
  }
  // A Stop wins over an empty cell: nothing is learned.
  if (stopRequested) return;
  learnOffset(host);
}

}  // namespace run
