// A load profile or a protocol chosen by the user, ready to drive runs: the
// file checked (every row of a profile, the whole of a protocol) and a
// one-line description of what it holds, and for each run a fresh stimulus
// that streams it again.
//
// The command-line tool and the control window share this, so that both
// check, describe and refuse a file in the same words. The control window
// also builds each run of a schedule, and every repeat of one, through
// runSchedule, so that a repeat gets the very same stimulus.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/profile.h"
#include "core/formats/protocol.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "core/model/stimulus.h"

namespace formats::stimulus_file {

enum class Kind { Profile, Protocol };

struct Settings {
  bool chargePositive = false;     // the log counts charging as positive
  bool repeat = false;             // loop the schedule until the cell is empty or Stop
  long double capacityAh = 0;      // Ah, for currents in A or mA; 0 when not given
  bool dischargePositive = false;  // the log counts discharging as positive
  std::string columns{};           // a profile's columns where its header is missing or wrong
};

// Where the runs of a load profile read its rows. A protocol is always
// held whole once read (it is at most 1 MiB).
enum class Reading {
  // From the file, again for each run: memory stays bounded whatever the
  // length of the log, and a run refuses a file changed since its check.
  Streamed,
  // From the file's bytes, read once by the check and held: every run of
  // it reads exactly what was checked, even after the file has changed or
  // gone, at the cost of holding the whole file in memory.
  Kept,
};

class Loaded {
 public:
  // Read and check; throw profile::ProfileError, protocol::ProtocolError or
  // std::runtime_error (a file that cannot be opened, a looped log shorter
  // than 1 s).
  static Loaded profile(const std::string& path, const Settings& settings,
                        Reading reading = Reading::Streamed);
  static Loaded protocol(const std::string& path, const Settings& settings);

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // The file's name without its folder.
  std::string name() const;
  // What the file holds and how long it runs, e.g. "load profile drive.csv:
  // 7201 rows from 0 s to 2 h, with temperature".
  std::string contents() const;
  // contents(), followed by the settings it runs with (", repeated",
  // ", charge positive").
  std::string description() const;
  const Settings& settings() const { return settings_; }
  // How a load profile was read, every guess in words: its columns and
  // units where they are not the native ones, the columns not read, the
  // current's sign and why, rows sharing a time; for a protocol, what it
  // passed over (remarks after steps), often nothing.
  std::string readingNotes() const;
  // A load profile with a temperature column, or a protocol.
  bool hasTemperatureColumn() const;

  // A stimulus for one run: the schedule, with the built-in generators for
  // the temperature where the schedule has none, for a run on `state`.
  std::unique_ptr<model::stimulus::Stimulus> makeStimulus(model::stimulus::Stimulus& generators,
                                                          const model::engine::State& state) const;

 private:
  Kind kind_ = Kind::Profile;
  std::string path_;
  Settings settings_;
  profile::Summary summary_;
  std::shared_ptr<const std::string> bytes_;  // a kept profile's; null: streamed
  // The profile's columns option, where a moved or copied Loaded leaves it:
  // its sources read it as long as they run.
  std::shared_ptr<const std::string> columns_;
  protocol::Protocol protocol_;
};

// A run that follows a schedule, all it is built from beside the engine's
// state and the host's answers: the file as checked (shared and never
// changed, so a record of the run can hold it as long as it likes), the
// charge efficiency and the evaluation.
struct ScheduleRun {
  std::shared_ptr<const Loaded> schedule;
  long double chargeEfficiency = 1;  // the fraction of a charge the cell stores
  model::stimulus::Evaluation evaluation = model::stimulus::Evaluation::Fast;
};

// The run, start to end, on the given model: fresh built-in
// generators (for the temperature where the schedule has none), a fresh
// stimulus streaming the schedule from its start, and model::run::btnSimulClick.
// Errors propagate as from btnSimulClick (a row refused during the run is
// a profile::ProfileError).
// `observer` is told every step (model::run::RunOptions::stepObserver); `gauges`
// ride the run beside the built-in gauge (model::run::RunOptions::gauges).
model::run::RunEnd runSchedule(model::engine::Model& model, model::run::RunHost& host,
                               const ScheduleRun& run, model::run::StepObserver* observer = nullptr,
                               const std::vector<model::run::Gauge*>& gauges = {});

// A span of seconds as a user reads it: "45 s", "2.5 h", "3.2 d".
std::string spanText(long double seconds);

// The two numbers a schedule's run takes beside its file, from their texts
// with the given decimal separator. Both throw std::runtime_error with a
// message that names the setting: "capacity_Ah must be above 0".
// capacity_Ah: the cell's capacity in Ah, above 0.
long double capacityAhFromText(std::string_view text, std::string_view decimalSeparator);
// chargeEfficiencyPct, 0 to 100, as the fraction of a charge the cell
// stores (the percentage divided by 100).
long double chargeEfficiencyFromText(std::string_view text, std::string_view decimalSeparator);

}  // namespace formats::stimulus_file
