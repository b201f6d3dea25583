// A load profile or a protocol as the stimulus of a run: the schedule's
// segments (see schedule.h) stand in for the built-in load generator, and
// for the temperature generator wherever a segment carries a temperature.
//
// Beyond the built-in generators, this stimulus charges the cell (a negative
// step charge), ends (at the log's last row, or after the protocol's last
// step) and has steps that wait for the cell to be empty or full.
//
// The run asks, per step, for the temperature at the step's start, the
// step's charge and the current at each of its ten sub-samples, in that
// order and forward in time; the whole step is worked out in one forward
// pass at the first of those questions, so no segment is ever read twice.
#pragma once

#include <array>
#include <memory>

#include "core/model/schedule.h"
#include "core/model/stimulus.h"

namespace model::stimulus {

class ScheduleStimulus final : public Stimulus {
 public:
  // generators: the built-in ones, for the temperature of segments without
  // one; they also draw the temperature's random factor at every step, as
  // in a run without a schedule. state: the run's, whose dt the steps take.
  ScheduleStimulus(std::unique_ptr<schedule::SegmentSource> source, bool repeat,
                   Stimulus& generators, const engine::State& state);

  long double loadCurrent(long double t) override;
  long double stepCharge(long double t, long double dt) override;
  TemperatureDraw drawTemperature() override;
  long double temperature(long double t, TemperatureDraw draw) override;

  const SubSampleLoads* subSampleLoads(long double t, long double dt) override;
  bool followsSchedule() const override { return true; }
  std::int64_t piecesRead() const override { return cursor_.segmentsRead(); }
  void setInterruptPoll(std::function<bool()> poll) override {
    cursor_.setInterruptPoll(std::move(poll));
  }
  bool endedAt(long double t) override;
  bool cellState(long double t, bool empty, bool full) override;

 private:
  // Works out the step starting at t (dt from the run's state), unless done.
  void prepareStep(long double t, long double dt);

  std::unique_ptr<schedule::SegmentSource> source_;
  schedule::Cursor cursor_;
  Stimulus& generators_;
  const engine::State& state_;
  bool prepared_ = false;
  bool emptyExpected_ = false;
  long double stepStart_ = 0;
  // The sub-samples' offsets from the step's start, for this dt.
  long double offsetsDt_ = 0;
  std::array<long double, 10> offsets_{};
  std::array<long double, 10> sampleTimes_{};
  std::size_t nextSample_ = 0;  // the run asks for them in order
  schedule::StepStimulus step_;
};

}  // namespace model::stimulus
