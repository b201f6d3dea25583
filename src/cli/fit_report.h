// The fit's report for `gaugelab-cli fit --report=FILE.json`: the outcome of
// the grid search, its diagnostics and the minimax refinement, as JSON.
// Parameters are number text (15 significant digits, as the boxes show
// them), errors and percentages plain JSON numbers.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/fit/fit.h"
#include "core/fit/fit_diagnostics.h"
#include "core/fit/fit_refine.h"

namespace cli {

nlohmann::json fitReport(const fit::FitInput& input, const fit::FitOutcome& outcome,
                         const fit::FitDiagnostics& diagnostics,
                         const std::optional<fit::Refinement>& refinement);

// The warning for parameters on the edge of the search box, or empty.
std::string edgeWarning(const fit::FitDiagnostics& diagnostics);

}  // namespace cli
