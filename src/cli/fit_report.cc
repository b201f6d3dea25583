#include "cli/fit_report.h"

#include <cmath>
#include <vector>

#include "core/text/numtext.h"

namespace cli {

namespace {

using nlohmann::json;

const char* resultName(engine::FitResult result) {
  switch (result) {
    case engine::FitResult::Passed: return "passed";
    case engine::FitResult::Failed: return "failed";
    case engine::FitResult::Cancelled: return "cancelled";
    case engine::FitResult::Refused: return "refused";
    case engine::FitResult::Error: return "error";
  }
  return "unknown";
}

json parameters(const engine::SelfDischargeParams& p) {
  return {{"K", numtext::numberText(p.kb)},
          {"k", numtext::numberText(p.k)},
          {"ofs", numtext::numberText(p.ofs)}};
}

json numberOrNull(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

json pointRows(const std::vector<engine::PointDiagnosis>& rows) {
  json out = json::array();
  for (const engine::PointDiagnosis& row : rows)
    out.push_back({{"row", row.row},
                   {"temperature", row.measured.temperature},
                   {"days", row.measured.days},
                   {"percent", row.measured.percent},
                   {"modelPercent", numberOrNull(row.modelPercent)},
                   {"relativeError", numberOrNull(row.relativeError)}});
  return out;
}

json perParameter(const std::array<std::uint64_t, 3>& values) {
  return {{"K", values[0]}, {"k", values[1]}, {"ofs", values[2]}};
}

}  // namespace

std::string edgeWarning(const engine::FitDiagnostics& d) {
  if (!d.at || !d.anyOnEdge()) return {};
  std::string names;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!d.onEdge[i]) continue;
    if (!names.empty()) names += ", ";
    names += engine::kFitParameterNames[i];
  }
  return names + (d.accepted ? " of the accepted point" : " of the closest point") +
         " lies on the edge of the search box; the best fit may lie outside it.";
}

json fitReport(const engine::FitInput& input, const engine::FitOutcome& outcome,
               const engine::FitDiagnostics& d,
               const std::optional<engine::Refinement>& refinement) {
  json report;
  report["result"] = resultName(outcome.result);
  if (outcome.error) report["message"] = outcome.errorMessage();
  report["tested"] = outcome.tested;
  report["settings"] = {{"focus", input.focus}, {"maxErr", input.maxErr}, {"step", input.step}};
  report["start"] = parameters(input.centre);
  report["sweepValues"] = perParameter(outcome.sweepValues);

  json grid = nullptr;
  if (d.at) {
    grid = parameters(d.at->params);
    grid["point"] = d.accepted ? "accepted" : "closest";
    grid["index"] = perParameter(d.at->index);
    grid["worstError"] = numberOrNull(d.worstError);
    json edge = json::array();
    for (std::size_t i = 0; i < 3; ++i)
      if (d.onEdge[i]) edge.push_back(engine::kFitParameterNames[i]);
    grid["onEdge"] = edge;
  } else if (outcome.result == engine::FitResult::Error && outcome.point) {
    grid = parameters(outcome.point->params);
    grid["point"] = "raised the error";
    grid["index"] = perParameter(outcome.point->index);
  }
  report["grid"] = grid;
  report["points"] = pointRows(d.points);

  json warnings = json::array();
  if (const std::string edge = edgeWarning(d); !edge.empty()) warnings.push_back(edge);
  report["warnings"] = warnings;

  json refined = nullptr;
  if (refinement) {
    refined = parameters(refinement->params);
    refined["worstError"] = refinement->worstError;
    refined["startWorstError"] = std::isfinite(refinement->startError)
                                     ? json(refinement->startError)
                                     : json(nullptr);
    refined["evaluations"] = refinement->evaluations;
    refined["points"] = pointRows(engine::diagnosePoints(refinement->params, input.points));
  }
  report["refined"] = refined;
  return report;
}

}  // namespace cli
