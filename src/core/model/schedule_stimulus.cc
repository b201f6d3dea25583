#include "core/model/schedule_stimulus.h"

#include <type_traits>

#include "core/model/engine.h"
#include "core/numeric/numeric.h"

namespace model::stimulus {

using numeric::Ext;

ScheduleStimulus::ScheduleStimulus(std::unique_ptr<schedule::SegmentSource> source, bool repeat,
                                   Stimulus& generators, const engine::State& state)
    : source_(std::move(source)),
      cursor_(*source_, repeat),
      generators_(generators),
      state_(state) {}

void ScheduleStimulus::prepareStep(long double t, long double dt) {
  if (prepared_ && numeric::sameValue(t, stepStart_)) return;
  // The sub-samples' times as the run forms them: the end of tenth i.
  if (!prepared_ || !numeric::sameValue(dt, offsetsDt_)) {
    for (int i = 1; i <= 10; ++i)
      offsets_[static_cast<std::size_t>(i - 1)] = ((Ext(i) * dt) / 10).value();
    offsetsDt_ = dt;
  }
  for (std::size_t i = 0; i < sampleTimes_.size(); ++i)
    sampleTimes_[i] = (Ext(t) + offsets_[i]).value();
  nextSample_ = 0;
  // step_ holds a whole step only once the cursor has filled it.
  prepared_ = false;
  cursor_.step(t, dt, (Ext(t) + dt).value(), sampleTimes_, step_);
  prepared_ = true;
  stepStart_ = t;
}

TemperatureDraw ScheduleStimulus::drawTemperature() { return generators_.drawTemperature(); }

long double ScheduleStimulus::temperature(long double t, TemperatureDraw draw) {
  prepareStep(t, state_.dt);
  if (step_.hasTemperature) return step_.temperature;
  return generators_.temperature(t, draw);
}

long double ScheduleStimulus::stepCharge(long double t, long double dt) {
  prepareStep(t, dt);
  return step_.charge;
}

// The step's sample times are the run's sub-sample times, formed by the same
// operations (so forming them raised nothing, or preparing the step would
// have), and loadCurrent hands out step_.current at exactly those times.
const SubSampleLoads* ScheduleStimulus::subSampleLoads(long double t, long double dt) {
  static_assert(std::is_same_v<SubSampleLoads, decltype(step_.current)>);
  prepareStep(t, dt);
  return &step_.current;
}

long double ScheduleStimulus::loadCurrent(long double t) {
  if (nextSample_ < sampleTimes_.size() && numeric::sameValue(t, sampleTimes_[nextSample_]))
    return step_.current[nextSample_++];
  for (std::size_t i = 0; i < sampleTimes_.size(); ++i)
    if (numeric::sameValue(t, sampleTimes_[i])) return step_.current[i];
  // Not a sub-sample of the step under way: the value held at t, looked up
  // forward from where the step left the cursor.
  return cursor_.valueAt(t);
}

bool ScheduleStimulus::endedAt(long double t) { return cursor_.endedAt(t); }

bool ScheduleStimulus::cellState(long double t, bool empty, bool full) {
  // A step that waited for the empty cell, with more steps after it: the
  // procedure means to go on from empty (a rest, a charge), so the cell's
  // being empty ends nothing until it has been above empty again.
  if (cursor_.cellState(t, empty, full) && empty && !cursor_.endedAt(t)) emptyExpected_ = true;
  if (!empty) emptyExpected_ = false;
  return empty && !emptyExpected_;
}

}  // namespace model::stimulus
