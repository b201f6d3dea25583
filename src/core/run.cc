#include "core/run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/engine.h"
#include "core/numeric.h"
#include "core/numtext.h"
#include "core/run_caches.h"

namespace run {

namespace {

using engine::State;
using numeric::Ext;
using numeric::toSingle;

// The model's value of an edit box's text, read with the locale's decimal
// separator. A text that is not a number raises the conversion error here.
long double valueOf(RunHost& host, settings::Key key) {
  return settings::convert(key, numtext::textToNumber(host.text(key), host.decimalSeparator()));
}

// Reads the settings in the control window's order. Each is converted and
// stored before the next is read, so a bad text leaves the earlier ones
// stored and the later ones as they were.
void readSettings(State& s, RunHost& host) {
  using settings::Key;
  s.loadFreq = valueOf(host, Key::inpsLoadPeriod);
  s.loadMag = valueOf(host, Key::inpsLoadMag);
  s.loadDCbias = valueOf(host, Key::inpsLoadDCbias);
  s.tempFreq = valueOf(host, Key::inpsTempFreq);
  s.tempMag = valueOf(host, Key::inpsTempMag);
  s.tempDC = valueOf(host, Key::inpsTempDC);
  s.schmitt = host.checked(Key::inpsSchmitt);
  s.schmittTh = valueOf(host, Key::inpsSchmittTh);
  s.trickleCurrent = valueOf(host, Key::inpsTrickleCurr);
  // The conversion has rounded to single already.
  s.ggOfs = static_cast<float>(valueOf(host, Key::inpsOfs));
  s.graphDays = valueOf(host, Key::inpsDays);
  s.rSense = valueOf(host, Key::inpsRsense);
  s.randomTempFreq = host.checked(Key::chkRandomFreq);
  const std::string bitsText = host.text(Key::adcBits);
  s.adcBits = adcBitsFrom(numtext::textToNumber(bitsText, host.decimalSeparator()), bitsText);
  s.adcOffset = valueOf(host, Key::adcOffset);    // converter steps
  s.adcGainPct = valueOf(host, Key::adcGainPct);  // percent
}

// A full cell and an empty gauge. temperature, current, ggStepCharge and
// learnedOfs keep their values: the run writes each before it reads it.
void resetForRun(engine::Model& model) {
  State& s = model.state;
  s.dt = 1;
  s.simTime = 0;
  s.fullCharge = 3600;
  s.selfDischarge = 0;
  s.dischargedCharge = 0;
  s.trickleCharge = 0;
  s.learnBuffer = 0;
  model.stopRequested = false;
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

bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// One run on a model: blocks of groups of steps of sub-samples.
// The step reads top-down as the model; each place where a fast path may
// stand in for the plain evaluation asks the caches first.
class Run {
 public:
  Run(engine::Model& model, RunHost& host, stimulus::Stimulus& stimulus, const RunOptions& options)
      : model_(model),
        host_(host),
        stimulus_(stimulus),
        caches_(model.state, options.evaluation),
        schedule_(stimulus.followsSchedule()),
        chargeEfficiency_(options.chargeEfficiency),
        gauges_(options.gauges) {}

  RunEnd simulate();

 private:
  void startBlock();
  bool simulateStep();
  Ext stepLoadCharge();
  Ext correctedStepCharge(Ext q);
  [[noreturn]] void throwOutsideModel(long double efficiency, long double charge);
  void gaugeSubSamples();
  bool steadyCurrent(long double& current);
  void gaugeHeldLoads(const stimulus::SubSampleLoads& loads);
  void gaugeSubSample(const std::int32_t* knownCode = nullptr);
  long double measuredCurrent(int i);
  std::int32_t converterCode(long double current);
  void countCharge(const std::int32_t* knownCode);
  void countMeanFromTable(std::int32_t mean);
  bool recallCorrection(float temperature, bool anyTemperature);
  void keepCorrection();
  void correctForEfficiency();
  void accumulateRepeated(int n);
  void chargeCell(Ext q);
  bool emptyEndsRun();
  bool pumpWithinBlock();
  void accountBlock();
  void learnOffset();
  void settleTemperature() { caches_.settleTemperature(stimulus_); }
  void tellGauges(int first, int last);

  engine::Model& model_;
  RunHost& host_;
  stimulus::Stimulus& stimulus_;
  RunCaches caches_;
  LiveChecks checks_;
  // A schedule may charge the cell, end, and wait for the cell.
  bool schedule_;
  long double chargeEfficiency_;
  // The gauges beside the built-in one.
  std::vector<Gauge*> gauges_;
  bool fullReached_ = false;  // the last step's charge reached the full cell
  // The converter, taken up at the start of every block (a nested run in
  // the pump may change its settings).
  Converter converter_;
  // The first code at full scale in the block under way, for the host.
  bool fullScaleSeen_ = false;
  long double fullScaleTime_ = 0;
  std::int64_t piecesAtPump_ = 0;  // the stimulus's pieces read at the last pump
};

// Everything a run works on lives in the model (its state and Stop), never
// in locals that span a pump: a second run started from inside
// processMessages() resets and drives the same model, and when it returns
// this run finishes its block on whatever that run left and then ends by the
// same rules. The caches are forgotten at every block's start, after the
// pump.
RunEnd Run::simulate() {
  readSettings(model_.state, host_);
  resetForRun(model_);
  for (Gauge* gauge : gauges_) gauge->runStarted(model_.state);
  host_.runStarted();
  host_.graphInit();

  // A schedule that has run out ends the run like an empty cell: the block
  // under way is booked, and nothing more is simulated. The offset is
  // learned only from an empty cell.
  bool scheduleEnded = false;
  bool empty = false;
  for (;;) {
    host_.processMessages();
    startBlock();
    // A Stop taken in a pump within the block ends the block there.
    bool stoppedWithinBlock = false;
    try {
      for (int group = 0; group < kGroupsPerBlock && !scheduleEnded && !stoppedWithinBlock;
           ++group) {
        // An empty cell cuts the group short, so once it is empty every
        // remaining group of the block does one step and one graph point.
        for (int step = 0; step < kStepsPerGroup; ++step) {
          if (schedule_ && stimulus_.endedAt(model_.state.simTime)) {
            scheduleEnded = true;
            break;
          }
          if (!simulateStep()) return RunEnd::InternalError;
          if (emptyEndsRun()) break;
          if (schedule_ && pumpWithinBlock()) {
            stoppedWithinBlock = true;
            break;
          }
        }
        settleTemperature();
        host_.graphPoint();
      }
    } catch (...) {
      // An error leaves the temperature of the step it ended, as it would
      // have been evaluated in full.
      settleTemperature();
      throw;
    }
    const BlockEnd blockEnd{model_.state.ggAccum, checks_.adc, fullScaleSeen_, fullScaleTime_};
    accountBlock();
    for (Gauge* gauge : gauges_) gauge->blockEnded(model_.state, blockEnd);
    host_.blockEnded(blockEnd);
    host_.showStatus();
    empty = emptyEndsRun();
    if (empty || scheduleEnded || model_.stopRequested) break;
  }
  // A Stop wins over an empty cell: nothing is learned.
  if (model_.stopRequested) return RunEnd::Stopped;
  if (!empty) return RunEnd::ScheduleEnded;
  learnOffset();
  return RunEnd::Empty;
}

// A dense log (many rows to the simulated second) costs work that the block's
// 600 s do not show: after every step that has read this many segments
// since the last pump, the messages are pumped within the block, so that
// Stop and the windows answer whatever the input. An ordinary log (a row a
// second or fewer) never comes here. Whatever ran in the pump is taken up
// as at a block's start; returns whether Stop was pressed.
bool Run::pumpWithinBlock() {
  constexpr std::int64_t kSegmentsPerPump = 100000;
  if (stimulus_.piecesRead() - piecesAtPump_ < kSegmentsPerPump) return false;
  settleTemperature();
  host_.processMessages();
  const bool clipped = fullScaleSeen_;
  const long double clipTime = fullScaleTime_;
  startBlock();
  fullScaleSeen_ = clipped;
  fullScaleTime_ = clipTime;
  return model_.stopRequested;
}

// Whether the true cell is empty and that ends the run. A schedule is told
// the cell's state after every step, since its steps may wait for it.
bool Run::emptyEndsRun() {
  const bool empty = engine::storedCharge(model_.state) <= 0;
  if (!schedule_) return empty;
  return stimulus_.cellState(model_.state.simTime, empty, fullReached_);
}

// Whatever ran in the pump (a nested run above all) may have changed the
// check boxes and the fixed settings the measurements depend on.
void Run::startBlock() {
  checks_ = {host_.adcChecked(), host_.efficiencyChecked()};
  converter_ = Converter::ofState(model_.state);
  fullScaleSeen_ = false;
  piecesAtPump_ = stimulus_.piecesRead();
  // The converter's fast paths are built for the 10-bit converter alone.
  caches_.startBlock(stimulus_, checks_.adc && converter_.nominal);
}

// One step of dt. Returns false when the load's step charge is negative:
// the run then ends with "internal error", before anything of the step is
// booked.
bool Run::simulateStep() {
  State& s = model_.state;
  const stimulus::TemperatureDraw draw = stimulus_.drawTemperature();
  if (caches_.temperatureDeferred)
    caches_.pendingTemperature = {true, s.simTime, draw};
  else
    s.temperature = stimulus_.temperature(s.simTime, draw);
  // The step charge stands in for the step's mean current in the
  // efficiency law, since dt is one second.
  Ext q = stepLoadCharge();
  if (q < 0 && !schedule_) {
    settleTemperature();
    host_.showMessage("internal error");
    return false;
  }
  gaugeSubSamples();
  if (q < 0) {
    chargeCell(q);
  } else {
    q = correctedStepCharge(q);
    s.dischargedCharge = (Ext(s.dischargedCharge) + q).value();
    fullReached_ = false;
  }
  s.simTime = (Ext(s.simTime) + s.dt).value();
  return true;
}

// A schedule's charging step: the true cell stores the charge times the
// charge efficiency (the discharge efficiency law has no meaning here), and
// never more than makes it full; the excess is lost. The charge counts
// against the discharged charge, which a charge can take below zero.
void Run::chargeCell(Ext q) {
  State& s = model_.state;
  Ext stored = -q * chargeEfficiency_;
  const Ext room = Ext(s.fullCharge) - engine::storedCharge(s);
  fullReached_ = !(stored < room);
  if (fullReached_) stored = room < 0 ? Ext(0) : room;
  s.dischargedCharge = (Ext(s.dischargedCharge) - stored).value();
}

// The step's load charge.
Ext Run::stepLoadCharge() {
  SteadyBlock& steady = caches_.steady;
  if (steady.haveCharge) return steady.charge;
  const State& s = model_.state;
  const long double charge = stimulus_.stepCharge(s.simTime, s.dt);
  steady.charge = charge;
  steady.haveCharge = steady.enabled;
  return charge;
}

// The step charge divided by the true cell's efficiency for the step's
// temperature, taking the charge as the current since dt is one second.
// Above the reference temperature, or at a small charge, the temperature
// factor is 1 and the result depends on the charge alone.
Ext Run::correctedStepCharge(Ext q) {
  const State& s = model_.state;
  StepMemo& memo = caches_.step;
  // A deferred temperature is known to lie above the reference temperature.
  const bool anyTemperature =
      caches_.temperatureDeferred || engine::effTempIsOne(s, s.temperature, q.value());
  if (caches_.fast && anyTemperature && memo.valid && numeric::sameValue(q.value(), memo.charge))
    return memo.corrected;
  settleTemperature();
  const long double efficiency = engine::effTotal(s, s.temperature, q.value());
  // The memo above only ever holds a charge whose efficiency was positive.
  if (!(efficiency > 0)) throwOutsideModel(efficiency, q.value());
  const Ext corrected = q / efficiency;
  memo = {anyTemperature, q.value(), corrected.value()};
  return corrected;
}

// A discharge step whose efficiency is at or below zero: beyond the law's
// range, where dividing by it would turn the step into a charge (or divide
// by zero). Out of line, so that the step stays as it was.
[[gnu::noinline, noreturn]] void Run::throwOutsideModel(long double efficiency,
                                                        long double charge) {
  const std::string_view sep = host_.decimalSeparator();
  throw ModelRangeError(efficiency, "the discharge efficiency is " +
                                        numtext::numberText(efficiency, sep) + " at " +
                                        numtext::numberText(charge, sep) + " CA and " +
                                        numtext::numberText(model_.state.temperature, sep) +
                                        " °C: the cell model does not hold there");
}

// The sub-sample's time: the end of tenth i of the step. simTime is still
// the start of the step.
Ext subSampleTime(const State& s, int i) {
  return Ext(s.simTime) + (Ext(i) * s.dt) / 10;
}

// The current the gauge measures at the sub-sample's time.
long double Run::measuredCurrent(int i) {
  const State& s = model_.state;
  return (Ext(stimulus_.loadCurrent(subSampleTime(s, i).value())) + engine::trickleFor(s, s.dt))
      .value();
}

// The gauge's ten sub-samples of a step.
void Run::gaugeSubSamples() {
  State& s = model_.state;
  long double current = 0;
  if (steadyCurrent(current)) {
    // The same current and temperature all through the step: a measurement
    // that leaves the converter's previous code as it found it leaves every
    // input of the next one unchanged, and the rest of the step only counts
    // its charge again.
    s.current = current;
    for (int i = 1; i <= kSubSamples; ++i) {
      const std::int32_t previousCode = s.adcPrev;
      gaugeSubSample();
      if (!checks_.adc || s.adcPrev == previousCode) {
        accumulateRepeated(kSubSamples - i);
        // The other gauges see the rest of the step's sub-samples.
        if (!gauges_.empty()) tellGauges(i, kSubSamples);
        break;
      }
      if (!gauges_.empty()) tellGauges(i, i);
    }
    return;
  }
  if (caches_.fast) {
    if (const stimulus::SubSampleLoads* loads = stimulus_.subSampleLoads(s.simTime, s.dt)) {
      gaugeHeldLoads(*loads);
      return;
    }
  }
  ConverterBlock& converter = caches_.converter;
  ConverterStep step;
  // The end phase gives the converter's code without the current, which
  // the other gauges need.
  const bool fromEndPhase =
      converter.enabled && gauges_.empty() && converter.prepareStep(s, stimulus_, step);
  for (int i = 1; i <= kSubSamples; ++i) {
    std::int32_t code = 0;
    if (fromEndPhase && i < kSubSamples && converter.codeFromEndPhase(step, i, code)) {
      try {
        gaugeSubSample(&code);
      } catch (const numeric::FloatingPointError&) {
        // The error leaves this sub-sample's current behind, as the full
        // evaluation would have; forming it cannot fail in this block.
        s.current = measuredCurrent(i);
        throw;
      }
    } else {
      s.current = measuredCurrent(i);
      gaugeSubSample();
      if (!gauges_.empty()) tellGauges(i, i);
    }
  }
}

// The sub-samples of a step whose load currents the stimulus holds (a
// schedule's segments, of which a step spans one or a few). A stretch of
// sub-samples at the same load current measures the same current, formed
// once here by the same addition as measuredCurrent; within the stretch the
// steady step's rule applies: a measurement that leaves the converter's
// previous code as it found it leaves every input of the next one
// unchanged, so the rest of the stretch only counts its charge again. Each
// stretch forms its current where the plain evaluation forms its first
// sub-sample's, after the earlier stretches are counted, so an error comes
// at the same sub-sample with the same state left behind (s.current then
// still holds the previous sub-sample's current, as there).
void Run::gaugeHeldLoads(const stimulus::SubSampleLoads& loads) {
  static_assert(stimulus::kSubSamplesPerStep == kSubSamples);
  State& s = model_.state;
  // The trickle for dt is the same product at every sub-sample; the first
  // sub-sample's forming raises any error it can, before anything is
  // counted.
  const long double trickle = engine::trickleFor(s, s.dt);
  for (int first = 0; first < kSubSamples;) {
    const long double load = loads[static_cast<std::size_t>(first)];
    int end = first + 1;
    while (end < kSubSamples && numeric::sameValue(loads[static_cast<std::size_t>(end)], load))
      ++end;
    s.current = (Ext(load) + trickle).value();
    for (int i = first; i < end; ++i) {
      const std::int32_t previousCode = s.adcPrev;
      gaugeSubSample();
      if (!checks_.adc || s.adcPrev == previousCode) {
        // Only a fast evaluation comes here: the settled additions may be
        // taken in one.
        accumulateRepeatedly(s.ggAccum, s.ggStepCharge, end - 1 - i);
        if (!gauges_.empty()) tellGauges(i + 1, end);
        break;
      }
      if (!gauges_.empty()) tellGauges(i + 1, i + 1);
    }
    first = end;
  }
}

// Tells the other gauges sub-samples first … last (from 1) of the step, all
// at the current in s.current. Forming the times raises nothing: the built-in
// gauge's sub-sample times were formed the same way (or promised finite).
void Run::tellGauges(int first, int last) {
  const State& s = model_.state;
  // The temperature of the step, where its evaluation was deferred: settling
  // it early gives the same bits, and it cannot raise within the block.
  settleTemperature();
  for (int i = first; i <= last; ++i) {
    const GaugeSample sample{
        subSampleTime(s, i).value(), s.simTime, s.dt, i, s.current, s.temperature, checks_.adc,
        checks_.efficiency};
    for (Gauge* gauge : gauges_) gauge->subSample(sample);
  }
}

// Where the stimulus promises a steady load, the measured current does not
// depend on the time, so one evaluation serves all ten sub-samples of a step
// and, where the promise covers the block, every step of it. Returns false
// where the step must be evaluated in full.
bool Run::steadyCurrent(long double& current) {
  SteadyBlock& steady = caches_.steady;
  if (steady.haveCurrent) {
    current = steady.current;
    return true;
  }
  if (!caches_.fast) return false;
  if (!stimulus_.loadSteadyUpTo(subSampleTime(model_.state, kSubSamples).value())) return false;
  current = measuredCurrent(kSubSamples);
  steady.current = current;
  steady.haveCurrent = steady.enabled;
  return true;
}

// One measurement of the gauge at the current in s.current, counted into
// the block's accumulator. knownCode: the converter's code for s.current,
// where it has been decided already.
void Run::gaugeSubSample(const std::int32_t* knownCode) {
  State& s = model_.state;
  countCharge(knownCode);
  if (checks_.efficiency) correctForEfficiency();
  s.ggAccum = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
}

// The converter's code for the current: clipped at full scale, no lower
// limit. The gain and offset errors act on the analogue value, before it is
// cut to a whole step.
std::int32_t Run::converterCode(long double current) {
  const State& s = model_.state;
  GaugeMemo& memo = caches_.gauge;
  if (caches_.fast && memo.codeValid && numeric::sameValue(current, memo.codeCurrent))
    return memo.code;
  const std::int32_t code = converter_.code(current, s.rSense);
  memo.codeValid = true;
  memo.codeCurrent = current;
  memo.code = code;
  return code;
}

// Counts the sub-sample's charge into ggStepCharge: through the converter,
// each code averaged with the previous one (int32 division rounds toward 0),
// or from the current itself.
void Run::countCharge(const std::int32_t* knownCode) {
  State& s = model_.state;
  GaugeMemo& memo = caches_.gauge;
  const bool adc = checks_.adc;
  const bool fast = caches_.fast && memo.chargeValid && memo.chargeAdc == adc;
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
    } else if (schedule_ && caches_.fast) {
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
void Run::correctForEfficiency() {
  State& s = model_.state;
  GaugeMemo& memo = caches_.gauge;
  // The efficiency law describes discharge; a charge is counted as measured.
  if (schedule_ && s.ggStepCharge < 0) return;
  if (caches_.temperatureDeferred && memo.correctionValid && memo.anyTemperature &&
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
  if (caches_.fast && memo.correctionValid &&
      numeric::sameValue(s.ggStepCharge, memo.correctionCharge) &&
      anyTemperature == memo.anyTemperature &&
      (anyTemperature || sameBits(temperature, memo.correctionTemperature))) {
    s.ggStepCharge = memo.corrected;
    return;
  }
  const bool tables = schedule_ && caches_.fast;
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
[[gnu::noinline]] void Run::countMeanFromTable(std::int32_t mean) {
  State& s = model_.state;
  GaugeMemo& memo = caches_.gauge;
  GaugeTables::MeanCharge& known = caches_.tables.chargeFor(mean);
  if (known.valid && known.mean == mean) {
    s.ggStepCharge = known.charge;
  } else {
    // As countCharge forms it.
    s.ggStepCharge = (Ext(mean) / (Ext(s.rSense) * converter_.fullScale)).value();
    s.ggStepCharge = ((Ext(s.dt) / 10) * s.ggStepCharge).value();
    known = {true, mean, s.ggStepCharge};
  }
  memo.chargeMean = mean;
}

// A schedule's run: the correction of the charge in ggStepCharge at this
// temperature from the table, where it has been formed in this block; it
// then becomes the last one remembered. False where it must be formed.
[[gnu::noinline]] bool Run::recallCorrection(float temperature, bool anyTemperature) {
  State& s = model_.state;
  const GaugeTables::Correction& known = caches_.tables.correctionFor(s.ggStepCharge);
  if (!known.valid || !numeric::sameValue(s.ggStepCharge, known.charge) ||
      anyTemperature != known.anyTemperature ||
      !(anyTemperature || sameBits(temperature, known.temperature)))
    return false;
  GaugeMemo& memo = caches_.gauge;
  memo.correctionValid = true;
  memo.correctionCharge = known.charge;
  memo.anyTemperature = anyTemperature;
  memo.correctionTemperature = temperature;
  memo.corrected = known.corrected;
  s.ggStepCharge = known.corrected;
  return true;
}

// Keeps the correction just formed (the last one remembered) in the table.
[[gnu::noinline]] void Run::keepCorrection() {
  const GaugeMemo& memo = caches_.gauge;
  caches_.tables.correctionFor(memo.correctionCharge) = {
      true, memo.correctionCharge, memo.anyTemperature, memo.correctionTemperature,
      memo.corrected};
}

// Counts the same step charge n more times. Once an addition leaves the
// accumulator unchanged to the bit, every further one does too.
void Run::accumulateRepeated(int n) {
  State& s = model_.state;
  for (int k = 0; k < n; ++k) {
    const float next = toSingle(Ext(s.ggStepCharge) + s.ggAccum);
    if (caches_.fast && sameBits(next, s.ggAccum)) return;
    s.ggAccum = next;
  }
}

// The block's bookings, always for the nominal 600 s (1/144 day), also when
// the cell emptied part way through it. The rates are per day.
void Run::accountBlock() {
  State& s = model_.state;
  settleTemperature();
  s.ggDischarged = toSingle(Ext(s.ggDischarged) + s.ggAccum);
  s.ggAccum = 0;
  const Ext days = Ext(s.simTime) / 86400;
  s.selfDischarge = (((Ext(engine::sdRate(s, s.temperature, days.value())) * s.fullCharge) / 144) +
                     s.selfDischarge)
                        .value();
  const float temperature = toSingle(s.temperature);
  const float singleDays = toSingle(days);
  s.ggSelfDischarge =
      toSingle(((Ext(engine::ggSdRate(s, temperature, singleDays)) * s.fullCharge) / 144) +
               s.ggSelfDischarge);
  s.learnBuffer =
      toSingle(((Ext(engine::ggLearnRate(s, temperature, singleDays)) * s.fullCharge) / 144) +
               s.learnBuffer);
  s.trickleCharge =
      (Ext(engine::trickleFor(s, (Ext(s.dt) * 600).value())) + s.trickleCharge).value();
  // A real gauge resets to full at the end of a charge: its estimate never
  // exceeds the full charge. (The built-in generators never charge.)
  if (schedule_ && engine::gaugeEstimate(s) > s.fullCharge) s.ggDischarged = -s.ggSelfDischarge;
}

// The offset with which the gauge's self-discharge estimate would have
// covered exactly the charge it failed to count: with r the ratio of that
// charge to the learn buffer, 1 − 1/r.
void Run::learnOffset() {
  State& s = model_.state;
  s.learnedOfs = toSingle((Ext(s.fullCharge) - s.ggDischarged) / s.learnBuffer);
  s.learnedOfs = toSingle((Ext(s.learnedOfs) - 1) / s.learnedOfs);
  host_.setOfsText(numtext::numberText(s.learnedOfs, host_.decimalSeparator()));
  s.ggOfs = s.learnedOfs;
}

RunEnd simulate(engine::Model& model, RunHost& host, const RunOptions& options) {
  if (options.stimulus != nullptr) return Run(model, host, *options.stimulus, options).simulate();
  stimulus::BuiltInGenerators generators(model.state, options.evaluation);
  return Run(model, host, generators, options).simulate();
}

}  // namespace

std::string_view runEndText(RunEnd end) {
  switch (end) {
    case RunEnd::Empty:
      return "the run ended: the cell is empty";
    case RunEnd::Stopped:
      return "the run ended: Stop was pressed";
    case RunEnd::ScheduleEnded:
      return "the run ended: the profile or protocol has ended";
    case RunEnd::InternalError:
      return "the run ended: internal error";
    case RunEnd::Error:
      return "the run ended: an error";
  }
  return "";
}

std::int32_t adcBitsFrom(long double value, std::string_view text) {
  if (!(value >= kMinAdcBits && value <= kMaxAdcBits) || value != std::trunc(value))
    throw SettingError("adcBits takes a whole number of bits from " +
                       std::to_string(kMinAdcBits) + " to " + std::to_string(kMaxAdcBits) +
                       ", not '" + std::string(text) + "'");
  return static_cast<std::int32_t>(value);
}

RunEnd btnSimulClick(engine::Model& model, RunHost& host, const RunOptions& options) {
  RunEnd end = RunEnd::Error;
  try {
    end = simulate(model, host, options);
  } catch (const std::exception& e) {
    host.runEnded(RunEnd::Error, e.what());
    throw;
  }
  host.runEnded(end, end == RunEnd::InternalError ? "internal error" : "");
  return end;
}

}  // namespace run
