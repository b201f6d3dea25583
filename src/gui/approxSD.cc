/*
 * Runs the dialog that fits the self-discharge parameters to a grid of measured points. Cells and
 * boxes hold text until a handler converts it: the fit button gathers the texts, converts them,
 * searches with a progress display, applies the outcome to the shared model and, on success,
 * copies the parameters to the control window. Import and export move the same cells from and to a
 * file, checking every field before anything is changed or written. Handlers report bad input by
 * throwing, so each is connected through platform::guarded().
 */
#include "gui/approxSD.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/fit/fit.h"
#include "core/fit/fit_texts.h"
#include "core/formats/points_file.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/settings.h"
#include "core/numeric/numeric.h"
#include "core/text/atomic_file.h"
#include "core/text/numtext.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/fit_progress.h"
#include "gui/fit_results.h"
#include "gui/platform.h"
#include "gui/point_grid.h"

namespace gui::approxSD {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The design area of the dialog; the points buttons and the status line lie
// below it.
constexpr QSize kDesignSize(417, 380);

// The columns as a points file names them.
constexpr std::array<const char*, 3> kFieldNames = {"temperature", "days", "percent"};

// Encodes the path the way Qt encodes file names for the system, since the file functions used
// here take a std::string.
std::string fileName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->move(platform::scaled(QPoint(x, y)));
  label->adjustSize();
  return label;
}

// An edit box named as its setting; its text is set with the dialog's
// defaults.
QLineEdit* makeEdit(QWidget* parent, model::settings::Key key, const QRect& design) {
  // The object name is more than a label for debugging: showDefaults() finds the box by it, so it
  // has to equal the setting's name.
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(toQString(model::settings::row(key).name));
  edit->setGeometry(platform::scaled(design));
  platform::showWholeTextAsTip(edit);
  return edit;
}

// A new text can be wider than the old one, so the label is resized first and then the captions of
// the whole parent are fitted again.
void setCaption(QLabel* label, const QString& caption) {
  label->setText(caption);
  label->adjustSize();
  platform::fitCaptions(*label->parentWidget());
}

double toDouble(long double value) {
  return numeric::toDouble(numeric::Ext(value));
}

}  // namespace

// Defaulted here, where fit_results.h is included and FitResultsPanel is a complete type, as
// deleting it through results_ requires.
TApproximateSDForm::~TApproximateSDForm() = default;

// The three steps at the end depend on their order: createPointsControls() continues the tab order
// from btnFitResults, and connectHandlers() needs the buttons and boxes that createControls()
// makes.
TApproximateSDForm::TApproximateSDForm() {
  setObjectName("ApproximateSDForm");
  setWindowTitle("Approximate Self-discharge by Xn,Yn set");
  // A fixed dialog border with a close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(platform::formFont());
  setFixedSize(platform::scaled(kDesignSize));
  move(platform::scaled(QPoint(192, 106)));
  createControls();
  createPointsControls();
  connectHandlers();
}

void TApproximateSDForm::createControls() {
  inpXYset = new PointGrid(this);
  // Docked to the left edge over the full height of the design area.
  inpXYset->setGeometry(0, 0, platform::scaled(225), platform::scaled(kDesignSize.height()));

  btnApprox = new QPushButton("approx.", this);
  btnApprox->setObjectName("btnApprox");
  btnApprox->setGeometry(platform::scaled(QRect(232, 8, 177, 25)));

  makeLabel(this, "Label1", "Max. error of approximation (abs)", 232, 40);
  inpMaxApproxErr = makeEdit(this, model::settings::Key::inpMaxApproxErr, QRect(248, 64, 89, 21));
  makeLabel(this, "Label3", "focus on +/- % of current values", 232, 104);
  makeLabel(this, "Label4", "K, k, ofs:", 232, 128);
  inpApproxFocus = makeEdit(this, model::settings::Key::inpApproxFocus, QRect(248, 152, 89, 21));
  makeLabel(this, "Label2", "and accuracy % (step) ", 240, 184);
  inpApproxAccuracy =
      makeEdit(this, model::settings::Key::inpApproxAccuracy, QRect(248, 208, 57, 21));
  // Shows its own name as a caption until updateCycleCount() first writes a count into it.
  lNoCycles = makeLabel(this, "lNoCycles", "lNoCycles", 320, 208);
  makeLabel(this, "Label5", "Enter # days, Q%", 240, 248);
  makeLabel(this, "Label6", "time[days]:", 240, 280);
  inpTestQt = makeEdit(this, model::settings::Key::inpTestQt, QRect(304, 272, 97, 21));
  makeLabel(this, "Label7", "temp.:", 240, 304);
  inpTestQtemp = makeEdit(this, model::settings::Key::inpTestQtemp, QRect(304, 296, 97, 21));
  outQLabel = makeLabel(this, "outQLabel", "Here you can see %of Q", 240, 344);
  btnFitResults = new QPushButton(QCoreApplication::translate("approxSD", "Fit results ..."), this);
  btnFitResults->setObjectName("btnFitResults");
  btnFitResults->setGeometry(platform::scaled(QRect(232, 358, 177, 21)));
  // Created without a parent and owned by results_, so it is not a child of this dialog;
  // btnFitResultsClick() shows it on request.
  results_ = std::make_unique<FitResultsPanel>();
  platform::fitCaptions(*this);
  // Before the change handlers are connected, as the texts a form is
  // designed with.
  showDefaults();

  // Each call places its second widget after its first, so the calls form a chain in which every
  // widget is positioned before the next one is attached to it.
  setTabOrder(inpXYset, btnApprox);
  setTabOrder(btnApprox, inpMaxApproxErr);
  setTabOrder(inpMaxApproxErr, inpApproxAccuracy);
  setTabOrder(inpApproxAccuracy, inpApproxFocus);
  setTabOrder(inpApproxFocus, inpTestQt);
  setTabOrder(inpTestQt, inpTestQtemp);
  setTabOrder(inpTestQtemp, btnFitResults);
}

