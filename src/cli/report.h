// The run's JSON report: what was asked (every setting's text), what the
// listing showed, how the run ended, and how accurate the gauge was.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/accuracy.h"
#include "core/report/html_report.h"

namespace cli {

// A gauge plugin that rode the run, as the report gives it: as the HTML
// report and the pictures take it.
using PluginGaugeReport = report::html_report::PluginGauge;

struct ReportInput {
  // Every name the run command knows, with the text the run used, in the
  // order the tool lists them.
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> listing;
  std::optional<std::string> learnedOffsetText;  // the inpsOfs text a completed run wrote
  const model::accuracy::Tracker* tracker = nullptr;
  // The gauge plugins, each judged as the built-in gauge is; the report
  // has "gauges" only where the run had plugins.
  std::vector<PluginGaugeReport> gauges;
};

// The document, indented, ending with a newline.
std::string reportJson(const ReportInput& input);

}  // namespace cli
