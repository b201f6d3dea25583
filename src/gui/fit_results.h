// The fit's results panel, opened from the approximation dialog: what the
// last fit found and how good it is. A summary (outcome, grid points tested,
// the worst-point error, the closest point on failure), a warning when a
// parameter lies on the edge of the search box, the parameters at the start,
// of the grid and of the minimax refinement side by side, a table of the
// measured points against both, and a picture of the points and curves.
// "Apply refined" writes the refinement into the model and the control
// window's boxes, as a successful fit does with the grid's point.
#pragma once

#include <QWidget>
#include <optional>

#include "core/fit/fit.h"
#include "core/fit/fit_diagnostics.h"
#include "core/fit/fit_refine.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace gui::approxSD {

// Everything the panel shows of one fit.
struct FitReport {
  fit::FitInput input;
  fit::FitOutcome outcome;
  fit::FitDiagnostics diagnostics;
  std::optional<fit::Refinement> refinement;
};

// Diagnoses an outcome and refines from its accepted (or closest) point.
FitReport makeFitReport(const fit::FitInput& input, const fit::FitOutcome& outcome);

class FitResultsPanel final : public QWidget {
 public:
  FitResultsPanel();

  void showReport(const FitReport& report);
  void btnApplyRefinedClick();

  QLabel* summary = nullptr;
  QLabel* warning = nullptr;
  QTableWidget* parameters = nullptr;
  QTableWidget* points = nullptr;
  QLabel* picture = nullptr;
  QPushButton* btnApplyRefined = nullptr;

 private:
  std::optional<model::engine::SelfDischargeParams> refined_;
};

}  // namespace gui::approxSD
