// A study as a gate in a firmware team's CI: the requirements of `study
// --require` checked against every scenario's row, as `run --require`
// checks a run's gauges, and the rows as JUnit test cases (`study
// --junit`), one per scenario and gauge, which a CI server shows as it
// shows unit tests.
//
// Both read the results table, not the runs: rows kept by --resume are
// judged as the ones just run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/gauge_options.h"
#include "core/formats/study.h"

namespace cli {

// What a row's gauge fails: "FIGURE is VALUE, not OP LIMIT" for each
// requirement that does not hold, and "gauge 'NAME' ended END" for a
// plugin that did not follow the whole run. A row that ended in error or
// was not run fails none: it is an error, or missing, already.
std::vector<std::string> rowFailures(const formats::study::Results& results,
                                     const std::vector<std::string>& row,
                                     const std::vector<Requirement>& requirements);

// The lines the study tells on standard error, one per failure:
// "requirement failed: scenario N (GAUGE): FAILURE".
std::vector<std::string> requirementLines(const formats::study::Results& results,
                                          const std::vector<Requirement>& requirements);

// The JUnit document: a case per row, named after the scenario and its
// settings (the table's columns 1 … settingColumns), grouped by its gauge
// (the plugin's name and version, or the built-in gauge); an error where
// the scenario ended in error or its plugin did not end ok, a failure where
// a requirement fails, skipped where the scenario was not run.
std::string junitDocument(const formats::study::Results& results, std::size_t settingColumns,
                          const std::vector<Requirement>& requirements);

}  // namespace cli
