// The approximation dialog: measured self-discharge points (temperature,
// storage days, percent left) are entered in a grid, the fit of K, k and ofs
// is run over them, and a successful result is written into the control
// window. A test field evaluates the self-discharge law for a typed
// temperature and storage time.
//
// Below the dialog's design area: the grid's points to and from a CSV file
// (temperature,days,percent), a button that clears every row to the
// neutral point, and a status line that says which cell a failed
// conversion came from and what an import or export did.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/model/settings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace gui::approxSD {

class PointGrid;
class FitResultsPanel;

class TApproximateSDForm final : public QWidget {
 public:
  TApproximateSDForm();
  ~TApproximateSDForm() override;

  // Handlers, in the order the dialog declares them.
  void FormShow();
  void btnApproxClick();
  void inpApproxFocusChange();
  void inpApproxAccuracyChange();
  void inpTestQtChange();
  // Opens the panel with the last fit's diagnostics and refinement.
  void btnFitResultsClick();
  // The grid from a points file: all or nothing.
  void btnImportPointsClick();
  // The grid's twenty rows to a points file, in point form.
  void btnExportPointsClick();
  // Every point row back to the neutral 0, 0, 100.
  void btnClearPointsClick();

  PointGrid* inpXYset = nullptr;
  QPushButton* btnApprox = nullptr;
  QLineEdit* inpMaxApproxErr = nullptr;
  QLineEdit* inpApproxFocus = nullptr;
  QLineEdit* inpApproxAccuracy = nullptr;
  QLineEdit* inpTestQt = nullptr;
  QLineEdit* inpTestQtemp = nullptr;
  QLabel* lNoCycles = nullptr;
  QLabel* outQLabel = nullptr;
  QPushButton* btnFitResults = nullptr;
  QPushButton* btnImportPoints = nullptr;
  QPushButton* btnExportPoints = nullptr;
  QPushButton* btnClearPoints = nullptr;
  QStatusBar* statusLine = nullptr;

  FitResultsPanel& results() { return *results_; }

  // The grid's twenty point rows: temperature, days, percent.
  using PointTexts = std::array<std::array<QString, 3>, model::engine::kFitPoints>;
  // The points as the grid holds them now.
  PointTexts points() const;
  // Shows `points` in the grid now and at every later show of the dialog,
  // in place of the built-in points, so that the points of an opened
  // session are what the dialog opens with.
  void showPoints(const PointTexts& points);
  // The dialog's boxes and points as the program starts with them, numbers
  // in the locale's form.
  void showDefaults();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  void createPointsControls();
  void connectHandlers();
  // Notes the cell or box holding a text the fit's conversion refused
  // (`pointIndex`: the point being converted, if any), so that the error's
  // guard shows it to the user.
  void noteFailedText(const std::string& text, std::optional<std::size_t> pointIndex);
  void updateCycleCount();
  // Names the row's cell whose conversion failed, and why, in the status
  // line.
  void showCellError(int row);
  // Shows `message` in the status line and raises it for the message box.
  [[noreturn]] void fail(const QString& message);
  void showPointsOnShow();

  std::unique_ptr<FitResultsPanel> results_;
  // The points file last imported or exported, where the next pick starts.
  QString pointsFile_;
  // What every show writes into the grid's point rows.
  PointTexts pointsOnShow_;
};

// Writes the engine's sdOfs, sdk and sdKb into the control window's boxes.
void copyFitToControls();

}  // namespace gui::approxSD
