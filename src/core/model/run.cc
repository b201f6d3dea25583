#include "core/model/run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/model/builtin_gauge.h"
#include "core/model/engine.h"
#include "core/model/run_caches.h"
#include "core/model/schedule.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace model::run {

namespace {

using engine::State;
using numeric::Ext;
using numeric::toSingle;

// The stretches held for the gauges beside the built-in one at most: a
// group of steps of ten sub-samples each at different currents.
constexpr std::size_t kHeldStretches = kStepsPerGroup * kSubSamples;

// The model's value of an edit box's text, read with the locale's decimal
// separator. A text that is not a number raises the conversion error here.
long double valueOf(RunHost& host, settings::Key key) {
  return settings::convert(key,
                           text::numtext::textToNumber(host.text(key), host.decimalSeparator()));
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
  s.adcBits = adcBitsFrom(text::numtext::textToNumber(bitsText, host.decimalSeparator()), bitsText);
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
        gauge_(model.state, caches_, stimulus, schedule_),
        chargeEfficiency_(options.chargeEfficiency),
        gauges_(options.gauges),
        gaugesReadSensorOnly_(std::all_of(gauges_.begin(), gauges_.end(),
                                          [](const Gauge* g) { return g->readsSensorOnly(); })),
        stepObserver_(options.stepObserver) {
    // A schedule's stimulus may be asked for Stop, and the host may pump,
    // within a step: its gauges are told at once.
    held_.enabled = !gauges_.empty() && !schedule_;
    if (held_.enabled) {
      held_.stretches.resize(kHeldStretches);
      held_.queryOf.resize(kHeldStretches);
      held_.queries.resize(kHeldStretches);
      held_.readings.resize(kHeldStretches);
    }
  }

  RunEnd simulate();

 private:
  void startBlock(bool withinBlock = false);
  bool simulateStep();
  Ext stepLoadCharge();
  Ext correctedStepCharge(Ext q);
  [[noreturn]] void throwOutsideModel(long double efficiency, long double charge);
  void gaugeSubSamples();
  bool steadyCurrent(long double& current);
  void gaugeHeldLoads(const stimulus::SubSampleLoads& loads);
  long double measuredCurrent(int i);
  void chargeCell(Ext q);
  bool emptyEndsRun();
  bool pumpWithinBlock();
  void accountBlock();
  void learnOffset();
  void settleTemperature() { caches_.settleTemperature(stimulus_); }
  void tellGauges(int first, int last);
  void tellHeldStretches();

  engine::Model& model_;
  RunHost& host_;
  stimulus::Stimulus& stimulus_;
  RunCaches caches_;
  // A schedule may charge the cell, end, and wait for the cell.
  bool schedule_;
  // The gauge whose figures the listing shows.
  BuiltInGauge gauge_;
  long double chargeEfficiency_;
  // The gauges beside the built-in one.
  std::vector<Gauge*> gauges_;
  // Every gauge beside the built-in one reads only the temperature sensor.
  bool gaugesReadSensorOnly_;
  // The stretches for those gauges are held and told a group of steps at a
  // time (see tellGauges), with the sensor's readings still to be formed
  // where the step's temperature is deferred: one query a step. The
  // buffers have their full size from the start and are written in place,
  // field by field: constructing an entry would clear it first.
  struct HeldStretches {
    bool enabled = false;
    std::vector<GaugeSamples> stretches;
    std::vector<std::size_t> queryOf;  // for each stretch: its query, or kNoQuery
    std::vector<stimulus::TemperatureQuery> queries;
    std::vector<float> readings;
    std::size_t count = 0;  // stretches held
    std::size_t queryCount = 0;
  } held_;
  static constexpr std::size_t kNoQuery = ~std::size_t{0};
  StepObserver* stepObserver_;
  bool fullReached_ = false;       // the last step's charge reached the full cell
  std::int64_t piecesAtPump_ = 0;  // the stimulus's pieces read at the last pump
  PendingTemperature pendingBeforeStep_;
};

// Everything a run works on lives in the model (its state and Stop), never
// in locals that span a pump: a second run started from inside
// processMessages() resets and drives the same model, and when it returns
// this run finishes its block on whatever that run left and then ends by the
// same rules. The caches are forgotten at every block's start, after the
// pump.
RunEnd Run::simulate() {
  // Within a step of a dense log the host is asked for Stop between
  // messages; the poll refers to this run and is taken off when it ends.
  struct PollGuard {
    stimulus::Stimulus& stimulus;
    ~PollGuard() { stimulus.setInterruptPoll({}); }
  } pollGuard{stimulus_};
  if (schedule_) stimulus_.setInterruptPoll([this] { return host_.stopWithinStep(); });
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
          if (!simulateStep()) {
            tellHeldStretches();
            return RunEnd::InternalError;
          }
          if (stepObserver_) stepObserver_->stepEnded(model_.state);
          if (emptyEndsRun()) break;
          if (schedule_ && pumpWithinBlock()) {
            stoppedWithinBlock = true;
            break;
          }
        }
        tellHeldStretches();
        settleTemperature();
        host_.graphPoint();
      }
    } catch (const schedule::StepInterrupted&) {
      // The host wanted Stop within a step of a dense log: that step is not
      // taken, and the block ends there as at a Stop taken in a pump.
      caches_.pendingTemperature = pendingBeforeStep_;
      model_.stopRequested = true;
      settleTemperature();
      host_.graphPoint();
    } catch (...) {
      // The gauges beside the built-in one have seen every sub-sample before
      // the error. An error leaves the temperature of the step it ended, as
      // it would have been evaluated in full.
      tellHeldStretches();
      settleTemperature();
      throw;
    }
    const BlockEnd blockEnd = gauge_.blockEnd();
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
  startBlock(/*withinBlock=*/true);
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
// check boxes and the fixed settings the measurements depend on. Within a
// block, the block's first full-scale code still counts.
void Run::startBlock(bool withinBlock) {
  gauge_.startBlock({host_.adcChecked(), host_.efficiencyChecked()}, withinBlock);
  piecesAtPump_ = stimulus_.piecesRead();
  // The converter's fast paths are built for the 10-bit converter alone.
  caches_.startBlock(stimulus_, gauge_.checks().adc && gauge_.nominalConverter());
}

