// The run's JSON report: what was asked (every setting's text), what the
// listing showed, how the run ended, and how accurate the gauge was.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/accuracy.h"

namespace cli {

struct ReportInput {
  // Every name the run command knows, with the text the run used, in the
  // order the tool lists them.
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> listing;
  std::optional<std::string> learnedOffsetText;  // the inpsOfs text a completed run wrote
  const accuracy::Tracker* tracker = nullptr;
};

// The document, indented, ending with a newline.
std::string reportJson(const ReportInput& input);

}  // namespace cli
