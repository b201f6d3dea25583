// The approximation dialog's points in and out: import from a CSV file (all
// or nothing), export in point form, Clear, Delete on a selection, a pasted
// block with column titles, and the status line that names the cell a
// failed conversion came from.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "gui/approxSD.h"
#include "gui/point_grid.h"
#include "gui_fixture.h"

namespace {

using Texts = std::vector<QString>;

// A number written with the locale's separator, as the grid shows it.
QString localeNumber(const char* whole, const char* fraction) {
  // The parts are joined as text, with no number formatting in between: ("99", "25") gives "99.25"
  // under a point locale and "99,25" under a comma one, so one expectation holds in both.
  return QString::fromUtf8(whole) + QString::fromStdString(gui::platform::decimalSeparator()) +
         QString::fromUtf8(fraction);
}

}  // namespace

// Each test starts with the approximation dialog open and an empty directory of its own. The
// static helpers go through the global window pointers, so they may be called only after the base
// SetUp has created the windows and before TearDown destroys them.
class PointsIoTest : public GuiTest {
 protected:
  // The base SetUp must come first, because it creates the main window whose button opens the
  // dialog. A failed ASSERT here keeps the test body from running against a dialog that is not
  // there.
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    click(controls().btnApproximate);
    ASSERT_TRUE(dialog().isVisible());
  }

  static gui::approxSD::TApproximateSDForm& dialog() { return *gui::app::ApproximateSDForm; }
  static gui::approxSD::PointGrid& grid() { return *dialog().inpXYset; }
  static QString status() { return dialog().statusLine->currentMessage(); }

  // Every cell of the grid, heading included, row by row.
  static Texts gridTexts() {
    // Cells land at index row * 3 + column with the heading row first, so the point in row 2
    // starts at index 6. The Delete test computes its indices from this layout.
    Texts texts;
    for (int row = 0; row < gui::approxSD::PointGrid::kRows; ++row)
      for (int column = 0; column < gui::approxSD::PointGrid::kColumns; ++column)
        texts.push_back(grid().cellText(column, row));
    return texts;
  }

  static Texts row(int r) {
    return {grid().cellText(0, r), grid().cellText(1, r), grid().cellText(2, r)};
  }

  // This only joins the name to the directory; no file is created, so a test can also name one
  // that does not exist.
  QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

  // GoogleTest builds a new fixture for each test, and QTemporaryDir removes its directory when
  // destroyed, so files never pass from one test to the next.
  QTemporaryDir dir_;
};

TEST_F(PointsIoTest, ImportFillsTheGridAndTheRestWithTheNeutralPoint) {
  const QString file = path("measured.csv");
  // The file mixes what an import has to accept: a header, CRLF line ends, a remark, commas in one
  // row and semicolons in another. Its decimals use a point whatever the locale.
  writeText(file, "temperature,days,percent\r\n45,25.5,80\r\n# a remark\r\n-10;1e2;99.25\r\n");
  fileAnswers = {file};
  click(dialog().btnImportPoints);

  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].kind, gui::platform::FileChoice::Open);
  EXPECT_EQ(row(1), (Texts{"45", localeNumber("25", "5"), "80"}));
  // The cell keeps the spelling 1e2 rather than 100: only the decimal separator is adapted to the
  // locale, as 99.25 shows.
  EXPECT_EQ(row(2), (Texts{"-10", "1e2", localeNumber("99", "25")}));
  for (int r = 3; r <= 20; ++r) EXPECT_EQ(row(r), (Texts{"0", "0", "100"})) << r;
  EXPECT_EQ(grid().cellText(1, 0), "Time [days]");
  EXPECT_TRUE(status().contains("2 points")) << status().toStdString();
  EXPECT_TRUE(status().contains("measured.csv"));

  // The imported points are what the fit takes.
  click(dialog().btnApprox);
  // Grid row r feeds xySet[r - 1], so index 2 below is row 3, the first neutral one. 25.5 and
  // 99.25 are exact in binary, which allows comparing with EXPECT_EQ.
  EXPECT_EQ(gui::app::model().state.xySet[0].days, 25.5);
  EXPECT_EQ(gui::app::model().state.xySet[1].percent, 99.25);
  EXPECT_EQ(gui::app::model().state.xySet[1].temperature, -10);
  EXPECT_EQ(gui::app::model().state.xySet[2].percent, 100);
}

