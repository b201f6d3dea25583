// The gauge plugins that ride one run of the desktop program, beside the
// built-in gauge: made from the Gauges dialog when the run starts, told the
// run's end once it has ended, and shown by the accuracy window until the
// next run. Nested runs each have their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gauges/plugin_gauge.h"

namespace gui::run_gauges {

struct RunGauges {
  std::vector<std::unique_ptr<gauges::PluginGauge>> gauges;
  bool ended = false;  // the run has ended and each gauge knows how it did
};

// The failures of the run's plugins, one message each ("gauge 'x' crashed
// at sample 1000 (100.1 s): SIGSEGV"), in the order of the plugins.
inline std::vector<std::string> failureMessages(const RunGauges& run) {
  std::vector<std::string> messages;
  for (const auto& gauge : run.gauges)
    if (!gauge->errorMessage().empty()) messages.push_back(gauge->errorMessage());
  return messages;
}

}  // namespace gui::run_gauges
