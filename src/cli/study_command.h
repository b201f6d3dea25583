// gaugelab-cli study: many runs described in one table, run in worker
// processes on every core, and summarised in one results table; and
// gaugelab-cli study merge, which joins the partial tables of a sharded
// study.
//
// The model keeps one shared state, so scenarios run side by side in worker
// processes forked from the tool, which never runs the model itself: one
// worker per job. A worker runs one scenario after another, each after
// putting the model's whole state back to the program's start, so each is
// what a lone `gaugelab-cli run` gives, whichever worker runs it and
// whatever ran before. It hands the listing back over a pipe.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The whole command line, from "study" on; returns the exit status. Throws
// UsageError for a bad command line or an unusable file.
int studyCommand(const std::vector<std::string>& args);

std::string studyUsageText();

}  // namespace cli