TEST_F(PointsIoTest, RefusedFileNamesWhatIsWrongAndChangesNothing) {
  std::string tooMany = "temperature,days,percent\n";
  for (int i = 0; i < 21; ++i) tooMany += "25,10,90\n";
  const struct {
    const char* what;
    std::string content;  // none: the file does not exist
    bool exists;
    std::vector<const char*> said;  // in the message, and in the status line
  } cases[] = {
      {"an empty file", "", true, {"holds no points"}},
      {"a header alone", "temperature,days,percent\n", true, {"holds no points"}},
      {"21 points", tooMany, true, {"line 22", "more than 20 points"}},
      {"two fields", "45,25,80\n45,25\n", true, {"line 2", "temperature,days,percent"}},
      {"four fields", "45;25;80;1\n", true, {"line 1"}},
      {"a field that is no number",
       "T,d,p\n45,25,80\n\n45,abc,80\n",
       true,
       {"line 4", "days", "'abc' is not a number"}},
      {"an empty field", "45,25,\n", true, {"line 1", "percent", "'' is not a number"}},
      {"a missing file", "", false, {"cannot read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With one cell changed from its start-up text, a refusal that put the start-up points back
    // would be noticed too, not just one that imported something.
    grid().setCellText(2, 5, "55");  // not the start-up grid
    const Texts before = gridTexts();
    const QString file = path("points.csv");
    // All cases share one path, so the file of the previous case has to go, or the missing-file
    // case would find it.
    QFile::remove(file);
    if (c.exists) writeText(file, c.content);
    messages.clear();
    fileAnswers = {file};
    click(dialog().btnImportPoints);

    ASSERT_EQ(messages.size(), 1u);
    const QString message = QString::fromStdString(messages[0]);
    EXPECT_TRUE(message.startsWith("Nothing imported")) << messages[0];
    for (const char* part : c.said) EXPECT_TRUE(message.contains(part)) << messages[0];
    EXPECT_EQ(status(), message);
    EXPECT_EQ(gridTexts(), before);
  }
}

TEST_F(PointsIoTest, CancelledPickChangesNothing) {
  // fileAnswers is left empty, so the fixture's chooser returns an empty path, which counts as a
  // cancel. Both clicks must still have asked for a file.
  const Texts before = gridTexts();
  click(dialog().btnImportPoints);
  click(dialog().btnExportPoints);
  EXPECT_EQ(fileRequests.size(), 2u);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridTexts(), before);
}

TEST_F(PointsIoTest, ExportWritesPointFormAndImportGivesTheSameTexts) {
  grid().setCellText(0, 2, localeNumber("12", "75"));
  grid().setCellText(1, 20, "1e-3");
  grid().setCellText(2, 20, localeNumber("0", "125"));
  const Texts exported = gridTexts();
  const QString file = path("out.csv");
  fileAnswers = {file};
  click(dialog().btnExportPoints);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].kind, gui::platform::FileChoice::Save);

  // A header, then the twenty rows in point form, whatever the locale.
  const std::string content = readText(file);
  std::vector<std::string> lines;
  std::istringstream in(content);
  // getline drops only the line feed and readText reads in binary, so a carriage return would stay
  // in the line and fail the exact comparisons below.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "temperature,days,percent");
  EXPECT_EQ(lines[1], "45,25,80");
  EXPECT_EQ(lines[2], "12.75,50,60");
  EXPECT_EQ(lines[20], "0,1e-3,0.125");

  click(dialog().btnClearPoints);
  // The grid has to differ before the import, otherwise the last check would pass even if the
  // import did nothing.
  ASSERT_NE(gridTexts(), exported);
  fileAnswers = {file};
  click(dialog().btnImportPoints);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gridTexts(), exported);
}

TEST_F(PointsIoTest, ExportOfACellThatIsNoNumberNamesItAndWritesNothing) {
  grid().setCellText(1, 6, "soon");
  click(dialog().btnExportPoints);
  ASSERT_EQ(messages.size(), 1u);
  // The cells are checked before a file is asked for, so the user never picks a name for an export
  // that cannot happen.
  EXPECT_TRUE(fileRequests.empty());
  for (const char* part : {"Nothing exported", "row 6", "Time [days]", "'soon'"})
    EXPECT_TRUE(status().contains(part)) << status().toStdString();
}

TEST_F(PointsIoTest, ExportThatCannotBeWrittenSaysSo) {
  // The parent directory does not exist, so opening the file fails; the last check makes sure the
  // export did not create that directory.
  fileAnswers = {path("missing/out.csv")};
  click(dialog().btnExportPoints);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(status().startsWith("Nothing exported")) << status().toStdString();
  EXPECT_TRUE(status().contains("missing/out.csv")) << status().toStdString();
  EXPECT_FALSE(QDir(path("missing")).exists());
}

TEST_F(PointsIoTest, ClearSetsEveryPointRowToTheNeutralPoint) {
  const Texts headings = row(0);
  click(dialog().btnClearPoints);
  EXPECT_EQ(row(0), headings);
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(row(r), (Texts{"0", "0", "100"})) << r;

  // The neutral rows convert: the fit runs on them without a message
  // about a text.
  click(dialog().btnApprox);
  // Exactly one message about the approximation is expected, whether or not the fit succeeds; a
  // conversion message would not contain that word.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Approximation"), std::string::npos) << messages[0];
}

