// The approximation dialog: the fit from the grid, the cycle count, the test
// field, a bad cell, and the grid's clipboard exchange with a spreadsheet.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>

#include "gui/approxSD.h"
#include "gui/point_grid.h"
#include "gui_fixture.h"

class ApproxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    click(controls().btnApproximate);
    ASSERT_TRUE(dialog().isVisible());
  }

  static approxSD::TApproximateSDForm& dialog() { return *app::ApproximateSDForm; }
  static approxSD::PointGrid& grid() { return *dialog().inpXYset; }
};

TEST_F(ApproxTest, ApproxWithDefaultsSucceedsThenFillsControlWindow) {
  QString kbWhenShown;
  onMessage = [&](std::string_view) { kbWhenShown = controls().inpKb->text(); };
  click(dialog().btnApprox);

  EXPECT_EQ(messages, std::vector<std::string>{"Approximation successfully done"});
  // The boxes are written once the message has been dismissed.
  EXPECT_EQ(kbWhenShown, "4250");
  EXPECT_EQ(controls().inpKb->text(), "3400");
  EXPECT_EQ(controls().inpk->text(), "0.06310565");
  EXPECT_EQ(controls().inpSelfDischarge->text(), "0.423220635");
}

TEST_F(ApproxTest, FailedFitShowsItsMessageAndChangesNothing) {
  dialog().inpMaxApproxErr->setText("-1");
  dialog().inpApproxAccuracy->setText("10");
  click(dialog().btnApprox);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Approximation failed. Please decrease accuracy (increse max. error)"});
  EXPECT_EQ(engine::state.sdKb, 4250);
  EXPECT_EQ(controls().inpKb->text(), "4250");
}

TEST_F(ApproxTest, CycleCountFollowsFocusAndAccuracy) {
  const struct {
    const char* accuracy;
    const char* shown;
  } cases[] = {
      {"0.25", "4096000"}, {"0.5", "512000"},
      {"0.4", "970299"},   {"", "970299"},  // an empty box is skipped
      {"0", "970299"},                      // as is a step of 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accuracy);
    dialog().inpApproxAccuracy->setText(c.accuracy);
    EXPECT_EQ(dialog().lNoCycles->text(), c.shown);
  }
  EXPECT_TRUE(messages.empty());

  dialog().inpApproxAccuracy->setText("-");
  EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("-")});
  EXPECT_EQ(dialog().lNoCycles->text(), "970299");
}

TEST_F(ApproxTest, TestFieldShowsRemainingFractionOnDaysChange) {
  EXPECT_EQ(dialog().outQLabel->text(), "Here you can see %of Q");
  dialog().inpTestQt->setText("10");
  dialog().inpTestQt->setText("100");
  EXPECT_NEAR(dialog().outQLabel->text().toDouble(), 0.3009, 5e-5);

  const QString shown = dialog().outQLabel->text();
  dialog().inpTestQtemp->setText("0");
  EXPECT_EQ(dialog().outQLabel->text(), shown);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ApproxTest, EmptyCellShowsConversionErrorAndRunsNoFit) {
  grid().setCellText(1, 3, "");
  click(dialog().btnApprox);

  EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("")});
  // Row 3's percent was read before its empty days cell; nothing after it.
  EXPECT_EQ(engine::state.xySet[2].percent, 30);
  EXPECT_EQ(engine::state.xySet[2].days, 0);
  EXPECT_EQ(engine::state.sdKb, 4250);
  EXPECT_EQ(controls().inpKb->text(), "4250");
}

TEST_F(ApproxTest, EveryShowWritesTheDefaultPoints) {
  grid().setCellText(0, 1, "99");
  dialog().inpApproxFocus->setText("10");
  dialog().close();
  click(controls().btnApproximate);
  EXPECT_EQ(grid().cellText(0, 1), "45");
  EXPECT_EQ(grid().cellText(2, 0), "% of charge");
  EXPECT_EQ(grid().cellText(2, 20), "100");
  EXPECT_EQ(dialog().inpApproxFocus->text(), "10");
}

TEST_F(ApproxTest, PastedRangeFillsCellsFromTheCurrentCell) {
  const struct {
    int row, column;  // the current cell, in the dialog's rows (1 to 20)
    const char* clipboard;
    std::vector<std::tuple<int, int, const char*>> expected;  // column, row, text
  } cases[] = {
      {1,
       0,
       "10\t20\t30\r\n40\t50\t60\r\n",
       {{0, 1, "10"}, {1, 1, "20"}, {2, 1, "30"}, {0, 2, "40"}, {2, 2, "60"}, {0, 3, "45"}}},
      // What falls right of column 2 or below row 20 is left out.
      {19,
       1,
       "a\tb\tc\nd\te\nf\tg\n",
       {{0, 19, "0"}, {1, 19, "a"}, {2, 19, "b"}, {1, 20, "d"}, {2, 20, "e"}, {0, 20, "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipboard);
    dialog().FormShow();
    grid().setCurrentCell(c.row - 1, c.column);
    QApplication::clipboard()->setText(c.clipboard);
    QTest::keyClick(&grid(), Qt::Key_V, Qt::ControlModifier);
    for (const auto& [column, row, text] : c.expected)
      EXPECT_EQ(grid().cellText(column, row), text) << column << "," << row;
    EXPECT_EQ(grid().cellText(0, 0), "Temperature");
  }
}

TEST_F(ApproxTest, CopyPutsSelectedRangeOnClipboardTabSeparated) {
  grid().setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 2), true);
  QTest::keyClick(&grid(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "45\t25\t80\n45\t50\t60\n");
}
