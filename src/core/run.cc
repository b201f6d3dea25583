#include "core/run.h"

#include <algorithm>
#include <bit>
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

// The two check boxes the gauge reads. They belong to the control window and
// change only when it processes messages, so the run reads them after every
// pump and they hold for the whole block that follows.
struct LiveChecks {
  bool adc = false;
  bool efficiency = false;
};

// The gauge's measurement, taken apart: the converter's code is a pure
// function of the current, the counted charge of the converter's mean (or of
// the current without the converter), and the efficiency correction of that
// charge and of the temperature, which the correction ignores where the
// temperature factor is 1 (above the reference temperature, or at a small
// current). The sense resistor, dt and the law's parameters stay fixed
// between two pumps. When the inputs of a stage repeat bit for bit, so does
// its result, and no error can arise that did not arise the first time: the
// stage is then not evaluated again. A steady load repeats every stage; a
// sine load through the converter mostly repeats the last two.
struct GaugeMemo {
  bool codeValid = false;
  long double codeCurrent = 0;
  std::int32_t code = 0;

  bool chargeValid = false;
  bool chargeAdc = false;
  std::int32_t chargeMean = 0;
  long double chargeCurrent = 0;
  long double chargeFirst = 0;  // the charge before the factor dt/10 (converter only)
  long double charge = 0;

  bool correctionValid = false;
  long double correctionCharge = 0;
  bool anyTemperature = false;
  float correctionTemperature = 0;
  long double corrected = 0;
};

GaugeMemo memo;

// The step's charge corrected by the true cell's efficiency, for a step
// charge whose correction does not depend on the temperature.
struct StepMemo {
  bool valid = false;
  long double charge = 0;
  long double corrected = 0;
};

StepMemo stepMemo;

// A load without a sine gives the same measured current and the same step
// charge at every step; only an overflow of its phase could tell two steps
// apart. When the phase is known to stay finite up to the end of the block,
// the first step's current and charge serve every later step of the block.
struct SteadyBlock {
  bool enabled = false;
  bool haveCurrent = false;
  bool haveCharge = false;
  long double current = 0;
  long double charge = 0;
};

SteadyBlock steadyBlock;

void forgetMeasurements() {
  memo = GaugeMemo{};
  stepMemo = StepMemo{};
  const State& s = engine::state;
  // A block takes at most 600 steps; one step more covers the rounding of
  // the times that lead there.
  const long double blockEnd = s.simTime + (kStepsPerGroup * kGroupsPerBlock + 1) * s.dt;
  steadyBlock = SteadyBlock{};
  steadyBlock.enabled = engine::useFastPaths && engine::loadIsSteady() &&
                        engine::loadChargeIsSteady(s.dt) && engine::loadPhaseFiniteUpTo(blockEnd);
}

// The step's load charge.
Ext loadCharge() {
  const State& s = engine::state;
  if (steadyBlock.haveCharge) return steadyBlock.charge;
  const long double charge = engine::loadCharge(s.simTime, s.dt);
  steadyBlock.charge = charge;
  steadyBlock.haveCharge = steadyBlock.enabled;
  return charge;
}

bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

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
  if (steadyBlock.haveCurrent) {
    current = steadyBlock.current;
    return true;
  }
  const State& s = engine::state;
  if (!engine::useFastPaths || !engine::loadIsSteady()) return false;
  const long double lastTime = subSampleTime(kSubSamples).value();
  const long double lastPhase = (engine::kTwoPi * s.loadFreq) * lastTime;
  if (!(std::fabs(lastPhase) <= std::numeric_limits<long double>::max())) return false;
  current = measuredCurrent(kSubSamples);
  steadyBlock.current = current;
  steadyBlock.haveCurrent = steadyBlock.enabled;
  return true;
}

// The 10-bit converter's code for the current: clipped at full scale, no
// lower limit.
std::int32_t converterCode(long double current) {
  const State& s = engine::state;
  if (engine::useFastPaths && memo.codeValid && numeric::sameValue(current, memo.codeCurrent))
    return memo.code;
  std::int32_t code = saturateToInt32(numeric::truncToInt64((Ext(current) * s.rSense) * 1024));
  if (code > kAdcFullScale) code = kAdcFullScale;
  memo.codeValid = true;
  memo.codeCurrent = current;
  memo.code = code;
  return code;
}

// Counts the sub-sample's charge into ggStepCharge: through the converter,
// each code averaged with the previous one (int32 division rounds toward 0),
// or from the current itself.
void countCharge(bool adc) {
  State& s = engine::state;
  const bool fast = engine::useFastPaths && memo.chargeValid && memo.chargeAdc == adc;
  if (adc) {
    s.adcSample = converterCode(s.current);
    const std::int32_t mean = saturateToInt32(std::int64_t{s.adcPrev} + s.adcSample) / 2;
    if (fast && mean == memo.chargeMean) {
      s.ggStepCharge = memo.charge;
    } else {
      s.ggStepCharge = (Ext(mean) / (Ext(s.rSense) * 1024)).value();
      memo.chargeFirst = s.ggStepCharge;
      s.ggStepCharge = ((Ext(s.dt) / 10) * s.ggStepCharge).value();
      memo.chargeMean = mean;
    }
    s.adcPrev = s.adcSample;
  } else if (fast && numeric::sameValue(s.current, memo.chargeCurrent)) {
    s.ggStepCharge = memo.charge;
  } else {
    s.ggStepCharge = ((Ext(s.dt) / 10) * s.current).value();
    memo.chargeCurrent = s.current;
  }
  memo.chargeValid = true;
  memo.chargeAdc = adc;
  memo.charge = s.ggStepCharge;
}

