/*
 * Builds the JSON report of a fit from its input, outcome, diagnostics and optional refinement.
 * Parts that do not apply, such as the grid point or the refinement, stay in the report as null,
 * so a reader finds the same top-level keys each time; only "message" is left out when there is no
 * error. The helpers give parameters and point rows one shape wherever they appear.
 */
#include "cli/fit_report.h"

#include <cmath>
#include <vector>

#include "core/text/numtext.h"

namespace cli {

namespace {

using nlohmann::json;

const char* resultName(fit::FitResult result) {
  switch (result) {
    case fit::FitResult::Passed:
      return "passed";
    case fit::FitResult::Failed:
      return "failed";
    case fit::FitResult::Cancelled:
      return "cancelled";
    case fit::FitResult::Refused:
      return "refused";
    case fit::FitResult::Error:
      return "error";
  }
  return "unknown";
}

// The values pass through numberText, like those fitCommand prints, while errors and point data go
// in as plain JSON numbers.
json parameters(const model::engine::SelfDischargeParams& p) {
  return {{"K", text::numtext::numberText(p.kb)},
          {"k", text::numtext::numberText(p.k)},
          {"ofs", text::numtext::numberText(p.ofs)}};
}

// Null keeps a value that could not be had apart from a real 0.
json numberOrNull(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

json pointRows(const std::vector<fit::PointDiagnosis>& rows) {
  json out = json::array();
  for (const fit::PointDiagnosis& row : rows)
    out.push_back({{"row", row.row},
                   {"temperature", row.measured.temperature},
                   {"days", row.measured.days},
                   {"percent", row.measured.percent},
                   {"modelPercent", numberOrNull(row.modelPercent)},
                   {"relativeError", numberOrNull(row.relativeError)}});
  return out;
}

// The order is fixed: index 0 is K, 1 is k, 2 is ofs. A caller's array must follow it.
json perParameter(const std::array<std::uint64_t, 3>& values) {
  return {{"K", values[0]}, {"k", values[1]}, {"ofs", values[2]}};
}

}  // namespace

// Empty when there is no point or none of its parameters is on an edge; fitReport adds a warning
// only for a text that is not empty. With the first and third flags set, the first and third names
// are joined by ", " ahead of the sentence.
std::string edgeWarning(const fit::FitDiagnostics& d) {
  if (!d.at || !d.anyOnEdge()) return {};
  std::string names;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!d.onEdge[i]) continue;
    if (!names.empty()) names += ", ";
    names += fit::kFitParameterNames[i];
  }
  return names + (d.accepted ? " of the accepted point" : " of the closest point") +
         " lies on the edge of the search box; the best fit may lie outside it.";
}

json fitReport(const fit::FitInput& input, const fit::FitOutcome& outcome,
               const fit::FitDiagnostics& d, const std::optional<fit::Refinement>& refinement) {
  json report;
  report["result"] = resultName(outcome.result);
  if (outcome.error) report["message"] = outcome.errorMessage();
  report["tested"] = outcome.tested;
  report["settings"] = {{"focus", input.focus}, {"maxErr", input.maxErr}, {"step", input.step}};
  report["start"] = parameters(input.centre);
  report["sweepValues"] = perParameter(outcome.sweepValues);

  // Three outcomes: the diagnosed point, else the point at which an error arose, else null.
  json grid = nullptr;
  if (d.at) {
    grid = parameters(d.at->params);
    grid["point"] = d.accepted ? "accepted" : "closest";
    grid["index"] = perParameter(d.at->index);
    grid["worstError"] = numberOrNull(d.worstError);
    json edge = json::array();
    for (std::size_t i = 0; i < 3; ++i)
      if (d.onEdge[i]) edge.push_back(fit::kFitParameterNames[i]);
    grid["onEdge"] = edge;
  } else if (outcome.result == fit::FitResult::Error && outcome.point) {
    // This form has no "worstError" or "onEdge", so a reader should look at "point" before
    // expecting them.
    grid = parameters(outcome.point->params);
    grid["point"] = "raised the error";
    grid["index"] = perParameter(outcome.point->index);
  }
  report["grid"] = grid;
  report["points"] = pointRows(d.points);

  json warnings = json::array();
  if (const std::string edge = edgeWarning(d); !edge.empty()) warnings.push_back(edge);
  report["warnings"] = warnings;

  // Depends on `refinement` alone, not on --refine: fitCommand also refines when only a report is
  // asked for.
  json refined = nullptr;
  if (refinement) {
    refined = parameters(refinement->params);
    refined["worstError"] = refinement->worstError;
    // JSON has no infinity or NaN, so a start error that is not finite is written as null.
    refined["startWorstError"] = std::isfinite(refinement->startError)
                                     ? json(refinement->startError)
                                     : json(nullptr);
    refined["evaluations"] = refinement->evaluations;
    // The same measured points are diagnosed again at the refined parameters, so these rows can be
    // set against the top-level "points".
    refined["points"] = pointRows(fit::diagnosePoints(refinement->params, input.points));
  }
  report["refined"] = refined;
  return report;
}

}  // namespace cli
