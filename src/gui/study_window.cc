/*
 * Lets the user run a study from a menu and look through its results in a sortable table. The menu
 * action leads to a file choice, a StudyRun and a progress dialog; the StudyRun's finished signal
 * then either opens a results window or raises the reason there is none. The window keeps its own
 * copy of the results, fills an item model from it and shows that through a sorting proxy. Sorting
 * therefore changes only the view, and the CSV is written from the stored results.
 */
#include "gui/study_window.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text/atomic_file.h"
#include "gui/platform.h"
#include "gui/study_run.h"

namespace gui::study_window {

namespace {

// The value of a cell that is a number as the tool writes one (with '.'),
// or none.
std::optional<double> numberOf(const QString& text) {
  // The whole text must parse: "12.5" gives 12.5, while "12.5 s" stops early and gives none. NaN
  // is refused because it compares false with everything, which would break the sort order.
  const std::string s = text.toStdString();
  double value = 0;
  if (s.empty()) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size() || std::isnan(value)) return std::nullopt;
  return value;
}

// A one-line account of the table: how many scenarios, failed, missing.
QString summaryOf(const formats::study::Results& r) {
  const std::size_t end = r.column(formats::study::kEndColumn);
  int failed = 0;
  // Each comparison adds 0 or 1. With 10 scenarios, 2 of them failed and 3 missing, the text reads
  // "10 scenarios, 2 failed, 3 not run (cancelled)"; zero counts are left out.
  for (const auto& [n, cells] : r.rows)
    failed +=
        cells[end] == formats::study::kEndError || cells[end] == formats::study::kEndInternalError;
  const auto missing = static_cast<int>(r.missing().size());
  QString text = QObject::tr("%1 scenarios").arg(r.scenarios);
  if (failed) text += QObject::tr(", %1 failed").arg(failed);
  if (missing) text += QObject::tr(", %1 not run (cancelled)").arg(missing);
  return text;
}

// Follows one study: the progress dialog while it runs, then the results
// window or the reason there is none.
void runStudy(QWidget* owner, QAction* action) {
  const QString path = platform::chooseFile({platform::FileChoice::Open,
                                             QObject::tr("Run study"),
                                             QObject::tr("Studies (*.csv);;All files (*)"),
                                             {}});
  if (path.isEmpty()) return;
  auto* run = new StudyRun(path, owner);
  run->setObjectName("studyRun");
  // The range 0 to 0 shows a busy bar until the first progress line brings a total.
  auto* progress =
      new QProgressDialog(QObject::tr("Starting the study…"), QObject::tr("Cancel"), 0, 0, owner);
  progress->setWindowModality(Qt::NonModal);
  progress->setObjectName("studyProgress");
  progress->setWindowTitle(QObject::tr("Study: %1").arg(QFileInfo(path).fileName()));
  // Without these two, the dialog would reset and hide itself once done reaches total, though the
  // tool may still be writing its table; finished() takes it down instead.
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setMinimumDuration(0);
  QObject::connect(progress, &QProgressDialog::canceled, run, [run, progress] {
    progress->setLabelText(QObject::tr("Stopping after the scenarios under way…"));
    run->cancel();
  });
  QObject::connect(run, &StudyRun::progressed, progress, [progress](int done, int total) {
    progress->setMaximum(total);
    progress->setValue(done);
    progress->setLabelText(QObject::tr("%1 of %2 scenarios done").arg(done).arg(total));
  });
  QObject::connect(run, &StudyRun::finished, owner, [run, progress, owner, action, path] {
    progress->hide();
    progress->deleteLater();
    action->setEnabled(true);
    // A throw in here must not skip the deleteLater() below, so the guard encloses only this part.
    platform::guarded([&] {
      if (!run->results()) throw std::runtime_error(run->error().toStdString());
      auto* window = new StudyResultsWindow(
          *run->results(), QObject::tr("Study results: %1").arg(QFileInfo(path).fileName()), owner);
      // Over the control window, where the study was started, and whole on
      // its screen.
      QRect place(QPoint(), window->size());
      place.moveCenter(owner->frameGeometry().center());
      const QRect screen = owner->screen()->availableGeometry();
      // Right and bottom are limited before left and top, so a window larger than the screen keeps
      // its top left corner visible. On a screen spanning 0 to 799, a 900 wide window is first
      // moved to left -100, then back to 0.
      place.moveRight(std::min(place.right(), screen.right()));
      place.moveBottom(std::min(place.bottom(), screen.bottom()));
      place.moveLeft(std::max(place.left(), screen.left()));
      place.moveTop(std::max(place.top(), screen.top()));
      window->move(place.topLeft());
      platform::showWindow(window);
    });
    // Deferred, because this handler runs inside a signal that run itself is emitting.
    run->deleteLater();
  });
  // Greyed out until finished() or a failed start, so this action runs one study at a time.
  action->setEnabled(false);
  try {
    run->start();
  } catch (...) {
    // start() throws before it launches the process, so no finished() will come to undo the setup.
    action->setEnabled(true);
    delete progress;
    delete run;
    throw;
  }
  progress->show();
}

}  // namespace