void TApproximateSDForm::connectHandlers() {
  // Turns a member function into a slot that runs inside platform::guarded(). The handlers throw
  // on bad input, and an exception must not travel through Qt's signal delivery.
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

void TApproximateSDForm::createPointsControls() {
  // A row of buttons and the status line below the design area: every
  // control of the design keeps its place and the dialog grows downwards.
  const int top = kDesignSize.height() + 4;
  // Each entry pairs a button's member pointer with its name, caption and left edge in design
  // units. At 129 wide and 136 apart the buttons leave gaps of 7, and the last ends at 280 + 129 =
  // 409 of the 417 available.
  const struct {
    QPushButton* TApproximateSDForm::*field;
    const char* name;
    const char* caption;
    int x;
  } buttons[] = {
      {&TApproximateSDForm::btnImportPoints, "btnImportPoints", "Import points...", 8},
      {&TApproximateSDForm::btnExportPoints, "btnExportPoints", "Export points...", 144},
      {&TApproximateSDForm::btnClearPoints, "btnClearPoints", "Clear", 280},
  };
  for (const auto& b : buttons) {
    auto* button = new QPushButton(tr(b.caption), this);
    button->setObjectName(b.name);
    button->setGeometry(platform::scaled(QRect(b.x, top, 129, 25)));
    // Stores the new button in the member that the table entry points to; the tab order and the
    // connections below read those members.
    this->*b.field = button;
  }
  statusLine = new QStatusBar(this);
  statusLine->setObjectName("statusLine");
  statusLine->setSizeGripEnabled(false);
  // In design units the row starts at 380 + 4 = 384 and the status line at 384 + 25 + 4 = 413.
  // Only that is scaled: the status line's height comes from its size hint, already in pixels.
  const int statusTop = platform::scaled(top + 25 + 4);
  const int statusHeight = statusLine->sizeHint().height();
  statusLine->setGeometry(0, statusTop, width(), statusHeight);
  // Replaces the fixed size set in the constructor; the width stays and the height now ends at the
  // status line.
  setFixedSize(width(), statusTop + statusHeight);

  setTabOrder(btnFitResults, btnImportPoints);
  setTabOrder(btnImportPoints, btnExportPoints);
  setTabOrder(btnExportPoints, btnClearPoints);

  const auto onClick = [this](QPushButton* button, void (TApproximateSDForm::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
  };
  onClick(btnImportPoints, &TApproximateSDForm::btnImportPointsClick);
  onClick(btnExportPoints, &TApproximateSDForm::btnExportPointsClick);
  onClick(btnClearPoints, &TApproximateSDForm::btnClearPointsClick);
}

void TApproximateSDForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Skipping them keeps the cells as the user left them; only a show by the program
  // refills the grid.
  if (!event->spontaneous()) platform::guarded([this] { FormShow(); });
}

void TApproximateSDForm::FormShow() {
  showPointsOnShow();
}

// Fills the grid from pointsOnShow_, which showPoints() alone sets in this code. Cells typed,
// imported or cleared since then are overwritten.
void TApproximateSDForm::showPointsOnShow() {
  // Grid row 0 holds the headings, so point n of the arrays, counted from 0, stands in grid row n
  // + 1. The loops over the grid therefore start at row 1 and index with row - 1.
  for (int column = 0; column < PointGrid::kColumns; ++column)
    inpXYset->setCellText(
        column, 0, toQString(model::settings::kPointHeadings[static_cast<std::size_t>(column)]));
  for (int row = 1; row < PointGrid::kRows; ++row)
    for (int column = 0; column < PointGrid::kColumns; ++column)
      inpXYset->setCellText(
          column, row,
          pointsOnShow_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)]);
}

