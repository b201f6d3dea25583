// gaugelab-cli study: many runs described in one table, run in worker
// processes on every core, and summarised in one results table; and
// gaugelab-cli study merge, which joins the partial tables of a sharded
// study.
//
// This is the study's orchestration: it reads the study and expands its
// grid, keeps its files apart and its hash, resumes a table, hands the
// scenarios still to run to the pool (study_pool.h), which runs each as
// study_scenario.h says, and writes the table, its JSON, the picture and
// the page once all have finished. The options are in study_options.h.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The whole command line, from "study" on; returns the exit status. Throws
// UsageError for a bad command line or an unusable file.
int studyCommand(const std::vector<std::string>& args);

}  // namespace cli