// Both insertions go directly above `before`, so the order becomes action, separator, `before`.
QAction* addStudyActions(QMenu* fileMenu, QAction* before, QWidget* owner) {
  auto* action = new QAction(QObject::tr("Run &study…"), fileMenu);
  action->setObjectName("actionRunStudy");
  fileMenu->insertAction(before, action);
  fileMenu->insertSeparator(before);
  QObject::connect(action, &QAction::triggered, owner,
                   [owner, action] { platform::guarded([&] { runStudy(owner, action); }); });
  return action;
}

// Ascending order puts numbers first, then other text, then empty cells. Numbers compare by value,
// so "9" comes before "10", which plain text order would reverse. "1" and "1.0" count as equal.
bool NumericSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QString a = left.data().toString(), b = right.data().toString();
  if (a.isEmpty() != b.isEmpty()) return b.isEmpty();
  const std::optional<double> x = numberOf(a), y = numberOf(b);
  if (x && y) return *x < *y;
  if (x.has_value() != y.has_value()) return x.has_value();
  return a < b;
}

// Takes the results by value, so the window does not depend on the StudyRun, which is deleted soon
// after.
StudyResultsWindow::StudyResultsWindow(formats::study::Results results, const QString& title,
                                       QWidget* owner)
    : QWidget(owner, Qt::Window), results_(std::move(results)) {
  setObjectName("studyResults");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);

  model_ = new QStandardItemModel(static_cast<int>(results_.rows.size()),
                                  static_cast<int>(results_.columns.size()), this);
  for (std::size_t c = 0; c < results_.columns.size(); ++c)
    model_->setHorizontalHeaderItem(static_cast<int>(c),
                                    new QStandardItem(QString::fromStdString(results_.columns[c])));
  int row = 0;
  for (const auto& [n, cells] : results_.rows) {
    // Cells are stored as the tool's text, not as numbers, so they show exactly as written; the
    // proxy parses them again when it sorts.
    for (std::size_t c = 0; c < cells.size(); ++c) {
      auto* item = new QStandardItem(QString::fromStdString(cells[c]));
      item->setEditable(false);
      if (numberOf(item->text())) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      model_->setItem(row, static_cast<int>(c), item);
    }
    ++row;
  }
  proxy_ = new NumericSortProxy(this);
  proxy_->setSourceModel(model_);

  table = new QTableView(this);
  table->setObjectName("studyTable");
  table->setModel(proxy_);
  table->setSortingEnabled(true);
  table->sortByColumn(0, Qt::AscendingOrder);
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Measures the contents, so it has to follow the filling of the model.
  table->resizeColumnsToContents();

  auto* summary = new QLabel(summaryOf(results_), this);
  summary->setObjectName("studySummary");
  btnWriteCsv = new QPushButton(tr("Write CSV…"), this);
  btnWriteCsv->setObjectName("btnWriteCsv");
  connect(btnWriteCsv, &QPushButton::clicked, this,
          [this] { platform::guarded([this] { writeCsv(); }); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary);
  layout->addWidget(table, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnWriteCsv);
  layout->addLayout(buttons);
  resize(platform::scaled(QSize(900, 420)));
}

// Writes every row in the order of results_, whatever sorting or selection the table shows. An
// empty path means the dialog was dismissed, and nothing is written.
void StudyResultsWindow::writeCsv() {
  const QString path =
      platform::chooseFile({platform::FileChoice::Save, tr("Write study results"),
                            tr("CSV files (*.csv);;All files (*)"), QStringLiteral("results.csv")});
  if (path.isEmpty()) return;
  // The bytes the tool writes, through the same whole-or-nothing writer.
  text::atomic_file::writeFile(path.toStdString(), formats::study::resultsCsv(results_));
}

}  // namespace gui::study_window