void TApproximateSDForm::showPoints(const PointTexts& points) {
  pointsOnShow_ = points;
  showPointsOnShow();
}

// Returns the cells as typed, without converting or checking them.
TApproximateSDForm::PointTexts TApproximateSDForm::points() const {
  PointTexts texts;
  for (int row = 1; row < PointGrid::kRows; ++row)
    for (int column = 0; column < PointGrid::kColumns; ++column)
      texts[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] =
          inpXYset->cellText(column, row);
  return texts;
}

void TApproximateSDForm::showDefaults() {
  // Only settings used by the fit or by its probe belong to this dialog. The lookup goes by object
  // name among direct children, and a setting without a box here is passed over.
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    if (setting.use != model::settings::Use::Fit && setting.use != model::settings::Use::FitProbe)
      continue;
    auto* edit = findChild<QLineEdit*>(toQString(setting.name), Qt::FindDirectChildrenOnly);
    if (edit) platform::setNumberText(edit, platform::localeText(setting.defaultText));
  }
  // The points, like the boxes, in the locale's form.
  PointTexts defaults;
  for (std::size_t row = 0; row < std::size_t{model::engine::kFitPoints}; ++row)
    for (std::size_t column = 0; column < 3; ++column)
      defaults[row][column] = platform::localeText(model::settings::kDefaultPoints[row][column]);
  showPoints(defaults);
}

// Does not return, and callers rely on that: the import and export handlers dereference their
// optional right after the check that calls it. The message goes to the status line first, so it
// stays readable there after the exception has been dealt with.
void TApproximateSDForm::fail(const QString& message) {
  statusLine->showMessage(message);
  throw std::runtime_error(message.toStdString());
}

// Finds the faulty cell by converting the row again, because the failed conversion reports only
// the row. The argument is a grid row, counted from 1; if all three cells convert, the status line
// is left alone.
void TApproximateSDForm::showCellError(int row) {
  // The row's cells in the order the conversion reads them: the first that
  // fails is the one that stopped it.
  for (const int column : {2, 1, 0}) {
    const QString text = inpXYset->cellText(column, row);
    try {
      toDouble(platform::textValue(text));
    } catch (const std::exception& e) {
      // A text that is no number gets fixed wording, while any other exception supplies its own,
      // so both complete the sentence "... is ...".
      const std::string reason = dynamic_cast<const text::numtext::ConversionError*>(&e)
                                     ? std::string("not a number")
                                     : e.what();
      // The three strings go in through one arg() call, which replaces their markers together.
      // Chained calls would take a "%4" typed into the cell for a marker.
      statusLine->showMessage(
          tr("Row %1, column \"%2\": '%3' is %4")
              .arg(row)
              .arg(inpXYset->cellText(column, 0), text, QString::fromStdString(reason)));
      return;
    }
  }
}

