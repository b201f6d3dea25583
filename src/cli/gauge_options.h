// The run command's gauge plugin options: --gauge=PATH.so (repeatable),
// --gauge-param=TEXT (belongs to the --gauge before it), --gauge-in-process
// and --gauge-timeout=SECONDS, and --trust-session-gauges (load the
// plugins a --session names). Kept apart from the other options so that
// they read as one feature.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct GaugePlugin {
  std::string path;
  std::string params;  // every --gauge-param of it, joined by spaces
};

// --require=FIGURE<=VALUE: a figure of the report that every plugin gauge
// (the built-in gauge when there is none) must meet.
struct Requirement {
  std::string figure;  // a name of the report's accuracy figures
  std::string op;      // "<=", "<", ">=", ">"
  long double value = 0;
  std::string text;  // as given
};

// The exit status of a run whose outputs are written but that fails a
// requirement.
inline constexpr int kExitRequirementFailed = 3;

struct GaugeChoice {
  std::vector<GaugePlugin> plugins;
  bool inProcess = false;
  std::optional<long double> timeoutS;  // s without progress
  bool paramBeforeGauge = false;        // a --gauge-param with no --gauge before it
  std::vector<Requirement> requirements;
  // --trust-session-gauges: the plugins the session names may be loaded.
  bool trustSessionGauges = false;
  // The child-process runner; empty: gaugelab-gauge-runner beside the
  // program. Not an option: a program that embeds the tool sets it.
  std::string runnerPath;
};

// The figures a requirement may name, and whether one holds for a value
// (none: the figure does not exist in the run, which fails it).
bool requirementHolds(const Requirement& r, std::optional<long double> value);
// What fails in a requirement that does not hold: "FIGURE is VALUE, not OP
// LIMIT" ("is none" where the figure does not exist).
std::string requirementFailure(const Requirement& r, std::optional<long double> value);

// Takes one argument of `run` if it is a gauge option, and says whether it
// was one. Throws UsageError for a malformed one.
bool parseGaugeOption(std::string_view arg, GaugeChoice& choice);
// Refuses a choice that makes no sense as a whole. Throws UsageError.
void checkGaugeChoice(const GaugeChoice& choice);

// The options' lines of the run command's help.
std::string_view gaugeOptionsHelp();

}  // namespace cli
