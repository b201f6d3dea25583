// File → Run study… through the real menu, progress dialog and results
// window: the table is gaugelab-cli's RESULTS.csv cell for cell, sorts
// numbers as numbers, writes the tool's bytes, and Cancel keeps the rows
// that finished.

#include "core/formats/study.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "gui/study_run.h"
#include "gui/study_window.h"
#include "gui_fixture.h"

namespace {

using gui::study_window::StudyResultsWindow;
using gui::study_window::StudyRun;

class StudyWindowTest : public GuiTest {
 protected:
  QString path(const QString& name) const { return folder_.filePath(name); }

  void writeText(const QString& name, const QByteArray& text) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QByteArray readBytes(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // gaugelab-cli study on the same file, as a user runs it.
  formats::study::Results cliResults(const QString& studyName, const QString& outName) const {
    const int status = QProcess::execute(StudyRun::toolPath(),
                                         {"study", path(studyName), "--out=" + path(outName)});
    EXPECT_TRUE(status == 0 || status == 1) << status;
    const QByteArray bytes = readBytes(outName);
    return formats::study::readResults(std::string_view(bytes.constData(), bytes.size()), "cli");
  }

  QAction* runStudyAction() const {
    return controls().fileMenu->findChild<QAction*>("actionRunStudy");
  }

  // Chooses the study file in File → Run study… and returns the study under
  // way.
  StudyRun* start(const QString& studyName) {
    fileAnswers.push_back(path(studyName));
    QAction* action = runStudyAction();
    EXPECT_NE(action, nullptr);
    if (!action) return nullptr;
    action->trigger();
    return controls().findChild<StudyRun*>("studyRun");
  }

  // Waits (on the event loop, for the signal) until the study has ended and
  // returns its results window.
  StudyResultsWindow* waitForResults(StudyRun* run) {
    QSignalSpy ended(run, &StudyRun::finished);
    EXPECT_TRUE(ended.wait(300000));
    QCoreApplication::processEvents();
    return controls().findChild<StudyResultsWindow*>("studyResults");
  }

  // The cells of the table's rows as the view shows them, top to bottom.
  static std::vector<std::vector<std::string>> shownRows(const QTableView* table) {
    const QAbstractItemModel* model = table->model();
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
      std::vector<std::string> cells;
      for (int c = 0; c < model->columnCount(); ++c)
        cells.push_back(model->index(r, c).data().toString().toStdString());
      rows.push_back(std::move(cells));
    }
    return rows;
  }

  static std::vector<std::string> headers(const QTableView* table) {
    std::vector<std::string> names;
    for (int c = 0; c < table->model()->columnCount(); ++c)
      names.push_back(table->model()->headerData(c, Qt::Horizontal).toString().toStdString());
    return names;
  }

