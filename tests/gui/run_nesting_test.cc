// Presses of the run button during a run nest runs inside the running one's
// message pump, as deep as the presses go, up to a bound: an autoclicker
// must not exhaust the stack. A press beyond the bound is ignored and the
// status line says so; the runs below it go on and end normally.
#include <QLineEdit>
#include <QStatusBar>

#include "gui_fixture.h"

namespace {

class RunNestingTest : public GuiTest {};

TEST_F(RunNestingTest, PressesBeyondTheBoundAreIgnoredAndTheStatusLineSaysSo) {
  // Every pump presses the button again, a hundred times in all; then every
  // pump presses Stop, and the runs end from the innermost out.
  constexpr int kPresses = 100;
  constexpr int kMax = gui::ctrls::Tcontrols_w::kMaxRunDepth;
  int presses = 0;
  int deepest = 0;
  int pressesAtTheBound = 0;
  gui::platform::setPumpHook([&] {
    const int depth = controls().runDepth();
    deepest = std::max(deepest, depth);
    if (presses == kPresses) {
      model::run::btnSimStopClick(gui::app::model());
      return;
    }
    ++presses;
    if (depth == kMax) ++pressesAtTheBound;
    click(controls().btnSimul);
  });
  click(controls().btnSimul);
  QCoreApplication::processEvents();

  EXPECT_EQ(deepest, kMax);
  // The first kMax - 1 presses each nested one more run.
  EXPECT_EQ(pressesAtTheBound, kPresses - (kMax - 1));
  EXPECT_EQ(controls().runDepth(), 0);
  EXPECT_TRUE(messages.empty());
  const QString status = controls().statusLine->currentMessage();
  EXPECT_TRUE(status.contains("ignored")) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::number(kMax))) << status.toStdString();

  // At the bound the button works again once the runs have ended.
  gui::platform::setPumpHook({});
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnSimul);
  QCoreApplication::processEvents();
  EXPECT_EQ(gui::app::model().state.simTime, 384);
  EXPECT_TRUE(messages.empty());
}

TEST_F(RunNestingTest, StatusLineLiesBelowTheControls) {
  const QRect line = controls().statusLine->geometry();
  EXPECT_TRUE(controls().statusLine->isVisible());
  EXPECT_EQ(line.bottom(), controls().height() - 1);
  for (const QWidget* child : controls().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Dialogs owned by the window (gauge hardware) are windows of their own.
    if (child == controls().statusLine || child->isWindow()) continue;
    EXPECT_LE(child->geometry().bottom(), line.top()) << child->objectName().toStdString();
  }
}

}  // namespace