// Conversion comes first and may throw, which leaves the model untouched. After it the search
// runs, its outcome is applied, the report is filled and only then is the user told, so the
// message and the copied values match the model.
void TApproximateSDForm::btnApproxClick() {
  statusLine->clearMessage();
  fit::FitTexts texts;
  for (int row = 1; row < PointGrid::kRows; ++row)
    for (int column = 0; column < PointGrid::kColumns; ++column)
      texts.points[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] =
          inpXYset->cellText(column, row).toStdString();
  texts.focus = inpApproxFocus->text().toStdString();
  texts.accuracy = inpApproxAccuracy->text().toStdString();
  texts.maxErr = inpMaxApproxErr->text().toStdString();
  // Set by the conversion when a point's row is at fault, counted from 0, hence the + 1 for the
  // grid: index 2 is grid row 3. It stays empty when one of the three boxes failed.
  std::optional<std::size_t> failedRow;
  fit::FitInput input;
  try {
    input =
        fit::convertFitTexts(texts, platform::decimalSeparator(), app::model().state, &failedRow);
  } catch (const text::numtext::ConversionError& e) {
    // The status line names the cell and noteFailedText() marks where the text came from; the
    // rethrow then hands the error to the guard around the slot.
    if (failedRow) showCellError(static_cast<int>(*failedRow) + 1);
    noteFailedText(e.text(), failedRow);
    throw;
  } catch (const std::exception&) {
    // Errors other than a failed text conversion carry no text to look up, so only the cell is
    // named.
    if (failedRow) showCellError(static_cast<int>(*failedRow) + 1);
    throw;
  }

  // Until the result has been shown and written, nothing else may change
  // the model: a plot falling due meanwhile waits, and a close of the
  // control window takes effect afterwards.
  const platform::EngineBusy busy;
  const fit::FitOutcome outcome = fitWithProgress(input);
  // Called for every outcome, and before copyFitToControls(), which reads the parameters from the
  // model's state and not from the outcome.
  fit::applyFit(outcome, app::model().state);
  // A cancelled search leaves the previous report in place. Refused and failed ones are reported
  // too, before the switch below throws or shows its message.
  if (outcome.result != fit::FitResult::Cancelled) {
    const FitReport report = makeFitReport(input, outcome);
    results_->showReport(report);
  }
  switch (outcome.result) {
    case fit::FitResult::Passed:
      platform::messageBox("Approximation successfully done");
      // Only a passed fit reaches the control window's boxes. The busy guard is still held here,
      // since it lasts to the end of the function.
      copyFitToControls();
      break;
    case fit::FitResult::Failed:
      platform::messageBox("Approximation failed. Please decrease accuracy (increse max. error)");
      break;
    case fit::FitResult::Cancelled:
      // K, k and ofs are as before the click, as after a failed search.
      platform::messageBox(
          QCoreApplication::translate("approxSD", "Approximation cancelled").toStdString());
      break;
    case fit::FitResult::Refused:
    case fit::FitResult::Error:
      // Both results must carry an exception: rethrowing a null exception pointer is undefined
      // behaviour.
      std::rethrow_exception(outcome.error);
  }
}

void TApproximateSDForm::noteFailedText(const std::string& text,
                                        std::optional<std::size_t> pointIndex) {
  // The points convert row by row, percent, then days, then temperature,
  // then the three boxes: the first in that order that holds the text is
  // the one refused, since every one before it converted.
  if (pointIndex) {
    // Same shift from point index to grid row as in btnApproxClick(). With "x" in both the days
    // and the temperature cell, days is noted, because column 1 is tried before column 0.
    const int row = static_cast<int>(*pointIndex) + 1;
    for (const int column : {2, 1, 0})
      if (inpXYset->cellText(column, row).toStdString() == text) {
        inpXYset->noteCellSource(column, row);
        return;
      }
    // A failure within a point never comes from the boxes, so the search ends here even if no cell
    // matched.
    return;
  }
  for (QLineEdit* box : {inpApproxFocus, inpApproxAccuracy, inpMaxApproxErr})
    if (box->text().toStdString() == text) {
      platform::noteTextSource(box);
      return;
    }
}

void TApproximateSDForm::btnFitResultsClick() {
  platform::showWindow(results_.get());
}

void TApproximateSDForm::btnImportPointsClick() {
  const QString path =
      platform::chooseFile({platform::FileChoice::Open, tr("Import points"),
                            tr("Points (*.csv *.txt);;All files (*)"), pointsFile_});
  // An empty path means that no file was chosen; the grid and the status line stay as they are.
  if (path.isEmpty()) return;
  const QString name = QFileInfo(path).fileName();
  formats::points_file::Points points;
  try {
    points = formats::points_file::readPoints(fileName(path));
  } catch (const std::exception& e) {
    fail(tr("Nothing imported from %1: %2").arg(name, QString::fromUtf8(e.what())));
  }
  // Without this check a file with no points would replace the whole grid by neutral points.
  if (points.count == 0) fail(tr("Nothing imported: %1 holds no points").arg(name));

  // Every field is checked before any cell changes: a file is taken whole
  // or not at all. Rows the file leaves out are the neutral point.
  std::array<std::array<QString, PointGrid::kColumns>, model::engine::kFitPoints> cells;
  // First pass: each field is converted to the cell's form with the local decimal separator and
  // kept aside. fail() leaves the function at the first bad field, with the grid still unchanged.
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      const std::string& field = points.texts[r][c];
      const std::optional<std::string> cell =
          formats::points_file::cellText(field, platform::decimalSeparator());
      if (!cell)
        fail(tr("Nothing imported from %1: line %2, %3: '%4' is not a number")
                 .arg(name)
                 .arg(points.lines[r])
                 .arg(QString::fromUtf8(kFieldNames[c]), QString::fromStdString(field)));
      cells[r][c] = QString::fromStdString(*cell);
    }
  }
  for (int row = 1; row < PointGrid::kRows; ++row)
    for (int column = 0; column < PointGrid::kColumns; ++column)
      inpXYset->setCellText(
          column, row, cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)]);
  // Remembered only after a complete import, so a refused file does not become the suggestion in
  // the next import or export dialog.
  pointsFile_ = path;
  statusLine->showMessage(points.count == 1
                              ? tr("Imported 1 point from %1").arg(name)
                              : tr("Imported %1 points from %2").arg(points.count).arg(name));
}

