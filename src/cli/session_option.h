// --session=FILE.json on run, plot and fit: the command takes the texts of
// every box it reads from a session saved by the desktop program (or
// written by hand), as if each were given as NAME=TEXT; a NAME=TEXT on the
// command line wins over the session's. fit without a points file fits the
// session's twenty point rows.
//
// A file the desktop program refuses is refused here with the same message
// (a usage error, exit status 2). Entries the session holds that this
// version does not know, and entries it lacks, are named on standard error,
// as the desktop names them; the command then goes on.
//
// The gauge plugins a session names ride a run only with
// --trust-session-gauges, and only while each file is the one the session
// was saved with; otherwise the run is refused (a usage error), naming the
// plugins and the flag, or the changed file. --gauge on the command line
// replaces the session's plugins.
#pragma once

#include <iosfwd>

#include "cli/args.h"

namespace cli {

// Reads the session the command names, if any, and adds its texts to the
// command's overrides. Throws UsageError.
void applySession(Command& command, std::ostream& notes);

}  // namespace cli
