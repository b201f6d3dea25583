#include "cli/fit_command.h"

#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/controls.h"
#include "cli/files_apart.h"
#include "cli/fit_input.h"
#include "cli/fit_report.h"
#include "cli/progress_bar.h"
#include "core/fit/fit.h"
#include "core/fit/fit_diagnostics.h"
#include "core/fit/fit_refine.h"
#include "core/fit/fit_texts.h"
#include "core/formats/points_file.h"
#include "core/model/engine.h"
#include "core/numeric/numeric.h"
#include "core/raster/cairo_canvas.h"
#include "core/report/report_plot.h"
#include "core/text/atomic_file.h"
#include "core/text/numtext.h"
#include "core/text/visible_text.h"

namespace cli {

namespace {

// The points of the file named on the command line; a file that cannot be
// read or that the reader refuses is a usage error naming the file.
formats::points_file::Points readPoints(const std::string& path) {
  try {
    return formats::points_file::readPoints(path);
  } catch (const formats::points_file::ReadError& e) {
    throw UsageError(text::visible_text::visibleText(path) + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
}

// The session's grid as the rows of a points file; a cell that fails to
// convert is named by its row instead of a line.
formats::points_file::Points sessionPoints(const PointTexts& grid) {
  formats::points_file::Points points;
  points.texts = grid;
  points.count = static_cast<int>(grid.size());
  return points;
}

}  // namespace

int fitCommand(const FitOptions& options) {
  // The fit converts every box it is given: one whose text is not a number
  // is named before the points are read or anything is searched.
  for (const Override& o : options.overrides) checkConverts(o.name, o.text);
  const bool fromSession = options.pointsPath.empty();
  {
    std::vector<NamedFile> inputs;
    if (!fromSession) inputs.push_back({"the points file", options.pointsPath});
    if (options.sessionPath) inputs.push_back({"--session", *options.sessionPath});
    std::vector<NamedFile> outputs;
    if (options.reportPath) outputs.push_back({"--report", *options.reportPath});
    if (options.picturePath) outputs.push_back({"--picture", *options.picturePath});
    checkFilesApart(inputs, outputs, true);
  }
  const formats::points_file::Points points =
      fromSession ? sessionPoints(options.sessionPoints.value()) : readPoints(options.pointsPath);
  // The report is opened before the search, so that a path that cannot be
  // written fails at once rather than after minutes of fitting.
  std::optional<text::atomic_file::AtomicFile> reportFile;
  std::optional<text::atomic_file::AtomicFile> pictureFile;
  try {
    if (options.reportPath) reportFile.emplace(*options.reportPath);
    if (options.picturePath) pictureFile.emplace(*options.picturePath);
  } catch (const text::atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
  model::engine::Model model;
  model::engine::State& s = model.state;
  fit::FitInput input;
  fit::FitOutcome outcome;
  try {
    input = fitInputOf(options.overrides, points, !fromSession, s);
  } catch (const FitInputError& e) {
    std::cout << "error: " << e.what() << '\n';
    return kExitFailed;
  }
  {
    // A search over a fine grid takes minutes: its progress on a terminal.
    ProgressBar bar(stderr);
    std::mutex barLock;
    fit::FitControl control;
    if (bar.enabled())
      control.progressed = [&] {
        const std::lock_guard<std::mutex> lock(barLock);
        const std::uint64_t total = control.total.load();
        if (total > 0)
          bar.update(static_cast<double>(control.done.load()) / static_cast<double>(total), "fit");
      };
    outcome = fit::searchFit(input, &control);
    const std::lock_guard<std::mutex> lock(barLock);
    bar.clear();
  }
  fit::applyFit(outcome, s);

  if (outcome.error) {
    std::cout << "error: " << text::visible_text::visibleText(outcome.errorMessage()) << '\n';
  } else if (outcome.result == fit::FitResult::Passed) {
    std::cout << "Approximation successfully done\n"
              << "inpSelfDischarge: " << text::numtext::numberText(s.sdOfs) << '\n'
              << "inpk: " << text::numtext::numberText(s.sdk) << '\n'
              << "inpKb: " << text::numtext::numberText(s.sdKb) << '\n';
  } else {
    std::cout << "Approximation failed. Please decrease accuracy (increse max. error)\n";
  }
  if (!outcome.error)
    std::cout << "tested: " << text::numtext::integerText(static_cast<std::int64_t>(outcome.tested))
              << '\n';

  if (options.refine || options.reportPath || options.picturePath) {
    const fit::FitDiagnostics diagnostics = fit::diagnoseFit(input, outcome);
    std::optional<fit::Refinement> refinement;
    if (diagnostics.at) refinement = fit::refineFit(diagnostics.at->params, input.points);
    // An error's message stays the last line, as without --refine.
    if (options.refine && refinement && !outcome.error) {
      std::cout << "refined inpSelfDischarge: " << text::numtext::numberText(refinement->params.ofs)
                << '\n'
                << "refined inpk: " << text::numtext::numberText(refinement->params.k) << '\n'
                << "refined inpKb: " << text::numtext::numberText(refinement->params.kb) << '\n'
                << "refined worst error: " << text::numtext::numberText(refinement->worstError)
                << " (grid: " << text::numtext::numberText(refinement->startError) << ")\n";
    }
    if (options.reportPath) {
      std::cout.flush();
      try {
        reportFile->write(fitReport(input, outcome, diagnostics, refinement).dump(2) + "\n");
        reportFile->commit();
      } catch (const text::atomic_file::WriteError& e) {
        throw UsageError(e.what());
      }
    }
    if (options.picturePath) {
      std::optional<model::engine::SelfDischargeParams> grid;
      if (diagnostics.at) grid = diagnostics.at->params;
      std::optional<model::engine::SelfDischargeParams> refined;
      if (refinement) refined = refinement->params;
      constexpr int kWidth = 800, kHeight = 500;
      try {
        pictureFile->write(raster::picture::render(
            raster::picture::formatOf(*options.picturePath).value_or(raster::picture::Format::Png),
            kWidth, kHeight, [&](raster::picture::Painter& p) {
              report::report_plot::drawFit(p, kWidth, kHeight, input.points, grid, refined,
                                           report::report_plot::paperStyle());
            }));
        pictureFile->commit();
      } catch (const text::atomic_file::WriteError& e) {
        throw UsageError(e.what());
      }
    }
  }
  return outcome.result == fit::FitResult::Passed ? kExitOk : kExitFailed;
}

}  // namespace cli
