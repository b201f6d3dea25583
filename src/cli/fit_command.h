// gaugelab-cli fit: the approximation dialog's "approx." on measured points
// read from a file.
#pragma once

#include "cli/args.h"

namespace cli {

// Prints the outcome on standard output and returns the exit status.
// Throws UsageError for a points file that cannot be read or is malformed.
int fitCommand(const FitOptions& options);

}  // namespace cli