// One step of dt. Returns false when the load's step charge is negative:
// the run then ends with "internal error", before anything of the step is
// booked.
bool Run::simulateStep() {
  State& s = model_.state;
  const stimulus::TemperatureDraw draw = stimulus_.drawTemperature();
  if (caches_.temperatureDeferred) {
    // A schedule's step may be given up (a Stop within a dense log's
    // second); the temperature pending before it then stands.
    if (schedule_) pendingBeforeStep_ = caches_.pendingTemperature;
    // Field by field: a whole struct built on the stack and copied would
    // read the extended time back in pieces the processor cannot forward
    // from the store, a stall in every step.
    PendingTemperature& pending = caches_.pendingTemperature;
    pending.pending = true;
    pending.time = s.simTime;
    pending.draw = draw;
  } else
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
                                        text::numtext::numberText(efficiency, sep) + " at " +
                                        text::numtext::numberText(charge, sep) + " CA and " +
                                        text::numtext::numberText(model_.state.temperature, sep) +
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
    // The same current and temperature all through the step.
    s.current = current;
    gauge_.measureAtOneCurrent(kSubSamples, BuiltInGauge::Repeat::OneByOne);
    if (!gauges_.empty()) tellGauges(1, kSubSamples);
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
        gauge_.measure(&code);
      } catch (const numeric::FloatingPointError&) {
        // The error leaves this sub-sample's current behind, as the full
        // evaluation would have; forming it cannot fail in this block.
        s.current = measuredCurrent(i);
        throw;
      }
    } else {
      s.current = measuredCurrent(i);
      gauge_.measure();
      if (!gauges_.empty()) tellGauges(i, i);
    }
  }
}

// The sub-samples of a step whose load currents the stimulus holds (a
// schedule's segments, of which a step spans one or a few). A stretch of
// sub-samples at the same load current measures the same current, formed
// once here by the same addition as measuredCurrent and measured as a
// steady step's sub-samples are. Each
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
    gauge_.measureAtOneCurrent(end - first, BuiltInGauge::Repeat::InOne);
    if (!gauges_.empty()) tellGauges(first + 1, end);
    first = end;
  }
}