void TApproximateSDForm::btnExportPointsClick() {
  // The cells are checked first, so that nobody picks a file for nothing.
  formats::points_file::Rows rows;
  // The reverse of the import: every cell is turned into the file's form, and the first one that
  // is not a number ends the export with its row and heading.
  for (int row = 1; row < PointGrid::kRows; ++row) {
    for (int column = 0; column < PointGrid::kColumns; ++column) {
      const QString text = inpXYset->cellText(column, row);
      const std::optional<std::string> field =
          formats::points_file::fieldText(text.toStdString(), platform::decimalSeparator());
      if (!field)
        fail(tr("Nothing exported: row %1, column \"%2\": '%3' is not a number")
                 .arg(row)
                 .arg(inpXYset->cellText(column, 0), text));
      rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column)] = *field;
    }
  }
  // Offers the file last imported or exported, or a default name if there has been none.
  const QString suggested = pointsFile_.isEmpty() ? QStringLiteral("points.csv") : pointsFile_;
  const QString path = platform::chooseFile({platform::FileChoice::Save, tr("Export points"),
                                             tr("Points (*.csv);;All files (*)"), suggested});
  if (path.isEmpty()) return;
  try {
    text::atomic_file::writeFile(fileName(path), formats::points_file::pointsCsv(rows));
  } catch (const std::exception& e) {
    fail(tr("Nothing exported: %1").arg(QString::fromUtf8(e.what())));
  }
  // Reached only when the write succeeded, because fail() throws.
  pointsFile_ = path;
  // The count is fixed: all grid rows are written, neutral ones included.
  statusLine->showMessage(tr("Exported %1 points to %2")
                              .arg(model::engine::kFitPoints)
                              .arg(QFileInfo(path).fileName()));
}

void TApproximateSDForm::btnClearPointsClick() {
  // Starts below the headings and gives each column its own neutral text. The points kept for the
  // next show are not touched.
  for (int row = 1; row < PointGrid::kRows; ++row)
    for (int column = 0; column < PointGrid::kColumns; ++column)
      inpXYset->setCellText(column, row, PointGrid::neutralText(column));
  statusLine->clearMessage();
}

void TApproximateSDForm::inpApproxFocusChange() {
  updateCycleCount();
}
void TApproximateSDForm::inpApproxAccuracyChange() {
  updateCycleCount();
}

void TApproximateSDForm::updateCycleCount() {
  // A box is briefly empty while its number is being retyped; returning here keeps the last count
  // instead of raising a conversion error.
  if (inpApproxFocus->text().isEmpty() || inpApproxAccuracy->text().isEmpty()) return;
  const double focus = toDouble(platform::textValue(inpApproxFocus));
  const double accuracy = toDouble(platform::textValue(inpApproxAccuracy));
  // The percent figures go in as typed: the quotient is the same as with
  // fractions.
  if (accuracy > 0)
    setCaption(lNoCycles,
               QString::fromStdString(text::numtext::integerText(fit::fitCycles(focus, accuracy))));
}

// Works out the remaining charge for the typed days and temperature from the model's current
// state, so after an applied fit it uses the fitted parameters. An empty box leaves the last
// result on show, and a text that is no number throws to the guard.
void TApproximateSDForm::inpTestQtChange() {
  if (inpTestQt->text().isEmpty() || inpTestQtemp->text().isEmpty()) return;
  const float days = numeric::toSingle(numeric::Ext(platform::textValue(inpTestQt)));
  const float temperature = numeric::toSingle(numeric::Ext(platform::textValue(inpTestQtemp)));
  setCaption(outQLabel, platform::numberText(
                            model::engine::sdRemaining(app::model().state, temperature, days)));
}

// Takes the three parameters from the model, so applyFit() must have run first. The control window
// must exist, as the pointer is dereferenced unchecked.
void copyFitToControls() {
  ctrls::Tcontrols_w& controls = *app::controls_w;
  platform::setNumberText(controls.inpSelfDischarge,
                          platform::numberText(app::model().state.sdOfs));
  platform::setNumberText(controls.inpk, platform::numberText(app::model().state.sdk));
  platform::setNumberText(controls.inpKb, platform::numberText(app::model().state.sdKb));
}

}  // namespace gui::approxSD
