// One run as `gaugelab-cli run` makes it, shared by the tool and the Python
// module so that both give the same results: the control window's texts
// with the NAME=TEXT overrides, and the run itself on a host the caller has
// set up (its stop conditions, trace and pictures).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/controls.h"
#include "cli/headless_host.h"
#include "core/formats/stimulus_file.h"
#include "core/model/model.h"
#include "core/model/run.h"

namespace cli {

// The control window's defaults with the overrides typed over them. Throws
// UsageError for a text the run would fail to read as a number.
ControlTexts runControls(const std::vector<Override>& overrides);

struct Simulated {
  std::optional<model::run::RunEnd> end;  // how a schedule's run ended
  std::optional<std::string> error;  // the error that ended the run, or its own message
};

// Stores the self-discharge boxes that were given, then runs the model with
// the schedule (the built-in generators when there is none). An error is
// told to the host as the run's end and returned, as is the run's own
// message ("internal error"). gauges: the further gauges the run carries
// (the caller's).
Simulated simulate(model::engine::Model& model, HeadlessHost& host,
                   const std::vector<Override>& overrides,
                   const formats::stimulus_file::Loaded* schedule, long double chargeEfficiency,
                   const std::vector<model::run::Gauge*>& gauges = {});

}  // namespace cli
