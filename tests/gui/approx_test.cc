// The approximation dialog: the fit from the grid, the cycle count, the test
// field, a bad cell, the grid's clipboard exchange with a spreadsheet, and a
// long fit with its progress dialog and Cancel.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include "gui/approxSD.h"
#include "gui/characteristics_window.h"
#include "gui/fit_progress.h"
#include "gui/fit_results.h"
#include "gui/graph_window.h"
#include "gui/point_grid.h"
#include "gui_fixture.h"

namespace {

// The 80 bits of an extended value.
bool sameBits(long double a, long double b) {
  return std::memcmp(&a, &b, 10) == 0;
}

// A click as the window system delivers it, through the button's window: a
// modal dialog holds it off, as it holds off the user's.
void clickThroughWindow(QPushButton* button) {
  QWindow* window = button->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::KeyboardModifiers(),
                    button->mapTo(button->window(), button->rect().center()));
}

QProgressDialog* visibleProgressDialog() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* candidate = qobject_cast<QProgressDialog*>(window); candidate && candidate->isVisible())
      return candidate;
  return nullptr;
}

}  // namespace

class ApproxTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    click(controls().btnApproximate);
    ASSERT_TRUE(dialog().isVisible());
  }

  void TearDown() override {
    gui::approxSD::setProgressDelay(std::chrono::milliseconds(500));
    GuiTest::TearDown();
  }

  static gui::approxSD::TApproximateSDForm& dialog() { return *gui::app::ApproximateSDForm; }
  static gui::approxSD::PointGrid& grid() { return *dialog().inpXYset; }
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
  EXPECT_EQ(gui::app::model().state.sdKb, 4250);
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
  EXPECT_EQ(gui::app::model().state.xySet[2].percent, 30);
  EXPECT_EQ(gui::app::model().state.xySet[2].days, 0);
  EXPECT_EQ(gui::app::model().state.sdKb, 4250);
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

TEST_F(ApproxTest, DefaultFitThroughTheProgressDialogGivesTheSameResult) {
  // The dialog at once, so that the result comes through the waiting loop.
  gui::approxSD::setProgressDelay(std::chrono::milliseconds(0));
  click(dialog().btnApprox);

  EXPECT_EQ(messages, std::vector<std::string>{"Approximation successfully done"});
  EXPECT_EQ(controls().inpKb->text(), "3400");
  EXPECT_EQ(controls().inpk->text(), "0.06310565");
  EXPECT_EQ(controls().inpSelfDischarge->text(), "0.423220635");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ApproxTest, LongFitInARunShowsProgressHoldsOffInputAndCancelKeepsParametersBitForBit) {
  model::engine::State& s = gui::app::model().state;
  const long double kb = s.sdKb, k = s.sdk, ofs = s.sdOfs;
  // 4001 values per sweep, some 6.4e10 grid points, and none can pass: only
  // Cancel ends this search in reasonable time.
  dialog().inpApproxAccuracy->setText("0.01");
  dialog().inpMaxApproxErr->setText("-1");

  // The helper's clicks do reach windows that no modal dialog blocks.
  clickThroughWindow(controls().btnShowGraph);
  ASSERT_TRUE(gui::app::Graph->isVisible());

  int pumps = 0;
  int pumpsWhenShown = -1;
  QProgressDialog* progress = nullptr;
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (progress) return;
    // Looked for among all windows: the dialog holds off input to the other
    // windows itself, without being modal to the window system.
    QProgressDialog* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QProgressDialog*>(window);
          candidate && candidate->isVisible())
        shown = candidate;
    if (!shown) return;
    progress = shown;
    pumpsWhenShown = pumps;
    // Stop, a plot and a nested run would each change the engine under the
    // search; the dialog holds all three off.
    clickThroughWindow(controls().btnSimStop);
    clickThroughWindow(controls().btnPlotSelfDis);
    clickThroughWindow(controls().btnSimul);
    auto* cancel = shown->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    clickThroughWindow(cancel);
  });
  watcher.start();

  // The fit is started from the run's second pump; the third stops the run.
  gui::platform::setPumpHook([&] {
    ++pumps;
    if (pumps == 2) click(dialog().btnApprox);
    if (pumps == 3) click(controls().btnSimStop);
  });
  click(controls().btnSimul);

  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(pumpsWhenShown, 2);
  EXPECT_EQ(messages, std::vector<std::string>{"Approximation cancelled"});
  EXPECT_TRUE(sameBits(s.sdKb, kb));
  EXPECT_TRUE(sameBits(s.sdk, k));
  EXPECT_TRUE(sameBits(s.sdOfs, ofs));
  EXPECT_EQ(controls().inpKb->text(), "4250");
  // Nothing clicked during the fit took effect: the run was neither stopped
  // early nor nested, and no plot was drawn.
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(s.simTime, 1800);
  EXPECT_FALSE(gui::app::plotSeldis->isVisible());
  EXPECT_EQ(s.sdOfsScale, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ApproxTest, PlotRepaintFallingDueDuringAFitWaitsUntilTheFitHasEnded) {
  click(controls().btnPlotSelfDis);
  ASSERT_EQ(gui::app::model().state.sdKb, 4250);
  // The plot's next paint would carry this K into the engine.
  controls().inpKb->setText("5000");
  dialog().inpApproxAccuracy->setText("0.01");
  dialog().inpMaxApproxErr->setText("-1");

  bool resized = false;
  long double kbDuringFit = 0;
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QProgressDialog* progress = visibleProgressDialog();
    if (!progress || resized) return;
    resized = true;
    // A resize asks the plot for a fresh paint once its events are handled.
    gui::app::plotSeldis->resize(gui::app::plotSeldis->width() + 10,
                                 gui::app::plotSeldis->height());
    QCoreApplication::processEvents();
    kbDuringFit = gui::app::model().state.sdKb;
    clickThroughWindow(progress->findChild<QPushButton*>());
  });
  watcher.start();
  click(dialog().btnApprox);
  watcher.stop();

  ASSERT_TRUE(resized);
  EXPECT_EQ(kbDuringFit, 4250);
  EXPECT_EQ(messages, std::vector<std::string>{"Approximation cancelled"});
  // Once the fit has ended, the paint is made after all.
  QCoreApplication::processEvents();
  EXPECT_EQ(gui::app::model().state.sdKb, 5000);
}

