/*
 * Turns the outcome of a fit into a report and shows it in a window of its own. makeFitReport
 * diagnoses the outcome and refines from the diagnosed point, and showReport then fills the
 * summary, the warning, both tables and the picture from that report alone. The panel keeps just
 * the refined parameters between calls, and these decide whether the apply button is enabled. A
 * click on it writes them to the application's model state and then updates the controls.
 */
#include "gui/fit_results.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/model/model.h"
#include "core/plots/fit_picture.h"
#include "core/raster/image_canvas.h"
#include "gui/app.h"
#include "gui/approxSD.h"
#include "gui/platform.h"

namespace gui::approxSD {

namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("approxSD", text);
}

// A relative error as a percentage with three decimals.
QString errorText(const std::optional<double>& e) {
  // Takes a fraction, unlike percentText, whose argument is already a percentage: 0.0123 gives
  // 1.230 % here, with the locale's decimal sign. An absent value shows as the word for error, so
  // it can't be mistaken for zero.
  if (!e) return tr("error");
  return QLocale().toString(*e * 100, 'f', 3) + " %";
}

QString percentText(const std::optional<double>& percent) {
  if (!percent) return tr("error");
  return QLocale().toString(*percent, 'f', 2);
}

void setCell(QTableWidget* table, int row, int column, const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  // The table takes ownership of the item and deletes the one it replaces, so a cell can be set
  // again for each report without a leak.
  table->setItem(row, column, item);
}

QString resultText(const fit::FitOutcome& outcome) {
  switch (outcome.result) {
    case fit::FitResult::Passed:
      return tr("passed");
    case fit::FitResult::Failed:
      return tr("failed");
    case fit::FitResult::Cancelled:
      return tr("cancelled");
    case fit::FitResult::Refused:
      return tr("refused");
    case fit::FitResult::Error:
      return tr("ended with an error");
  }
  // Reached only by a value outside the cases above; the summary then has a gap where the result
  // would stand.
  return {};
}

// Shared by the canvas, the copy loop and the label, so the picture is shown pixel for pixel
// without scaling.
constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 200;

QImage fitPicture(const FitReport& report) {
  raster::canvas::ImageCanvas image(kPictureWidth, kPictureHeight, raster::canvas::kWhite);
  // Both parameter sets stay empty when the report lacks them, and are handed to the drawing as
  // such; the measured points are passed in either case.
  std::optional<model::engine::SelfDischargeParams> grid;
  if (report.diagnostics.at) grid = report.diagnostics.at->params;
  std::optional<model::engine::SelfDischargeParams> refined;
  if (report.refinement) refined = report.refinement->params;
  plots::fit_picture::drawFitPicture(image, report.input.points, grid, refined);
  QImage out(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) out.setPixelColor(x, y, platform::toQColor(image.pixel(x, y)));
  return out;
}

}  // namespace

FitReport makeFitReport(const fit::FitInput& input, const fit::FitOutcome& outcome) {
  FitReport report{input, outcome, fit::diagnoseFit(input, outcome), std::nullopt};
  // The diagnosed point may be the closest one of a failed search, so a fit that did not pass can
  // still have a refinement. Without such a point there is nothing to start from and the
  // refinement stays empty.
  if (report.diagnostics.at)
    report.refinement = fit::refineFit(report.diagnostics.at->params, input.points);
  return report;
}