  // Clicks the header of the named column, as a user sorts by it.
  static void clickHeader(QTableView* table, const std::string& column) {
    const std::vector<std::string> names = headers(table);
    const auto at = std::find(names.begin(), names.end(), column);
    ASSERT_NE(at, names.end()) << column;
    const int c = static_cast<int>(at - names.begin());
    QHeaderView* header = table->horizontalHeader();
    table->scrollTo(table->model()->index(0, c));
    const QPoint centre(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
  }

  QTemporaryDir folder_;
};

// The studies' group comes after the load profiles' and above Exit, with
// a separator on each side.
TEST_F(StudyWindowTest, MenuItemSitsBetweenProfilesAndExitBehindSeparators) {
  const QList<QAction*> actions = controls().fileMenu->actions();
  const qsizetype profiles =
      actions.indexOf(controls().fileMenu->findChild<QAction*>("actionBuiltInGenerators"));
  const qsizetype study = actions.indexOf(runStudyAction());
  const qsizetype exit = actions.indexOf(controls().actionExit);
  ASSERT_GE(profiles, 0);
  ASSERT_LT(profiles, study);
  ASSERT_LT(study, exit);
  const auto separated = [&actions](qsizetype from, qsizetype to) {
    bool any = false;
    for (qsizetype i = from + 1; i < to; ++i) any |= actions[i]->isSeparator();
    return any;
  };
  EXPECT_TRUE(separated(profiles, study));
  EXPECT_TRUE(separated(study, exit));
}

TEST_F(StudyWindowTest, ShowsTheToolsTableSortsNumbersAndWritesItsCsv) {
  // Loads whose text order differs from their numeric order, and a
  // scenario that fails before its first block (no figures).
  writeText("s.csv", "inpsLoadDCbias,inpsTempDC\n900,30\n1000,40\n50,\n700,abc\n");
  const std::vector<std::string> listingBefore =
      model::engine::statusLines(gui::app::model().state, ".");

  StudyRun* run = start("s.csv");
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(runStudyAction()->isEnabled());  // one study at a time
  StudyResultsWindow* window = waitForResults(run);
  ASSERT_NE(window, nullptr) << (messages.empty() ? "" : messages.back());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(runStudyAction()->isEnabled());
  EXPECT_EQ(fileRequests.at(0).kind, gui::platform::FileChoice::Open);
  // The study ran in the tool: the program's own model is as it was.
  EXPECT_EQ(model::engine::statusLines(gui::app::model().state, "."), listingBefore);

  const formats::study::Results cli = cliResults("s.csv", "cli.csv");
  EXPECT_EQ(headers(window->table), cli.columns);
  std::vector<std::vector<std::string>> expected;
  for (const auto& [n, cells] : cli.rows) expected.push_back(cells);
  EXPECT_EQ(shownRows(window->table), expected);  // in scenario order at first

  // Sorted by the load: 50, 700, 900, 1000, not as texts.
  clickHeader(window->table, "inpsLoadDCbias");
  std::vector<std::string> loads;
  const std::size_t load = cli.column("inpsLoadDCbias");
  for (const auto& row : shownRows(window->table)) loads.push_back(row[load]);
  EXPECT_EQ(loads, (std::vector<std::string>{"50", "700", "900", "1000"}));

  // Sorted by the gauge's largest error: ascending values, the failed
  // scenario's empty cell last.
  clickHeader(window->table, "max_abs_error_pct");
  const std::size_t figure = cli.column("max_abs_error_pct");
  const auto sorted = shownRows(window->table);
  ASSERT_EQ(sorted.size(), 4u);
  EXPECT_EQ(sorted[3][figure], "");
  for (std::size_t i = 0; i + 1 < 3; ++i)
    EXPECT_LE(std::stod(sorted[i][figure]), std::stod(sorted[i + 1][figure]));

  // Write CSV… writes the tool's file byte for byte.
  fileAnswers.push_back(path("written.csv"));
  click(window->btnWriteCsv);
  EXPECT_EQ(fileRequests.back().kind, gui::platform::FileChoice::Save);
  EXPECT_TRUE(messages.empty()) << messages.back();
  EXPECT_EQ(readBytes("written.csv"), readBytes("cli.csv"));
}

TEST_F(StudyWindowTest, WriteCsvThatFailsSaysSoAndCancelWritesNothing) {
  writeText("s.csv", "inpsLoadDCbias\n900\n");
  StudyResultsWindow* window = waitForResults(start("s.csv"));
  ASSERT_NE(window, nullptr);
  fileAnswers.push_back(path("no/such/folder/r.csv"));
  click(window->btnWriteCsv);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("cannot write"), std::string::npos) << messages[0];
  // A cancelled chooser writes nothing and says nothing.
  click(window->btnWriteCsv);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(StudyWindowTest, CancelKeepsFinishedRowsAndMarksTheRestMissing) {
  // A quick first scenario, then three that run for seconds: Cancel is
  // pressed as soon as the first has finished.
  writeText("s.csv", "inpsTempDC,inpsLoadDCbias\n30,900\n0,\n0,\n0,\n");
  writeText("first.csv", "inpsTempDC,inpsLoadDCbias\n30,900\n");
  StudyRun* run = start("s.csv");
  ASSERT_NE(run, nullptr);
  auto* progress = controls().findChild<QProgressDialog*>("studyProgress");
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  bool pressed = false;
  QObject::connect(run, &StudyRun::progressed, progress, [&](int done, int total) {
    EXPECT_EQ(total, 4);
    if (done >= 1 && !pressed) {
      pressed = true;
      click(progress->findChild<QPushButton*>());
    }
  });
  StudyResultsWindow* window = waitForResults(run);
  ASSERT_TRUE(pressed);
  ASSERT_NE(window, nullptr) << (messages.empty() ? "" : messages.back());

  const formats::study::Results& shown = window->results();
  EXPECT_EQ(shown.missing(), (std::vector<std::int64_t>{2, 3, 4}));
  const auto rows = shownRows(window->table);
  ASSERT_EQ(rows.size(), 4u);
  const std::size_t end = shown.column(formats::study::kEndColumn);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(rows[i][end], formats::study::kEndMissing);
  // The finished row is the tool's row for that scenario.
  EXPECT_EQ(rows[0], cliResults("first.csv", "first-results.csv").rows.at(1));

  // The CSV it writes is one the tool can resume.
  fileAnswers.push_back(path("partial.csv"));
  click(window->btnWriteCsv);
  const QByteArray bytes = readBytes("partial.csv");
  const formats::study::Results back =
      formats::study::readResults(std::string_view(bytes.constData(), bytes.size()), "partial");
  EXPECT_EQ(back.missing(), (std::vector<std::int64_t>{2, 3, 4}));
}

}  // namespace
