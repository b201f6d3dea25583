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

// The converter's code for a truncated product: clipped at full scale, no
// lower limit.
std::int32_t clippedCode(std::int64_t truncated) {
  return std::min(saturateToInt32(truncated), kAdcFullScale);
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

// A sine load read through the converter. The converter keeps only the
// truncation of (current·rSense)·1024, so the sine of a sub-sample's phase
// is needed exactly only where that product lies next to a whole number.
// Elsewhere the sine follows from the sine and cosine of the step's end
// phase, which the load's charge has evaluated, and of the sub-sample's
// offset from it, by the angle-sum formula; the error of that is far below
// the margin allowed for it, and the code is that of the approximate
// product. The true current of such a sub-sample is formed only if an error
// arises after it; the step's last sub-sample, on the end phase, sets it
// exactly.
struct ConverterBlock {
  bool enabled = false;
  long double angularFrequency = 0;  // 2π·loadFreq, as the generator forms it
  // sin and cos of the angular frequency times (i·dt)/10 − dt, i = 1 … 9:
  // the sub-samples' offsets from the end phase.
  std::array<long double, kSubSamples> sinOffset{};
  std::array<long double, kSubSamples> cosOffset{};
  long double scale = 0;        // rSense·1024
  long double biasProduct = 0;  // (loadDCbias + trickleFor(dt))·rSense·1024
  long double margin = 0;       // bound on the error of the approximate product
  std::int64_t truncated = 0;   // the last truncation decided, a first guess for the next
};

ConverterBlock converterBlock;

// Sets up the converter plan for the block ahead where nothing in forming a
// sub-sample's current or its product with the sense resistor can overflow:
// a finite phase up to the block's end, and a current whose largest
// magnitude times rSense·1024 stays far below 2^62.
void planConverterBlock(LiveChecks checks, long double blockEnd) {
  const State& s = engine::state;
  ConverterBlock& b = converterBlock;
  b.enabled = false;
  if (!engine::useFastPaths || !checks.adc || s.schmitt || engine::loadIsSteady()) return;
  if (!engine::loadPhaseFiniteUpTo(blockEnd)) return;
  const long double w = engine::kTwoPi * s.loadFreq;
  const long double trickle = s.trickleCurrent * s.dt;
  const long double largest =
      (std::fabs(s.loadMag) + std::fabs(s.loadDCbias) + std::fabs(trickle)) * 2;
  b.scale = s.rSense * 1024;
  const long double largestProduct = largest * std::fabs(b.scale);
  const long double largestPhase = std::fabs(w) * (std::fabs(blockEnd) + std::fabs(s.dt));
  if (!(largestProduct < 0x1p60L) || !(largestPhase < 0x1p60L)) return;
  b.angularFrequency = w;
  for (int i = 1; i < kSubSamples; ++i) {
    const numeric::SinCos offset = numeric::sinCos(w * ((i * s.dt) / 10 - s.dt));
    b.sinOffset[i] = offset.sin.value();
    b.cosOffset[i] = offset.cos.value();
  }
  b.biasProduct = (s.loadDCbias + trickle) * b.scale;
  // The sine and cosine of both phases are within an ulp; the offsets differ
  // from the sub-samples' true distances to the end phase by the roundings
  // of the times and phases, a few 2^-64 of the largest phase. The
  // roundings of the product add a few 2^-64 of its largest magnitude.
  const long double sineError = 1e-15L + 0x1p-58L * largestPhase;
  b.margin = (std::fabs(s.loadMag * b.scale) * sineError + largestProduct * 1e-17L);
  b.enabled = true;
}

// Whether every value within margin of x truncates to k.
bool truncatesTo(long double x, long double margin, std::int64_t k) {
  const long double kk = static_cast<long double>(k);
  if (k > 0) return x - margin >= kk && x + margin < kk + 1;
  if (k < 0) return x - margin > kk - 1 && x + margin <= kk;
  return x - margin > -1 && x + margin < 1;
}

// The sine and cosine parts of the product for this step, from the values of
// its end phase; false where the last evaluated phase is not the step's end.
struct ConverterStep {
  long double sinePart = 0;
  long double cosinePart = 0;
};

bool prepareConverterStep(ConverterStep& step) {
  const State& s = engine::state;
  const engine::PhaseValues* end = engine::lastLoadPhase();
  if (end == nullptr ||
      !numeric::sameValue(converterBlock.angularFrequency * (s.simTime + s.dt), end->phase))
    return false;
  const long double amplitude = s.loadMag * converterBlock.scale;
  step.sinePart = end->sin * amplitude;
  step.cosinePart = end->cos * amplitude;
  return true;
}

// The converter's code of sub-sample i (1 … 9) by the angle-sum formula, or
// false where the sub-sample's current must be evaluated in full.
bool codeFromEndPhase(const ConverterStep& step, int i, std::int32_t& code) {
  ConverterBlock& b = converterBlock;
  const long double product =
      (step.sinePart * b.cosOffset[i] + step.cosinePart * b.sinOffset[i]) + b.biasProduct;
  if (!truncatesTo(product, b.margin, b.truncated)) {
    const std::int64_t k = static_cast<std::int64_t>(product);
    if (!truncatesTo(product, b.margin, k)) return false;
    b.truncated = k;
  }
  code = clippedCode(b.truncated);
  return true;
}

// The temperature of the step under way where its evaluation is deferred.
// Within a block whose temperatures all lie above the efficiency law's
// reference temperature and cannot raise an error, the step itself never
// needs the value: the efficiency factors are 1 whatever it is. Only the
// graph point, the block's bookings, a message and an error read it, so the
// step draws its random frequency factor (which must advance as before) and
// the sine is evaluated only when one of them is about to look.
struct PendingTemperature {
  bool pending = false;
  long double time = 0;
  std::int32_t draw = 0;
};

PendingTemperature pendingTemperature;
bool temperatureDeferred = false;

void settleTemperature() {
  if (!pendingTemperature.pending) return;
  pendingTemperature.pending = false;
  engine::state.temperature =
      engine::temperatureAt(pendingTemperature.time, pendingTemperature.draw);
}

void startBlock(LiveChecks checks) {
  memo = GaugeMemo{};
  stepMemo = StepMemo{};
  const State& s = engine::state;
  // A block takes at most 600 steps; one step more covers the rounding of
  // the times that lead there.
  const long double blockEnd = s.simTime + (kStepsPerGroup * kGroupsPerBlock + 1) * s.dt;
  steadyBlock = SteadyBlock{};
  steadyBlock.enabled = engine::useFastPaths && engine::loadIsSteady() &&
                        engine::loadChargeIsSteady(s.dt) && engine::loadPhaseFiniteUpTo(blockEnd);
  planConverterBlock(checks, blockEnd);
  pendingTemperature = PendingTemperature{};
  temperatureDeferred = engine::useFastPaths && engine::temperatureStaysAbove(s.effTref, blockEnd);
}

// The step's load charge.
Ext stepLoadCharge() {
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
  const std::int32_t code = clippedCode(numeric::truncToInt64((Ext(current) * s.rSense) * 1024));
  memo.codeValid = true;
  memo.codeCurrent = current;
  memo.code = code;
  return code;
}

// Counts the sub-sample's charge into ggStepCharge: through the converter,
// each code averaged with the previous one (int32 division rounds toward 0),
// or from the current itself. knownCode: the converter's code for s.current,
// where it has been decided already.
void countCharge(bool adc, const std::int32_t* knownCode = nullptr) {
  State& s = engine::state;
  const bool fast = engine::useFastPaths && memo.chargeValid && memo.chargeAdc == adc;
  if (adc) {
    s.adcSample = knownCode ? *knownCode : converterCode(s.current);
    const std::int32_t mean = saturateToInt32(std::int64_t{s.adcPrev} + s.adcSample) / 2;
    if (fast && mean == memo.chargeMean) {
      s.ggStepCharge = memo.charge;
    } else {
      s.ggStepCharge = (Ext(mean) / (Ext(s.rSense) * 1024)).value();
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
  if (temperatureDeferred && engine::useFastPaths && memo.correctionValid && memo.anyTemperature &&
      numeric::sameValue(s.ggStepCharge, memo.correctionCharge)) {
    // The deferred temperature is known to lie above the reference
    // temperature, where the factor is 1.
    s.ggStepCharge = memo.corrected;
    return;
  }
  settleTemperature();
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
void gaugeSubSample(LiveChecks checks, const std::int32_t* knownCode = nullptr) {
  State& s = engine::state;
  countCharge(checks.adc, knownCode);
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
    ConverterStep step;
    const bool fromEndPhase = converterBlock.enabled && prepareConverterStep(step);
    for (int i = 1; i <= kSubSamples; ++i) {
      std::int32_t code = 0;
      if (fromEndPhase && i < kSubSamples && codeFromEndPhase(step, i, code)) {
        try {
          gaugeSubSample(checks, &code);
        } catch (const numeric::FloatingPointError&) {
          // The error leaves this sub-sample's current behind, as the full
          // evaluation would have; forming it cannot fail in this block.
          s.current = measuredCurrent(i);
          throw;
        }
      } else {
        s.current = measuredCurrent(i);
        gaugeSubSample(checks);
      }
    }
  }
}

// The step charge divided by the true cell's efficiency for the step's
// temperature, taking the charge as the current since dt is one second.
// Above the reference temperature, or at a small charge, the temperature
// factor is 1 and the result depends on the charge alone.
Ext correctedStepCharge(Ext q) {
  const State& s = engine::state;
  // A deferred temperature is known to lie above the reference temperature.
  const bool anyTemperature = temperatureDeferred || engine::effTempIsOne(s.temperature, q.value());
  if (engine::useFastPaths && anyTemperature && stepMemo.valid &&
      numeric::sameValue(q.value(), stepMemo.charge))
    return stepMemo.corrected;
  settleTemperature();
  const Ext corrected = q / engine::effTotal(s.temperature, q.value());
  stepMemo = {anyTemperature, q.value(), corrected.value()};
  return corrected;
}
// One step of dt. Returns false when the load's step charge is negative:
// the run then ends with "internal error", before anything of the step is
// booked.
bool simulateStep(RunHost& host, LiveChecks checks) {
  State& s = engine::state;
  if (temperatureDeferred) {
    pendingTemperature = {true, s.simTime, engine::drawTemperatureFactor()};
  } else {
    s.temperature = engine::tempAt(s.simTime);
  }
  // The step charge stands in for the step's mean current in the
  // efficiency law, since dt is one second.
  Ext q = stepLoadCharge();
  if (q < 0) {
    settleTemperature();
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
  settleTemperature();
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
    const LiveChecks checks{host.adcChecked(), host.efficiencyChecked()};
    startBlock(checks);
    try {
      for (int group = 0; group < kGroupsPerBlock; ++group) {
        // An empty cell cuts the group short, so once it is empty every
        // remaining group of the block does one step and one graph point.
        for (int step = 0; step < kStepsPerGroup; ++step) {
          if (!simulateStep(host, checks)) return;
          if (engine::storedCharge() <= 0) break;
        }
        settleTemperature();
        host.graphPoint();
      }
    } catch (...) {
      // An error leaves the temperature of the step it ended, as it would
      // have been evaluated in full.
      settleTemperature();
      throw;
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
