// What `gaugelab-cli study` is asked to do, read from its command line, and
// the study's help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/gauge_options.h"
#include "cli/study_scenario.h"
#include "core/formats/study.h"

namespace cli {

struct StudyOptions {
  std::optional<std::string> studyPath;
  std::vector<formats::study::Variation> variations;
  std::string outPath;
  std::optional<std::string> jsonPath;
  unsigned jobs = 0;  // 0: one per core
  bool resume = false;
  bool retryErrors = false;  // --resume runs the rows that ended with an error again
  // A bound on every scenario's simulated time (days, as its text) where
  // the scenario has no max_days of its own.
  std::optional<std::string> maxDays;
  // "DONE/TOTAL" on standard output as scenarios finish, for a program that
  // follows the study (the desktop program's progress window).
  bool progressLines = false;
  formats::study::Shard shard;
  std::optional<std::string> plotPath;
  std::optional<std::string> plotFigure;
  std::optional<std::string> plotX;
  std::optional<std::string> plotLines;
  int plotWidth = 800;
  int plotHeight = 500;
  // One page with the results table and the study's picture.
  std::optional<std::string> htmlPath;
  bool dark = false;  // the picture on black
  // How the scenarios' gauge plugins run (--gauge-in-process,
  // --gauge-timeout), as in run.
  ScenarioGaugeOptions gauges;
  // Figures every scenario's gauge must meet (--require), as in run: the
  // plugin's where the scenario names one, else the built-in gauge's.
  std::vector<Requirement> requirements;
  // One JUnit test case per scenario and gauge, for a CI server.
  std::optional<std::string> junitPath;
};

// The texts of --require, read as run reads them, with the same checks and
// texts; true_offset is refused, as no column of the results table holds
// it. Throws UsageError naming the problem.
std::vector<Requirement> parseStudyRequirements(const std::vector<std::string>& texts);

// Reads the command line from "study" on. Throws UsageError naming the
// problem.
StudyOptions parseStudy(const std::vector<std::string>& args);

// The help of study and study merge.
std::string studyUsageText();

}  // namespace cli
