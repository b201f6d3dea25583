// gaugelab-cli plot: one of the characteristic plots, drawn as the plot
// window draws it after its button is pressed, into a PNG file.
#pragma once

#include "cli/args.h"

namespace cli {

// Writes the picture and returns the exit status. A box text that is not a
// number or a floating-point error in the drawing writes no file and prints
// the message on standard output. Throws UsageError for a file that cannot
// be written.
int plotCommand(const PlotOptions& options);

}  // namespace cli
