/*
 * Turns the stimulus options into a loaded schedule and a charge efficiency, the two values a run
 * hands to its simulation. The option texts are parsed first, then the file is loaded with the
 * resulting settings. Failures of parsing and loading leave as UsageError, so callers handle one
 * kind of refusal.
 */
#include "cli/schedule_options.h"

#include <sys/stat.h>

#include <stdexcept>

#include "cli/args.h"

namespace cli {

std::optional<formats::stimulus_file::Loaded> loadSchedule(const ScheduleChoice& choice) {
  // With no file chosen, the capacity text is not parsed either.
  if (!choice.profilePath && !choice.protocolPath) return std::nullopt;
  formats::stimulus_file::Settings settings;
  settings.chargePositive = choice.chargePositive;
  settings.dischargePositive = choice.dischargePositive;
  if (choice.columns) settings.columns = *choice.columns;
  settings.repeat = choice.repeat;
  if (choice.capacityAh) {
    try {
      settings.capacityAh = formats::stimulus_file::capacityAhFromText(*choice.capacityAh, ".");
    } catch (const std::runtime_error& e) {
      throw UsageError(e.what());
    }
  }
  // The early return leaves at least one path set; the profile wins if both are.
  const std::string& path = choice.profilePath ? *choice.profilePath : *choice.protocolPath;
  try {
    // A pipe (a shell's <(...)) or a device gives its bytes once: the run
    // reads the bytes its check read, kept in memory, not the file again.
    struct stat st {};
    // A failed stat counts as regular, so the loader meets the bad path itself and its error gets
    // the path prefix below.
    const bool regular = ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    return choice.profilePath ? formats::stimulus_file::Loaded::profile(
                                    path, settings,
                                    regular ? formats::stimulus_file::Reading::Streamed
                                            : formats::stimulus_file::Reading::Kept)
                              : formats::stimulus_file::Loaded::protocol(path, settings);
  } catch (const formats::profile::ProfileError& e) {
    // Say which option supplies what the file lacks.
    std::string hint;
    if (e.missing() == formats::profile::Missing::Capacity)
      hint = " (add the cell's capacity in Ah to the command, e.g. capacity_Ah=2.5)";
    if (e.missing() == formats::profile::Missing::Header)
      hint = " (or name them with --columns=, e.g. --columns=time_s,current_A)";
    throw UsageError(path + ": " + e.what() + hint);
  } catch (const std::exception& e) {
    throw UsageError(path + ": " + e.what());
  }
}

// Ignores the paths, so a bad efficiency text is refused even with the built-in generators.
long double chargeEfficiencyOf(const ScheduleChoice& choice) {
  if (!choice.chargeEfficiencyPct) return 1;
  try {
    return formats::stimulus_file::chargeEfficiencyFromText(*choice.chargeEfficiencyPct, ".");
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

}  // namespace cli
