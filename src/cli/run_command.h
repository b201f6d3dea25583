// gaugelab-cli run: one recharge/discharge run, headless.
#pragma once

#include "cli/args.h"

namespace cli {

// Prints the listing, the inpsOfs box and any error on standard output;
// returns the exit status. Throws UsageError for a trace or graph file that
// cannot be written.
int runCommand(const RunOptions& options);

}  // namespace cli