// Tells the other gauges sub-samples first … last (from 1) of the step, all
// at the current in s.current, as one stretch. Forming the times raises
// nothing: the built-in gauge's sub-sample times were formed the same way
// (or promised finite).
//
// Outside a schedule the stretches are held until the end of the group of
// steps (or an error), and a deferred temperature's sensor readings are
// formed then, for all the group's steps together: a reading waits on a
// sine, and many sines are formed side by side in the time of a few one
// after another. The gauges see the same stretches in the same order; no
// one looks at them in between, and nothing is pumped within a group there.
void Run::tellGauges(int first, int last) {
  const State& s = model_.state;
  long double temperature = 0;
  float reading = 0;
  const PendingTemperature& pending = caches_.pendingTemperature;
  const bool deferred = pending.pending && gaugesReadSensorOnly_;
  if (!deferred) {
    // The temperature of the step, where its evaluation was deferred:
    // settling it early gives the same bits, and it cannot raise within the
    // block.
    settleTemperature();
    temperature = s.temperature;
    reading = static_cast<float>(temperature);
  } else if (!held_.enabled) {
    // The sensor's reading alone, without forming the deferred temperature
    // in full; it stays deferred as in a run without these gauges.
    reading = stimulus_.temperatureReading(pending.time, pending.draw);
    temperature = reading;
  }
  if (!held_.enabled) {
    const GaugeSamples samples{s.simTime,
                               s.dt,
                               first,
                               last,
                               s.current,
                               temperature,
                               gauge_.checks().adc,
                               gauge_.checks().efficiency,
                               reading};
    for (Gauge* gauge : gauges_) gauge->subSamples(samples);
    return;
  }
  if (held_.count == kHeldStretches) tellHeldStretches();
  std::size_t query = kNoQuery;
  if (deferred) {
    // A step's sub-samples share its reading: one query a step.
    query = held_.queryCount;
    if (query == 0 || !numeric::sameValue(held_.queries[query - 1].time, pending.time)) {
      stimulus::TemperatureQuery& asked = held_.queries[held_.queryCount++];
      numeric::copyValue(asked.time, pending.time);
      asked.draw = pending.draw;
    } else {
      --query;
    }
  }
  held_.queryOf[held_.count] = query;
  // Field by field and by their bytes: the values are only handed on.
  GaugeSamples& samples = held_.stretches[held_.count++];
  numeric::copyValue(samples.stepStart, s.simTime);
  numeric::copyValue(samples.dt, s.dt);
  samples.first = first;
  samples.last = last;
  numeric::copyValue(samples.current, s.current);
  numeric::copyValue(samples.temperature, temperature);
  samples.adc = gauge_.checks().adc;
  samples.efficiency = gauge_.checks().efficiency;
  samples.sensorTemperature = reading;
}

// The held stretches, their readings formed, told to every gauge.
void Run::tellHeldStretches() {
  if (held_.count == 0) return;
  if (held_.queryCount > 0) {
    stimulus_.temperatureReadings(held_.queries.data(), held_.queryCount, held_.readings.data());
    for (std::size_t k = 0; k < held_.count; ++k)
      if (const std::size_t query = held_.queryOf[k]; query != kNoQuery) {
        GaugeSamples& samples = held_.stretches[k];
        samples.sensorTemperature = held_.readings[query];
        numeric::widenValue(samples.temperature, samples.sensorTemperature);
      }
  }
  for (Gauge* gauge : gauges_) gauge->subSampleStretches(held_.stretches.data(), held_.count);
  held_.count = 0;
  held_.queryCount = 0;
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

// The block's bookings, always for the nominal 600 s (1/144 day), also when
// the cell emptied part way through it. The rates are per day.
void Run::accountBlock() {
  State& s = model_.state;
  settleTemperature();
  gauge_.bookCount();
  const Ext days = Ext(s.simTime) / 86400;
  s.selfDischarge = (((Ext(engine::sdRate(s, s.temperature, days.value())) * s.fullCharge) / 144) +
                     s.selfDischarge)
                        .value();
  gauge_.bookSelfDischarge(days);
  s.trickleCharge =
      (Ext(engine::trickleFor(s, (Ext(s.dt) * 600).value())) + s.trickleCharge).value();
  gauge_.resetAboveFull();
}

// The gauge's learned offset is proposed in the inpsOfs box and becomes the
// gauge's own for the next run.
void Run::learnOffset() {
  const float learned = gauge_.learnOffset();
  host_.setOfsText(text::numtext::numberText(learned, host_.decimalSeparator()));
  model_.state.ggOfs = learned;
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
    throw SettingError("adcBits takes a whole number of bits from " + std::to_string(kMinAdcBits) +
                       " to " + std::to_string(kMaxAdcBits) + ", not '" + std::string(text) + "'");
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

}  // namespace model::run