namespace {

// Runs `action` once, when a progress dialog is first shown: the moment the
// user first sees it, with the search surely still running.
class OnProgressShown final : public QObject {
 public:
  explicit OnProgressShown(std::function<void(QProgressDialog&)> action)
      : action_(std::move(action)) {
    qApp->installEventFilter(this);
  }
  ~OnProgressShown() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Show && action_)
      if (auto* dialog = qobject_cast<QProgressDialog*>(target)) std::exchange(action_, {})(*dialog);
    return false;
  }

 private:
  std::function<void(QProgressDialog&)> action_;
};

// The program's end was asked for with QCoreApplication::exit(), which also
// ends every event loop entered later until the main loop has run: let the
// main loop see it, as it would in the program.
void letTheMainLoopEnd() {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  gui::platform::clearQuitRequest();
}

}  // namespace

// Closing the control window while the progress dialog is up ends the
// program once the fit has ended, by itself or by Cancel, and not before.
TEST_F(ApproxTest, ClosingTheControlWindowDuringAFitEndsTheProgramAfterIt) {
  const struct {
    const char* name;
    const char* accuracy;  // 0.5: 531441 grid points; 0.01: only Cancel ends it
    bool cancel;
    const char* message;
  } cases[] = {
      {"the fit runs to its end", "0.5", false,
       "Approximation failed. Please decrease accuracy (increse max. error)"},
      {"the fit is cancelled", "0.01", true, "Approximation cancelled"},
  };
  gui::approxSD::setProgressDelay(std::chrono::milliseconds(0));
  dialog().inpMaxApproxErr->setText("-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    controls().show();
    dialog().inpApproxAccuracy->setText(c.accuracy);
    bool closed = false;
    bool quitOnClose = true;
    bool visibleOnClose = false;
    const OnProgressShown onShown([&](QProgressDialog& progress) {
      closed = controls().close();
      quitOnClose = gui::platform::quitRequested();
      visibleOnClose = controls().isVisible();
      if (c.cancel) {
        auto* cancel = progress.findChild<QPushButton*>();
        QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
      }
    });
    click(dialog().btnApprox);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(quitOnClose);
    EXPECT_TRUE(visibleOnClose);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    // The program ends from the event loop once the click has returned.
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui::platform::quitRequested());
    EXPECT_FALSE(controls().isVisible());
    letTheMainLoopEnd();
  }
}

TEST_F(ApproxTest, ResultsPanelShowsTheDiagnosticsAndAppliesTheRefinement) {
  click(dialog().btnApprox);
  ASSERT_EQ(messages, std::vector<std::string>{"Approximation successfully done"});
  click(dialog().btnFitResults);
  gui::approxSD::FitResultsPanel& panel = dialog().results();
  ASSERT_TRUE(panel.isVisible());

  EXPECT_TRUE(panel.summary->text().contains("1753")) << panel.summary->text().toStdString();
  // K = 3400 is the box's lower end.
  EXPECT_FALSE(panel.warning->isHidden());
  EXPECT_TRUE(panel.warning->text().startsWith("K lies on the edge"));
  EXPECT_EQ(panel.parameters->item(0, 1)->text(), "3400");
  EXPECT_EQ(panel.parameters->item(1, 1)->text(), "0.06310565");
  EXPECT_EQ(panel.parameters->item(2, 1)->text(), "0.423220635");
  // Seven rows in the dialog, one of them neutral.
  EXPECT_EQ(panel.points->rowCount(), 6);
  EXPECT_EQ(panel.points->item(0, 2)->text(), "80");
  EXPECT_FALSE(panel.picture->pixmap().isNull());

  // The refinement goes into the model and the boxes only when applied.
  const QString refinedKb = panel.parameters->item(0, 2)->text();
  ASSERT_FALSE(refinedKb.isEmpty());
  EXPECT_EQ(controls().inpKb->text(), "3400");
  click(panel.btnApplyRefined);
  EXPECT_EQ(controls().inpKb->text(), refinedKb);
  EXPECT_EQ(controls().inpk->text(), panel.parameters->item(1, 2)->text());
  EXPECT_EQ(controls().inpSelfDischarge->text(), panel.parameters->item(2, 2)->text());
  EXPECT_EQ(gui::platform::numberText(gui::app::model().state.sdKb), refinedKb);
  EXPECT_TRUE(messages.size() == 1);
}
