// Repeating a finished run exactly, to write its trace afterwards.
//
// The desktop program keeps no trace while it runs: a full run has hundreds
// of thousands of graph points, and writing their text would cost several
// times the run. A run is deterministic from what it starts with, though: the
// engine's state (the random generator's seed and the model's parameters
// included), the texts and check boxes it reads, and whatever the user
// changes while it pumps messages (a check box read at every block, a box
// whose change handler writes the model, Stop, a nested run). Recorder
// stands between a run and its host and keeps exactly that: the start, each
// answer the host gives, and the surroundings after every pump and message
// box that changed them, which is rare and small. replay() runs the same run
// again on a model of its own, with a host that gives the same answers,
// restores the same changes at the same pumps, draws the graph on a canvas
// that keeps nothing (the graph's positions can raise the errors that end a
// run), and writes the trace. A run that followed a load profile or a
// protocol is repeated from the schedule it ran (held, not read again from
// its file), built into a stimulus the same way as for the run.
//
// A repeat is checked, not trusted: the run must end the same way, with the
// same message, after the same number of graph points, in the same state to
// the bit. Otherwise it is reported as not reproduced and its trace must not
// be used. The model the run was recorded on is not touched by a repeat.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/stimulus_file.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/raster/canvas.h"
#include "core/replay/trace.h"

namespace replay::run_record {

// What a run reads beyond its host's answers: its model's state, Stop, the
// time graph's scales and the size of the graph window's canvas. The state
// and the scales are kept as bytes (an extended value as its ten), so that
// two captures compare to the bit and a restore puts back exactly what was
// taken; a copy of a struct need not copy its padding.
struct Surroundings {
  std::array<unsigned char, sizeof(model::engine::State)> state{};
  bool stopRequested = false;
  std::array<std::array<unsigned char, 10>, 4> graphScales{};
  int graphWidth = 0;
  int graphHeight = 0;

  model::engine::State stateValue() const;
  void setState(const model::engine::State& s);
  bool operator==(const Surroundings&) const = default;
};

struct Record {
  // What a run of a load profile or protocol was built from, set by its
  // host; none for the built-in generators.
  std::optional<formats::stimulus_file::ScheduleRun> schedule;
  Surroundings start;
  std::string decimalSeparator;
  std::map<model::settings::Key, std::string> texts;
  std::map<model::settings::Key, bool> checks;
  // The live check boxes at the calls where they changed, by call (from 0).
  std::vector<std::pair<std::int64_t, bool>> adc;
  std::vector<std::pair<std::int64_t, bool>> efficiency;
  // The surroundings after pump or message box n (from 0), where it changed
  // them.
  std::vector<std::pair<std::int64_t, Surroundings>> changes;
  std::int64_t pumps = 0;  // pumps and message boxes
  std::int64_t graphPoints = 0;
  bool ended = false;
  model::run::RunEnd end = model::run::RunEnd::Error;
  std::string message;  // the error's message, for Error and InternalError
  Surroundings finish;
};

// Forwards every call to `host` and records what the run on `model` needs
// to be repeated. `graph` is the canvas the host draws the time graph on;
// its outer size is read at the start and after every pump.
class Recorder final : public model::run::RunHost {
 public:
  Recorder(const model::engine::Model& model, model::run::RunHost& host,
           const raster::canvas::Canvas& graph);

  // The record, once the run has ended (runEnded was called).
  const Record& record() const { return record_; }
  Record take();

  std::string text(model::settings::Key key) override;
  bool checked(model::settings::Key key) override;
  bool adcChecked() override;
  bool efficiencyChecked() override;
  std::string_view decimalSeparator() override;
  void processMessages() override;
  bool stopWithinStep() override;
  void graphInit() override { host_.graphInit(); }
  void graphPoint() override;
  void showStatus() override { host_.showStatus(); }
  void showMessage(std::string_view text) override;
  void setOfsText(const std::string& text) override { host_.setOfsText(text); }
  void runStarted() override { host_.runStarted(); }
  void blockEnded(const model::run::BlockEnd& block) override { host_.blockEnded(block); }
  void runEnded(model::run::RunEnd end, std::string_view message) override;

 private:
  template <typename Pump>
  void recordChanges(Pump&& pump);

  const model::engine::Model& model_;
  model::run::RunHost& host_;
  const raster::canvas::Canvas& graph_;
  Record record_;
  std::int64_t adcCalls_ = 0;
  std::int64_t efficiencyCalls_ = 0;
};

// Ends a repeat from its progress function.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

struct ReplayResult {
  bool reproduced = false;
  std::string difference;  // what differed, when not reproduced
  long long rows = 0;      // trace rows written, header not counted
};

// Gauges beside the built-in one that ride a repeat as they rode the run,
// with their columns of the trace. They stay the caller's.
struct ReplayGauges {
  std::vector<model::run::Gauge*> gauges;
  trace::ExtraColumns columns;
  // Told how the repeat ended, before the trace's last rows are written.
  std::function<void(const model::engine::State& state, model::run::RunEnd end,
                     std::string_view message)>
      runEnded;
};
// Makes them for the repeat's own model, whose state it is given.
using MakeReplayGauges = std::function<ReplayGauges(const model::engine::State& state)>;

// Repeats the recorded run on a model of its own, set to the recorded
// start, and writes its trace to `trace` (the file stays the caller's).
// `progress` is called at every pump with the share of the run's pumps done
// (0 to 1); it may throw Cancelled, which leaves replay() as it came.
// `gauges`, if given, makes the further gauges that ride the repeat. No
// model of the caller's is read or written.
ReplayResult replay(const Record& record, std::FILE* trace,
                    const std::function<void(double share)>& progress = {},
                    const MakeReplayGauges& gauges = {});

}  // namespace replay::run_record