FitResultsPanel::FitResultsPanel() {
  setObjectName("fitResults");
  setWindowTitle(tr("Fit results"));
  setWindowFlags(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  summary = new QLabel(tr("No fit yet."), this);
  summary->setObjectName("fitSummary");
  summary->setWordWrap(true);
  warning = new QLabel(this);
  warning->setObjectName("fitWarning");
  warning->setWordWrap(true);
  warning->setStyleSheet("color: #c00000;");
  warning->hide();

  parameters = new QTableWidget(4, 3, this);
  parameters->setObjectName("fitParameters");
  parameters->setHorizontalHeaderLabels({tr("Start"), tr("Grid"), tr("Refined")});
  parameters->setVerticalHeaderLabels({"K", "k", "ofs", tr("Worst error")});
  parameters->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  parameters->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Fixed to the header plus four rows and 4 pixels of allowance: a 24 pixel header and 30 pixel
  // rows would give 24 + 120 + 4 = 148.
  parameters->setFixedHeight(parameters->horizontalHeader()->sizeHint().height() +
                             4 * parameters->verticalHeader()->defaultSectionSize() + 4);

  points = new QTableWidget(0, 7, this);
  points->setObjectName("fitPoints");
  points->setHorizontalHeaderLabels({tr("Temp. °C"), tr("Days"), tr("Measured %"),
                                     tr("Grid %"), tr("Grid error"), tr("Refined %"),
                                     tr("Refined error")});
  points->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  points->setEditTriggers(QAbstractItemView::NoEditTriggers);

  picture = new QLabel(this);
  picture->setObjectName("fitPicture");
  picture->setFixedSize(kPictureWidth, kPictureHeight);

  btnApplyRefined = new QPushButton(tr("Apply refined"), this);
  btnApplyRefined->setObjectName("btnApplyRefined");
  btnApplyRefined->setEnabled(false);
  connect(btnApplyRefined, &QPushButton::clicked, this,
          [this] { platform::guarded([this] { btnApplyRefinedClick(); }); });

  layout->addWidget(summary);
  layout->addWidget(warning);
  layout->addWidget(parameters);
  // The only entry with a stretch factor, so the points table takes the extra height when the
  // window grows.
  layout->addWidget(points, 1);
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  layout->addWidget(btnApplyRefined, 0, Qt::AlignRight);
  resize(560, 640);
}

void FitResultsPanel::showReport(const FitReport& report) {
  const fit::FitOutcome& outcome = report.outcome;
  const fit::FitDiagnostics& d = report.diagnostics;
  QString text = tr("The search %1 after %2 grid points.")
                     .arg(resultText(outcome))
                     .arg(QString::fromStdString(std::to_string(outcome.tested)));
  // An unaccepted point's worst error is worded as the limit that would have let it pass, an
  // accepted point's simply as its error. With no point or no worst error, neither sentence is
  // added.
  if (d.at && !d.accepted && d.worstError)
    text += " " + tr("The closest grid point has a worst-point error of %1: a maximum error "
                     "of at least that would pass it.")
                      .arg(errorText(d.worstError));
  else if (d.at && d.worstError)
    text += " " + tr("Worst-point error at the accepted point: %1.").arg(errorText(d.worstError));
  if (outcome.error) text += "\n" + QString::fromStdString(outcome.errorMessage());
  summary->setText(text);

  if (d.at && d.anyOnEdge()) {
    QString names;
    // Joins the names of the flagged parameters: if the first and third flags are set, the text is
    // those two names with one comma between them.
    for (std::size_t i = 0; i < 3; ++i)
      if (d.onEdge[i]) names += (names.isEmpty() ? "" : ", ") + QString(fit::kFitParameterNames[i]);
    warning->setText(tr("%1 lies on the edge of the search box (at ± focus): the best fit may "
                        "lie outside it.")
                         .arg(names));
    warning->show();
  } else {
    warning->hide();
  }

  // Removes the previous report's cells but keeps the headers, so a column that this report can't
  // fill is blank rather than stale.
  parameters->clearContents();
  const model::engine::SelfDischargeParams& start = report.input.centre;
  const long double startValues[3] = {start.kb, start.k, start.ofs};
  // Fills three rows only; the worst error is not worked out for the start, so that cell stays
  // empty.
  for (int i = 0; i < 3; ++i) setCell(parameters, i, 0, platform::numberText(startValues[i]));
  if (d.at) {
    const long double grid[3] = {d.at->params.kb, d.at->params.k, d.at->params.ofs};
    for (int i = 0; i < 3; ++i) setCell(parameters, i, 1, platform::numberText(grid[i]));
    setCell(parameters, 3, 1, errorText(d.worstError));
  }
  // Cleared before the test below, so that a report without a refinement can't leave an earlier
  // fit's values ready to be applied.
  refined_.reset();
  if (report.refinement) {
    const model::engine::SelfDischargeParams& r = report.refinement->params;
    const long double values[3] = {r.kb, r.k, r.ofs};
    for (int i = 0; i < 3; ++i) setCell(parameters, i, 2, platform::numberText(values[i]));
    setCell(parameters, 3, 2, errorText(report.refinement->worstError));
    refined_ = r;
  }
  btnApplyRefined->setEnabled(refined_.has_value());

  // Worked out here because the report holds diagnoses for the grid's point only. The rows are
  // matched to those by index, and the list stays empty without a refinement, which the size check
  // in the loop relies on.
  std::vector<fit::PointDiagnosis> refinedRows;
  if (report.refinement)
    refinedRows = fit::diagnosePoints(report.refinement->params, report.input.points);
  points->setRowCount(static_cast<int>(d.points.size()));
  QStringList rowNames;
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    const fit::PointDiagnosis& row = d.points[i];
    const int r = static_cast<int>(i);
    // The header shows the row number stored with the point, not its position in this table, so
    // the two may differ.
    rowNames << QString::number(row.row);
    setCell(points, r, 0, platform::numberText(row.measured.temperature));
    setCell(points, r, 1, platform::numberText(row.measured.days));
    setCell(points, r, 2, platform::numberText(row.measured.percent));
    if (d.at) {
      setCell(points, r, 3, percentText(row.modelPercent));
      setCell(points, r, 4, errorText(row.relativeError));
    }
    if (i < refinedRows.size()) {
      setCell(points, r, 5, percentText(refinedRows[i].modelPercent));
      setCell(points, r, 6, errorText(refinedRows[i].relativeError));
    }
  }
  points->setVerticalHeaderLabels(rowNames);
  picture->setPixmap(QPixmap::fromImage(fitPicture(report)));
}

void FitResultsPanel::btnApplyRefinedClick() {
  // The method is public and can be called without the button, whose disabled state would
  // otherwise be the only guard against an empty value.
  if (!refined_) return;
  model::engine::State& s = app::model().state;
  s.sdKb = refined_->kb;
  s.sdk = refined_->k;
  s.sdOfs = refined_->ofs;
  // Comes after the three assignments because it is given no values of its own: the new parameters
  // have to be in the model state first.
  copyFitToControls();
}

}  // namespace gui::approxSD
