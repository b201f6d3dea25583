// A run's stimulus as the tool is told it: a load profile or a protocol
// instead of the built-in generators, with the options that go with them.
// `run` takes them as options, a study as columns of its scenarios; both
// check, load and refuse them here, in the same words.
#pragma once

#include <optional>
#include <string>

#include "core/formats/stimulus_file.h"

namespace cli {

struct ScheduleChoice {
  std::optional<std::string> profilePath;
  std::optional<std::string> protocolPath;
  bool chargePositive = false;
  bool dischargePositive = false;
  bool repeat = false;
  std::optional<std::string> columns;  // a profile's columns (--columns=)
  // The texts of capacity_Ah and chargeEfficiencyPct, where given.
  std::optional<std::string> capacityAh;
  std::optional<std::string> chargeEfficiencyPct;
};

// The profile or protocol, checked whole before anything runs; none when
// neither is chosen. Throws UsageError: a bad capacity_Ah, or the file's
// refusal as "PATH: " and the reader's message (file, line and column).
std::optional<formats::stimulus_file::Loaded> loadSchedule(const ScheduleChoice& choice);

// The fraction of a charge the true cell stores (chargeEfficiencyPct / 100,
// 1 when not given). Throws UsageError for a text that is not a number from
// 0 to 100.
long double chargeEfficiencyOf(const ScheduleChoice& choice);

}  // namespace cli
