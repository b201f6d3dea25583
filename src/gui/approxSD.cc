#include "gui/approxSD.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <array>
#include <exception>

#include "core/engine.h"
#include "core/fit.h"
#include "core/fit_texts.h"
#include "core/numeric.h"
#include "core/numtext.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/fit_progress.h"
#include "gui/fit_results.h"
#include "gui/platform.h"
#include "gui/point_grid.h"

namespace approxSD {

namespace {

// The grid after every show: the heading, seven measured points and neutral
// rows (0 °C, 0 days, 100 %) that every parameter triple meets.
constexpr int kDefaultRows = 8;
constexpr std::array<std::array<const char*, 3>, kDefaultRows> kDefaultTable = {{
    {"Temperature", "Time [days]", "% of charge"},
    {"45", "25", "80"},
    {"45", "50", "60"},
    {"45", "100", "30"},
    {"0", "0", "100"},
    {"25", "150", "70"},
    {"25", "100", "78"},
    {"25", "50", "90"},
}};
constexpr std::array<const char*, 3> kNeutralRow = {"0", "0", "100"};

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->move(platform::scaled(QPoint(x, y)));
  label->adjustSize();
  return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, const QRect& design) {
  auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
  edit->setObjectName(name);
  edit->setGeometry(platform::scaled(design));
  return edit;
}

void setCaption(QLabel* label, const QString& caption) {
  label->setText(caption);
  label->adjustSize();
}

double toDouble(long double value) {
  return numeric::toDouble(numeric::Ext(value));
}

}  // namespace

TApproximateSDForm::~TApproximateSDForm() = default;

TApproximateSDForm::TApproximateSDForm() {
  setObjectName("ApproximateSDForm");
  setWindowTitle("Approximate Self-discharge by Xn,Yn set");
  // A fixed dialog border with a close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(platform::formFont());
  setFixedSize(platform::scaled(QSize(417, 380)));
  move(platform::scaled(QPoint(192, 106)));
  createControls();
}

void TApproximateSDForm::createControls() {
  inpXYset = new PointGrid(this);
  // Docked to the left edge over the full height.
  inpXYset->setGeometry(0, 0, platform::scaled(225), height());

  btnApprox = new QPushButton("approx.", this);
  btnApprox->setObjectName("btnApprox");
  btnApprox->setGeometry(platform::scaled(QRect(232, 8, 177, 25)));

  makeLabel(this, "Label1", "Max. error of approximation (abs)", 232, 40);
  inpMaxApproxErr = makeEdit(this, "inpMaxApproxErr", "0.05", QRect(248, 64, 89, 21));
  makeLabel(this, "Label3", "focus on +/- % of current values", 232, 104);
  makeLabel(this, "Label4", "K, k, ofs:", 232, 128);
  inpApproxFocus = makeEdit(this, "inpApproxFocus", "20", QRect(248, 152, 89, 21));
  makeLabel(this, "Label2", "and accuracy % (step) ", 240, 184);
  inpApproxAccuracy = makeEdit(this, "inpApproxAccuracy", "0.5", QRect(248, 208, 57, 21));
  lNoCycles = makeLabel(this, "lNoCycles", "lNoCycles", 320, 208);
  makeLabel(this, "Label5", "Enter # days, Q%", 240, 248);
  makeLabel(this, "Label6", "time[days]:", 240, 280);
  inpTestQt = makeEdit(this, "inpTestQt", "100", QRect(304, 272, 97, 21));
  makeLabel(this, "Label7", "temp.:", 240, 304);
  inpTestQtemp = makeEdit(this, "inpTestQtemp", "45", QRect(304, 296, 97, 21));
  outQLabel = makeLabel(this, "outQLabel", "Here you can see %of Q", 240, 344);
  btnFitResults = new QPushButton(QCoreApplication::translate("approxSD", "Fit results ..."), this);
  btnFitResults->setObjectName("btnFitResults");
  btnFitResults->setGeometry(platform::scaled(QRect(232, 358, 177, 21)));
  results_ = std::make_unique<FitResultsPanel>();

  setTabOrder(inpXYset, btnApprox);
  setTabOrder(btnApprox, inpMaxApproxErr);
  setTabOrder(inpMaxApproxErr, inpApproxAccuracy);
  setTabOrder(inpApproxAccuracy, inpApproxFocus);
  setTabOrder(inpApproxFocus, inpTestQt);
  setTabOrder(inpTestQt, inpTestQtemp);
  setTabOrder(inpTestQtemp, btnFitResults);

  const auto guardedSlot = [this](void (TApproximateSDForm::*handler)()) {
    return [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); };
  };
  connect(btnApprox, &QPushButton::clicked, this, guardedSlot(&TApproximateSDForm::btnApproxClick));
  connect(btnFitResults, &QPushButton::clicked, this,
          guardedSlot(&TApproximateSDForm::btnFitResultsClick));
  connect(inpApproxFocus, &QLineEdit::textChanged, this,
          guardedSlot(&TApproximateSDForm::inpApproxFocusChange));
  connect(inpApproxAccuracy, &QLineEdit::textChanged, this,
          guardedSlot(&TApproximateSDForm::inpApproxAccuracyChange));
  connect(inpTestQt, &QLineEdit::textChanged, this,
          guardedSlot(&TApproximateSDForm::inpTestQtChange));
}

void TApproximateSDForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) platform::guarded([this] { FormShow(); });
}

void TApproximateSDForm::FormShow() {
  for (int row = 0; row < PointGrid::kRows; ++row) {
    const auto& cells =
        row < kDefaultRows ? kDefaultTable[static_cast<std::size_t>(row)] : kNeutralRow;
    for (int column = 0; column < PointGrid::kColumns; ++column)
      inpXYset->setCellText(column, row,
                            QString::fromUtf8(cells[static_cast<std::size_t>(column)]));
  }
}

void TApproximateSDForm::btnApproxClick() {
  engine::FitTexts texts;
  for (int row = 1; row < PointGrid::kRows; ++row)
    for (int column = 0; column < PointGrid::kColumns; ++column)
      texts.points[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] =
          inpXYset->cellText(column, row).toStdString();
  texts.focus = inpApproxFocus->text().toStdString();
  texts.accuracy = inpApproxAccuracy->text().toStdString();
  texts.maxErr = inpMaxApproxErr->text().toStdString();
  const engine::FitInput input =
      engine::convertFitTexts(texts, platform::decimalSeparator(), engine::state);

  // Until the result has been shown and written, nothing else may change
  // the model: a plot falling due meanwhile waits, and a close of the
  // control window takes effect afterwards.
  const platform::EngineBusy busy;
  const engine::FitOutcome outcome = fitWithProgress(input);
  engine::applyFit(outcome);
  if (outcome.result != engine::FitResult::Cancelled) {
    const FitReport report = makeFitReport(input, outcome);
    results_->showReport(report);
  }
  switch (outcome.result) {
    case engine::FitResult::Passed:
      platform::messageBox("Approximation successfully done");
      copyFitToControls();
      break;
    case engine::FitResult::Failed:
      platform::messageBox("Approximation failed. Please decrease accuracy (increse max. error)");
      break;
    case engine::FitResult::Cancelled:
      // K, k and ofs are as before the click, as after a failed search.
      platform::messageBox(
          QCoreApplication::translate("approxSD", "Approximation cancelled").toStdString());
      break;
    case engine::FitResult::Refused:
    case engine::FitResult::Error:
      std::rethrow_exception(outcome.error);
  }
}

void TApproximateSDForm::btnFitResultsClick() {
  platform::showWindow(results_.get());
}

void TApproximateSDForm::inpApproxFocusChange() {
  updateCycleCount();
}
void TApproximateSDForm::inpApproxAccuracyChange() {
  updateCycleCount();
}

void TApproximateSDForm::updateCycleCount() {
  if (inpApproxFocus->text().isEmpty() || inpApproxAccuracy->text().isEmpty()) return;
  const double focus = toDouble(platform::textValue(inpApproxFocus->text()));
  const double accuracy = toDouble(platform::textValue(inpApproxAccuracy->text()));
  // The percent figures go in as typed: the quotient is the same as with
  // fractions.
  if (accuracy > 0)
    setCaption(lNoCycles,
               QString::fromStdString(numtext::integerText(engine::fitCycles(focus, accuracy))));
}

void TApproximateSDForm::inpTestQtChange() {
  if (inpTestQt->text().isEmpty() || inpTestQtemp->text().isEmpty()) return;
  const float days = numeric::toSingle(numeric::Ext(platform::textValue(inpTestQt->text())));
  const float temperature =
      numeric::toSingle(numeric::Ext(platform::textValue(inpTestQtemp->text())));
  setCaption(outQLabel, platform::numberText(engine::sdRemaining(temperature, days)));
}

void copyFitToControls() {
  ctrls::Tcontrols_w& controls = *app::controls_w;
  controls.inpSelfDischarge->setText(platform::numberText(engine::state.sdOfs));
  controls.inpk->setText(platform::numberText(engine::state.sdk));
  controls.inpKb->setText(platform::numberText(engine::state.sdKb));
}

}  // namespace approxSD
