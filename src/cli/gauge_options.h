// The run command's gauge plugin options: --gauge=PATH.so (repeatable),
// --gauge-param=TEXT (belongs to the --gauge before it), --gauge-in-process
// and --gauge-timeout=SECONDS. Kept apart from the other options so that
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

struct GaugeChoice {
  std::vector<GaugePlugin> plugins;
  bool inProcess = false;
  std::optional<long double> timeoutS;  // s without progress
  bool paramBeforeGauge = false;        // a --gauge-param with no --gauge before it
};

// Takes one argument of `run` if it is a gauge option, and says whether it
// was one. Throws UsageError for a malformed one.
bool parseGaugeOption(std::string_view arg, GaugeChoice& choice);
// Refuses a choice that makes no sense as a whole. Throws UsageError.
void checkGaugeChoice(const GaugeChoice& choice);

// The options' lines of the run command's help.
std::string_view gaugeOptionsHelp();

}  // namespace cli
