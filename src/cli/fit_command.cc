#include "cli/fit_command.h"

#include <iostream>
#include <optional>
#include <string>

#include "cli/controls.h"
#include "cli/fit_report.h"
#include "core/engine.h"
#include "core/fit.h"
#include "core/fit_diagnostics.h"
#include "core/fit_refine.h"
#include "core/fit_texts.h"
#include "core/numeric.h"
#include "core/numtext.h"
#include "core/points_file.h"
#include "core/visible_text.h"

namespace cli {

namespace {

// The points of the file named on the command line; a file that cannot be
// read or that the reader refuses is a usage error naming the file.
points_file::Points readPoints(const std::string& path) {
  try {
    return points_file::readPoints(path);
  } catch (const points_file::ReadError& e) {
    throw UsageError(visibleText(path) + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

std::string boxText(const FitOptions& options, std::string_view name) {
  for (const Override& o : options.overrides)
    if (o.name == name) return o.text;
  const std::optional<settings::Key> key = settings::find(name);
  return key ? std::string(settings::row(*key).defaultText) : std::string();
}

// The session's grid as the rows of a points file; a cell that fails to
// convert is named by its row instead of a line.
points_file::Points sessionPoints(const PointTexts& grid) {
  points_file::Points points;
  points.texts = grid;
  points.count = static_cast<int>(grid.size());
  return points;
}

}  // namespace

int fitCommand(const FitOptions& options) {
  const bool fromSession = options.pointsPath.empty();
  const points_file::Points points =
      fromSession ? sessionPoints(options.sessionPoints.value()) : readPoints(options.pointsPath);
  engine::Model model;
  engine::State& s = model.state;
  engine::FitInput input;
  engine::FitOutcome outcome;
  // The row being converted, to name its line with the conversion's
  // message.
  std::optional<std::size_t> row;
  try {
    storeSelfDischargeBoxes(s, options.overrides);
    const engine::FitTexts texts{points.texts, boxText(options, "inpApproxFocus"),
                                 boxText(options, "inpApproxAccuracy"),
                                 boxText(options, "inpMaxApproxErr")};
    input = engine::convertFitTexts(texts, ".", s, &row);
  } catch (const numtext::ConversionError& e) {
    const int line = !row ? 0 : fromSession ? static_cast<int>(*row) + 1 : points.lines[*row];
    // The whole text, NUL bytes and all, with control characters visible.
    const std::string where = fromSession ? "points row " : "line ";
    std::cout << "error: " << (line > 0 ? where + std::to_string(line) + ": " : "")
              << visibleText(e.message()) << '\n';
    return kExitFailed;
  } catch (const std::exception& e) {
    std::cout << "error: " << visibleText(e.what()) << '\n';
    return kExitFailed;
  }
  outcome = engine::searchFit(input);
  engine::applyFit(outcome, s);

  if (outcome.error) {
    std::cout << "error: " << visibleText(outcome.errorMessage()) << '\n';
  } else if (outcome.result == engine::FitResult::Passed) {
    std::cout << "Approximation successfully done\n"
              << "inpSelfDischarge: " << numtext::numberText(s.sdOfs) << '\n'
              << "inpk: " << numtext::numberText(s.sdk) << '\n'
              << "inpKb: " << numtext::numberText(s.sdKb) << '\n';
  } else {
    std::cout << "Approximation failed. Please decrease accuracy (increse max. error)\n";
  }
  if (!outcome.error)
    std::cout << "tested: " << numtext::integerText(static_cast<std::int64_t>(outcome.tested))
              << '\n';

  if (options.refine || options.reportPath) {
    const engine::FitDiagnostics diagnostics = engine::diagnoseFit(input, outcome);
    std::optional<engine::Refinement> refinement;
    if (diagnostics.at) refinement = engine::refineFit(diagnostics.at->params, input.points);
    // An error's message stays the last line, as without --refine.
    if (options.refine && refinement && !outcome.error) {
      std::cout << "refined inpSelfDischarge: " << numtext::numberText(refinement->params.ofs)
                << '\n'
                << "refined inpk: " << numtext::numberText(refinement->params.k) << '\n'
                << "refined inpKb: " << numtext::numberText(refinement->params.kb) << '\n'
                << "refined worst error: " << numtext::numberText(refinement->worstError)
                << " (grid: " << numtext::numberText(refinement->startError) << ")\n";
    }
    if (options.reportPath) {
      std::cout.flush();
      writeFileAtomically(*options.reportPath,
                          fitReport(input, outcome, diagnostics, refinement).dump(2) + "\n");
    }
  }
  return outcome.result == engine::FitResult::Passed ? kExitOk : kExitFailed;
}

}  // namespace cli
