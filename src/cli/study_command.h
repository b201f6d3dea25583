// gaugelab-cli study: many runs described in one table, run in worker
// processes on every core, and summarised in one results table; and
// gaugelab-cli study merge, which joins the partial tables of a sharded
// study.
//
// Each scenario runs in a child process forked from a tool that has not
// touched the model, so it starts from the program's start state exactly as
// a lone `gaugelab-cli run` does, whatever ran before it and however many
// run beside it. The child hands its listing back over a pipe.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The whole command line, from "study" on; returns the exit status. Throws
// UsageError for a bad command line or an unusable file.
int studyCommand(const std::vector<std::string>& args);

std::string studyUsageText();

}  // namespace cli
