#include "core/model/builtin_gauge.h"

#include <bit>
#include <cmath>

#include "core/model/run_caches.h"

namespace model::run {

namespace {

using engine::State;
using numeric::Ext;
using numeric::toSingle;

bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

BuiltInGauge::BuiltInGauge(State& state, RunCaches& caches, stimulus::Stimulus& stimulus,
                           bool schedule)
    : s_(&state), caches_(&caches), stimulus_(&stimulus), schedule_(schedule) {}

BuiltInGauge::BuiltInGauge(bool schedule) : s_(&own_), schedule_(schedule) {}

bool BuiltInGauge::fast() const {
  return caches_ != nullptr && caches_->fast;
}

void BuiltInGauge::settleTemperature() {
  if (caches_ != nullptr) caches_->settleTemperature(*stimulus_);
}

void BuiltInGauge::startBlock(LiveChecks checks, bool keepClip) {
  checks_ = checks;
  converter_ = Converter::ofState(*s_);
  if (!keepClip) fullScaleSeen_ = false;
  memo_ = GaugeMemo{};
  tables_ = GaugeTables{};
}

// The attached gauge starts where the run starts: the run's settings, a
// full cell and an empty count.
void BuiltInGauge::runStarted(const State& state) {
  if (s_ != &own_) return;
  own_ = state;
  blockUnderWay_ = false;
}

void BuiltInGauge::subSample(const GaugeSample& sample) {
  if (s_ != &own_) return;
  if (!blockUnderWay_) {
    startBlock({sample.adc, sample.efficiency});
    blockUnderWay_ = true;
  }
  own_.simTime = sample.stepStart;
  own_.dt = sample.dt;
  own_.temperature = sample.temperature;
  own_.current = sample.current;
  measure();
}

void BuiltInGauge::blockEnded(const State& state, const BlockEnd&) {
  if (s_ != &own_) return;
  blockUnderWay_ = false;
  own_.simTime = state.simTime;
  own_.temperature = state.temperature;
  bookCount();
  bookSelfDischarge(Ext(own_.simTime) / 86400);
  resetAboveFull();
}

void BuiltInGauge::measure(const std::int32_t* knownCode) {
  State& s = *s_;
  countCharge(knownCode);
  if (checks_.efficiency) correctForEfficiency();
  s.ggAccum = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
}

void BuiltInGauge::measureAtOneCurrent(int count, Repeat repeat) {
  State& s = *s_;
  for (int i = 0; i < count; ++i) {
    const std::int32_t previousCode = s.adcPrev;
    measure();
    if (fast() && (!checks_.adc || s.adcPrev == previousCode)) {
      if (repeat == Repeat::InOne)
        accumulateRepeatedly(s.ggAccum, s.ggStepCharge, count - 1 - i);
      else
        countSameChargeAgain(count - 1 - i);
      return;
    }
  }
}

// Counts the same step charge n more times. Once an addition leaves the
// accumulator unchanged to the bit, every further one does too.
void BuiltInGauge::countSameChargeAgain(int n) {
  State& s = *s_;
  for (int k = 0; k < n; ++k) {
    const float next = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
    if (sameBits(next, s.ggAccum)) return;
    s.ggAccum = next;
  }
}

// The converter's code for the current, remembered for the next sub-sample.
std::int32_t BuiltInGauge::converterCode(const long double& current) {
  if (fast() && memo_.codeValid && numeric::sameValue(current, memo_.codeCurrent))
    return memo_.code;
  const std::int32_t code = converter_.code(current, s_->rSense);
  memo_.codeValid = true;
  memo_.codeCurrent = current;
  memo_.code = code;
  return code;
}

// Counts the sub-sample's charge into ggStepCharge: through the converter,
// each code averaged with the previous one (int32 division rounds toward 0),
// or from the current itself.
void BuiltInGauge::countCharge(const std::int32_t* knownCode) {
  State& s = *s_;
  GaugeMemo& memo = memo_;
  const bool adc = checks_.adc;
  const bool fast = this->fast() && memo.chargeValid && memo.chargeAdc == adc;
  if (adc) {
    s.adcSample = knownCode ? *knownCode : converterCode(s.current);
    // At full scale every larger current reads the same.
    if (s.adcSample == converter_.fullScaleCode && !fullScaleSeen_) {
      fullScaleSeen_ = true;
      fullScaleTime_ = s.simTime;
    }
    const std::int32_t mean = saturateToInt32(std::int64_t{s.adcPrev} + s.adcSample) / 2;
    if (fast && mean == memo.chargeMean) {
      s.ggStepCharge = memo.charge;
    } else if (schedule_ && this->fast()) {
      countMeanFromTable(mean);
    } else {
      // The firmware converts with the nominal full scale: 1024 for 10 bits.
      s.ggStepCharge = (Ext(mean) / (Ext(s.rSense) * converter_.fullScale)).value();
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
void BuiltInGauge::correctForEfficiency() {
  State& s = *s_;
  GaugeMemo& memo = memo_;
  // The efficiency law describes discharge; a charge is counted as measured.
  if (schedule_ && s.ggStepCharge < 0) return;
  const bool deferred = caches_ != nullptr && caches_->temperatureDeferred;
  if (deferred && memo.correctionValid && memo.anyTemperature &&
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
  const bool anyTemperature = engine::effTempIsOne(s, temperature, current);
  if (fast() && memo.correctionValid && numeric::sameValue(s.ggStepCharge, memo.correctionCharge) &&
      anyTemperature == memo.anyTemperature &&
      (anyTemperature || sameBits(temperature, memo.correctionTemperature))) {
    s.ggStepCharge = memo.corrected;
    return;
  }
  const bool tables = schedule_ && fast();
  if (tables && recallCorrection(temperature, anyTemperature)) return;
  memo.correctionValid = false;
  const long double charge = s.ggStepCharge;
  const float factor = engine::ggEffTotal(s, temperature, current);
  s.ggStepCharge = (Ext(s.ggStepCharge) / factor).value();
  memo.correctionValid = true;
  memo.correctionCharge = charge;
  memo.anyTemperature = anyTemperature;
  memo.correctionTemperature = temperature;
  memo.corrected = s.ggStepCharge;
  if (tables) keepCorrection();
}

// A schedule's run: the charge of a converter mean other than the last
// one, from the table where it has been formed in this block. Out of line,
// so that the built-in generators' sub-sample stays as it was.
[[gnu::noinline]] void BuiltInGauge::countMeanFromTable(std::int32_t mean) {
  State& s = *s_;
  GaugeTables::MeanCharge& known = tables_.chargeFor(mean);
  if (known.valid && known.mean == mean) {
    s.ggStepCharge = known.charge;
  } else {
    // As countCharge forms it.
    s.ggStepCharge = (Ext(mean) / (Ext(s.rSense) * converter_.fullScale)).value();
    s.ggStepCharge = ((Ext(s.dt) / 10) * s.ggStepCharge).value();
    known = {true, mean, s.ggStepCharge};
  }
  memo_.chargeMean = mean;
}

// A schedule's run: the correction of the charge in ggStepCharge at this
// temperature from the table, where it has been formed in this block; it
// then becomes the last one remembered. False where it must be formed.
[[gnu::noinline]] bool BuiltInGauge::recallCorrection(float temperature, bool anyTemperature) {
  State& s = *s_;
  const GaugeTables::Correction& known = tables_.correctionFor(s.ggStepCharge);
  if (!known.valid || !numeric::sameValue(s.ggStepCharge, known.charge) ||
      anyTemperature != known.anyTemperature ||
      !(anyTemperature || sameBits(temperature, known.temperature)))
    return false;
  memo_.correctionValid = true;
  memo_.correctionCharge = known.charge;
  memo_.anyTemperature = anyTemperature;
  memo_.correctionTemperature = temperature;
  memo_.corrected = known.corrected;
  s.ggStepCharge = known.corrected;
  return true;
}

// Keeps the correction just formed (the last one remembered) in the table.
[[gnu::noinline]] void BuiltInGauge::keepCorrection() {
  tables_.correctionFor(memo_.correctionCharge) = {true, memo_.correctionCharge,
                                                   memo_.anyTemperature,
                                                   memo_.correctionTemperature, memo_.corrected};
}

void BuiltInGauge::bookCount() {
  State& s = *s_;
  s.ggDischarged = toSingle(Ext(s.ggDischarged) + s.ggAccum);
  s.ggAccum = 0;
}

// The rates are per day; a block books 1/144 of a day.
void BuiltInGauge::bookSelfDischarge(Ext days) {
  State& s = *s_;
  const float temperature = toSingle(s.temperature);
  const float singleDays = toSingle(days);
  s.ggSelfDischarge =
      toSingle(((Ext(engine::ggSdRate(s, temperature, singleDays)) * s.fullCharge) / 144) +
               s.ggSelfDischarge);
  s.learnBuffer =
      toSingle(((Ext(engine::ggLearnRate(s, temperature, singleDays)) * s.fullCharge) / 144) +
               s.learnBuffer);
}

// A real gauge resets to full at the end of a charge: its estimate never
// exceeds the full charge. (The built-in generators never charge.)
void BuiltInGauge::resetAboveFull() {
  State& s = *s_;
  if (schedule_ && engine::gaugeEstimate(s) > s.fullCharge) s.ggDischarged = -s.ggSelfDischarge;
}

// With r the ratio of the charge not counted to the learn buffer, 1 − 1/r.
float BuiltInGauge::learnOffset() {
  State& s = *s_;
  s.learnedOfs = toSingle((Ext(s.fullCharge) - s.ggDischarged) / s.learnBuffer);
  s.learnedOfs = toSingle((Ext(s.learnedOfs) - 1) / s.learnedOfs);
  return s.learnedOfs;
}

}  // namespace model::run
