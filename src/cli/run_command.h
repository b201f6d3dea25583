// gaugelab-cli run: one recharge/discharge run, headless.
#pragma once

#include <memory>
#include <vector>

#include "cli/args.h"
#include "cli/report.h"
#include "gauges/plugin_gauge.h"

namespace cli {

// Prints the listing, the inpsOfs box and any error on standard output;
// returns the exit status. Throws UsageError for a trace or graph file that
// cannot be written.
int runCommand(const RunCommandOptions& options);

// The gauge plugins of a run, each in its own child process unless
// --gauge-in-process; loaded when the run starts.
std::vector<std::unique_ptr<gauges::PluginGauge>> pluginGauges(const RunCommandOptions& options);

}  // namespace cli
