// A load profile or a protocol chosen by the user, ready to drive runs: the
// file checked (every row of a profile, the whole of a protocol) and a
// one-line description of what it holds, and for each run a fresh stimulus
// that streams it again.
//
// The command-line tool and the control window share this, so that both
// check, describe and refuse a file in the same words.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "core/protocol.h"
#include "core/schedule_stimulus.h"

namespace stimulus_file {

enum class Kind { Profile, Protocol };

struct Settings {
  bool chargePositive = false;  // the log counts charging as positive
  bool repeat = false;          // loop the schedule until the cell is empty or Stop
  long double capacityAh = 0;   // Ah, for currents in A or mA; 0 when not given
};

class Loaded {
 public:
  // Read and check; throw profile::ProfileError, protocol::ProtocolError or
  // std::runtime_error (a file that cannot be opened, a looped log shorter
  // than 1 s).
  static Loaded profile(const std::string& path, const Settings& settings);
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

  // A stimulus for one run: the schedule, with the built-in generators for
  // the temperature where the schedule has none.
  std::unique_ptr<stimulus::Stimulus> makeStimulus(stimulus::Stimulus& generators) const;

 private:
  Kind kind_ = Kind::Profile;
  std::string path_;
  Settings settings_;
  profile::Summary summary_;
  protocol::Protocol protocol_;
};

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

}  // namespace stimulus_file
