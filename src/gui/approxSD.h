// The approximation dialog: measured self-discharge points (temperature,
// storage days, percent left) are entered in a grid, the fit of K, k and ofs
// is run over them, and a successful result is written into the control
// window. A test field evaluates the self-discharge law for a typed
// temperature and storage time.
#pragma once

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace approxSD {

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

  FitResultsPanel& results() { return *results_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  void updateCycleCount();

  std::unique_ptr<FitResultsPanel> results_;
};

// Writes the engine's sdOfs, sdk and sdKb into the control window's boxes.
void copyFitToControls();

}  // namespace approxSD