TEST_F(PointsIoTest, DeleteClearsTheSelectedCellsOnly) {
  const Texts before = gridTexts();
  // Rows 2 and 3, columns days and percent.
  grid().setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 2), true);
  QTest::keyClick(&grid(), Qt::Key_Delete);
  Texts expected = before;
  // The selection above counts table rows from 0 without the heading, so its rows 1 and 2 are rows
  // 2 and 3 here. For row 2 the changed entries are 2 * 3 + 1 = 7 (days) and 8 (percent), each set
  // to its column's neutral value.
  for (int r : {2, 3}) {
    expected[static_cast<std::size_t>(r * 3 + 1)] = "0";
    expected[static_cast<std::size_t>(r * 3 + 2)] = "100";
  }
  EXPECT_EQ(gridTexts(), expected);
}

TEST_F(PointsIoTest, PastedBlockLeavesOutAFirstRowOfTitles) {
  const struct {
    const char* what;
    const char* clipboard;
    Texts row1, row2;  // after pasting at row 1, column 0
  } cases[] = {
      {"titles",
       "Temperature\tTime [days]\t% of charge\n10\t20\t30\n",
       {"10", "20", "30"},
       {"45", "50", "60"}},
      {"titles and an empty title",
       "T\t\tp\r\n10\t20\t30\r\n40\t50\t60\r\n",
       {"10", "20", "30"},
       {"40", "50", "60"}},
      {"numbers only", "10\t20\t30\n40\t50\t60\n", {"10", "20", "30"}, {"40", "50", "60"}},
      // A row with one number is a row of points, however odd.
      {"a text beside a number", "x\t20\t30\n40\t50\t60\n", {"x", "20", "30"}, {"40", "50", "60"}},
      // A single row is what the user chose to paste, not a title; so is a
      // block of text alone.
      {"one row of text", "a\tb\tc\n", {"a", "b", "c"}, {"45", "50", "60"}},
      {"text alone", "a\tb\tc\nd\te\tf\n", {"a", "b", "c"}, {"d", "e", "f"}},
  };
  // Together the cases fix the rule: the first row is dropped only if it holds no number and a
  // later row does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // FormShow puts the start-up points back, so rows a paste does not reach have known texts,
    // such as 45, 50, 60 in row 2.
    dialog().FormShow();
    grid().setCurrentCell(0, 0);
    QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
    QTest::keyClick(&grid(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(row(1), c.row1);
    EXPECT_EQ(row(2), c.row2);
    // No case pastes more than two rows, so row 3 must keep its start-up point.
    EXPECT_EQ(row(3), (Texts{"45", "100", "30"}));
    EXPECT_EQ(grid().cellText(0, 0), "Temperature");
  }
}

TEST_F(PointsIoTest, FailedConversionNamesRowAndColumnBesideTheUnchangedMessage) {
  const struct {
    int column, row;
    const char* text;
    const char* heading;
  } cases[] = {
      {2, 1, "", "% of charge"},
      {1, 3, "x", "Time [days]"},
      {0, 20, "1.2.3", "Temperature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without this reset the bad cell of the previous case would remain, and since the fit reads
    // from row 1 down, the empty cell there would be reported instead of row 3.
    dialog().FormShow();
    grid().setCellText(c.column, c.row, c.text);
    messages.clear();
    click(dialog().btnApprox);
    EXPECT_EQ(messages, std::vector<std::string>{conversionMessage(c.text)});
    // For the second case this gives: Row 3, column "Time [days]": and a space. The position
    // appears only in the status line; the message box text stays the plain conversion message.
    const QString expectedStart =
        QString("Row %1, column \"%2\": ").arg(c.row).arg(QString::fromUtf8(c.heading));
    EXPECT_TRUE(status().startsWith(expectedStart)) << status().toStdString();
    EXPECT_TRUE(status().contains(QString("'%1'").arg(c.text))) << status().toStdString();
  }
  // A fit that gets past the cells clears the line.
  dialog().FormShow();
  click(dialog().btnApprox);
  EXPECT_TRUE(status().isEmpty()) << status().toStdString();
}

TEST_F(PointsIoTest, NewControlsLieBelowTheDesignArea) {
  const int designBottom = gui::platform::scaled(380);
  EXPECT_EQ(grid().geometry(), QRect(0, 0, gui::platform::scaled(225), designBottom));
  for (QWidget* w :
       std::initializer_list<QWidget*>{dialog().btnImportPoints, dialog().btnExportPoints,
                                       dialog().btnClearPoints, dialog().statusLine}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(w->isVisible());
    EXPECT_GE(w->y(), designBottom);
    // QRect::bottom() is y + height - 1, so a control that ends exactly at the dialog's lower edge
    // has bottom height() - 1.
    EXPECT_LE(w->geometry().bottom(), dialog().height() - 1);
  }
  EXPECT_EQ(dialog().width(), gui::platform::scaled(417));
  // Unscaled, this button ends at 358 + 21 = 379, just inside the 380 of the design area, so the
  // added controls below must not have moved it.
  EXPECT_EQ(dialog().btnFitResults->geometry(), gui::platform::scaled(QRect(232, 358, 177, 21)));
}
