// File → Run study… in the control window: pick a study file, follow its
// progress with Cancel, and read its results in a window with a table that
// sorts by any column (numbers as numbers) and writes the same RESULTS.csv
// as `gaugelab-cli study`. The scenarios run in gaugelab-cli (study_run.h),
// never on the program's own model state, so a study and a run in the
// control window leave each other alone.
#pragma once

#include <QSortFilterProxyModel>
#include <QWidget>

#include "core/formats/study.h"

class QMenu;
class QAction;
class QProgressDialog;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace gui::study_window {

class StudyRun;

// Adds the study group to the File menu, above `before` (Exit), behind a
// separator; windows it opens belong to `owner`.
QAction* addStudyActions(QMenu* fileMenu, QAction* before, QWidget* owner);

// Orders cells that read as numbers by their value, before cells that do
// not (texts, in their own order), and empty cells after both.
class NumericSortProxy final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// A results table, read-only, sortable, with Write CSV….
class StudyResultsWindow final : public QWidget {
 public:
  StudyResultsWindow(formats::study::Results results, const QString& title, QWidget* owner);

  const formats::study::Results& results() const { return results_; }
  QTableView* table = nullptr;
  QPushButton* btnWriteCsv = nullptr;

 private:
  void writeCsv();

  formats::study::Results results_;
  QStandardItemModel* model_ = nullptr;
  NumericSortProxy* proxy_ = nullptr;
};

}  // namespace gui::study_window