// The gauge corrects with its single-precision efficiency, taking ten times
// the sub-sample's charge as the current.
void correctForEfficiency() {
  State& s = engine::state;
  const float temperature = toSingle(s.temperature);
  const float current = toSingle(Ext(s.ggStepCharge) * 10);
  // Where the law's temperature factor is 1, the temperature drops out.
  const bool anyTemperature = engine::effTempIsOne(temperature, current);
  if (engine::useFastPaths && memo.correctionValid &&
      numeric::sameValue(s.ggStepCharge, memo.correctionCharge) &&
      anyTemperature == memo.anyTemperature &&
      (anyTemperature || sameBits(temperature, memo.correctionTemperature))) {
    s.ggStepCharge = memo.corrected;
    return;
  }
  memo.correctionValid = false;
  const long double charge = s.ggStepCharge;
  const float factor = engine::ggEffTotal(temperature, current);
  s.ggStepCharge = (Ext(s.ggStepCharge) / factor).value();
  memo.correctionValid = true;
  memo.correctionCharge = charge;
  memo.anyTemperature = anyTemperature;
  memo.correctionTemperature = temperature;
  memo.corrected = s.ggStepCharge;
}

// One measurement of the gauge at the current in s.current, counted into
// the block's accumulator.
void gaugeSubSample(LiveChecks checks) {
  State& s = engine::state;
  countCharge(checks.adc);
  if (checks.efficiency) correctForEfficiency();
  s.ggAccum = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
}

// Counts the same step charge n more times. Once an addition leaves the
// accumulator unchanged to the bit, every further one does too.
void accumulateRepeated(int n) {
  State& s = engine::state;
  for (int k = 0; k < n; ++k) {
    const float next = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
    if (engine::useFastPaths && sameBits(next, s.ggAccum)) return;
    s.ggAccum = next;
  }
}

// The gauge's ten sub-samples of a step.
void gaugeSubSamples(LiveChecks checks) {
  State& s = engine::state;
  long double current = 0;
  if (steadyCurrent(current)) {
    // The same current and temperature all through the step: a measurement
    // that leaves the converter's previous code as it found it leaves every
    // input of the next one unchanged, and the rest of the step only counts
    // its charge again.
    s.current = current;
    for (int i = 1; i <= kSubSamples; ++i) {
      const std::int32_t previousCode = s.adcPrev;
      gaugeSubSample(checks);
      if (!checks.adc || s.adcPrev == previousCode) {
        accumulateRepeated(kSubSamples - i);
        break;
      }
    }
  } else {
    for (int i = 1; i <= kSubSamples; ++i) {
      s.current = measuredCurrent(i);
      gaugeSubSample(checks);
    }
  }
}

// The step charge divided by the true cell's efficiency for the step's
// temperature, taking the charge as the current since dt is one second.
// Above the reference temperature, or at a small charge, the temperature
// factor is 1 and the result depends on the charge alone.
Ext correctedStepCharge(Ext q) {
  const State& s = engine::state;
  const bool anyTemperature = engine::effTempIsOne(s.temperature, q.value());
  if (engine::useFastPaths && anyTemperature && stepMemo.valid &&
      numeric::sameValue(q.value(), stepMemo.charge))
    return stepMemo.corrected;
  const Ext corrected = q / engine::effTotal(s.temperature, q.value());
  stepMemo = {anyTemperature, q.value(), corrected.value()};
  return corrected;
}
// One step of dt. Returns false when the load's step charge is negative:
// the run then ends with "internal error", before anything of the step is
// booked.
bool simulateStep(RunHost& host, LiveChecks checks) {
  State& s = engine::state;
  s.temperature = engine::tempAt(s.simTime);
  // The step charge stands in for the step's mean current in the
  // efficiency law, since dt is one second.
  Ext q = loadCharge();
  if (q < 0) {
    host.showMessage("internal error");
    return false;
  }
  gaugeSubSamples(checks);
  q = correctedStepCharge(q);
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
    // fixed settings the measurements depend on.
    forgetMeasurements();
    const LiveChecks checks{host.adcChecked(), host.efficiencyChecked()};
    for (int group = 0; group < kGroupsPerBlock; ++group) {
      // An empty cell cuts the group short, so once it is empty every
      // remaining group of the block does one step and one graph point.
      for (int step = 0; step < kStepsPerGroup; ++step) {
        if (!simulateStep(host, checks)) return;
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
