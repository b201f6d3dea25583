// A scripted attack on the desktop program, meant above all for the
// sanitizer build: a few hundred presses of every button of the control
// window and hostile texts typed into every box, mixed with resizes and
// closes of the windows, many of them landing inside runs (nested ones
// too) through the run's message pump. Whatever happens, at most one
// message box of a kind is open at a time, nested runs stay within their
// bound, and the program can still run normally afterwards.
#include <QLineEdit>
#include <QPushButton>
#include <random>

#include "gui/characteristics_window.h"
#include "gui/graph_window.h"
#include "gui/term.h"
#include "gui_fixture.h"

namespace {

const char* const kHostileTexts[] = {
    "",
    "x",
    "0",
    "-0",
    "1e4932",
    "-1e4932",
    "1e-4000",
    "nan",
    "inf",
    "0.9999999999005531505359527",
    "1,5",
    " 7",
    "99999999999999999999",
    "-5000",
    "5000",
    "0x10",
    "1e308",
    "\t",
    "\xc3\xa9",
};

class StressTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const QList<QPushButton*> allButtons = controls().findChildren<QPushButton*>();
    const QList<QLineEdit*> allEdits = controls().findChildren<QLineEdit*>();
    buttons.assign(allButtons.begin(), allButtons.end());
    edits.assign(allEdits.begin(), allEdits.end());
    for (const QLineEdit* edit : edits) defaults.push_back(edit->text());
    canvasWindows = {gui::app::plotSeldis, gui::app::Graph, gui::app::terminal};
    // A message box runs its own event loop: while one is "open", the
    // windows are resized as a user might, and the events that causes are
    // handled. Input goes nowhere else while a modal box is up.
    onMessage = [this](std::string_view) {
      ++openBoxes;
      deepestBoxes = std::max(deepestBoxes, openBoxes);
      for (int i = 0; i < 3; ++i) {
        resizeSomeWindow();
        QCoreApplication::processEvents();
      }
      --openBoxes;
    };
  }

  void resizeSomeWindow() {
    QWidget* window = canvasWindows[pick(canvasWindows.size())];
    window->resize(100 + static_cast<int>(pick(900)), 60 + static_cast<int>(pick(700)));
  }

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  }

  // One step of the attack.
  void act() {
    ++actions;
    deepestRuns = std::max(deepestRuns, controls().runDepth());
    const std::size_t what = pick(12);
    if (what < 4) {
      // Every button, the run button more often than the others.
      QPushButton* button = what == 3 ? controls().btnSimul : buttons[pick(buttons.size())];
      click(button);
    } else if (what < 6) {
      const std::size_t i = pick(edits.size());
      edits[i]->setFocus();
      edits[i]->setText(QString::fromUtf8(kHostileTexts[pick(std::size(kHostileTexts))]));
    } else if (what < 7) {
      // Back to a sound text, so that runs and plots also get going.
      const std::size_t i = pick(edits.size());
      edits[i]->setText(defaults[i]);
    } else if (what < 8) {
      for (std::size_t i = 0; i < edits.size(); ++i) edits[i]->setText(defaults[i]);
    } else if (what < 10) {
      resizeSomeWindow();
    } else if (what < 11) {
      canvasWindows[pick(canvasWindows.size())]->close();
    } else {
      // Keeps runs short: most end after a few blocks.
      click(controls().btnSimStop);
    }
    QCoreApplication::processEvents();
  }

  std::mt19937 random{20240611};
  std::vector<QPushButton*> buttons;
  std::vector<QLineEdit*> edits;
  std::vector<QString> defaults;
  std::vector<QWidget*> canvasWindows;
  int actions = 0;
  int openBoxes = 0;
  int deepestBoxes = 0;
  int deepestRuns = 0;
};

TEST_F(StressTest, HundredsOfHostileActionsLeaveTheProgramWorking) {
  constexpr int kActions = 600;
  // Inside runs the pump acts as the user would between two blocks; once
  // the script is spent, every pump presses Stop so that all runs end.
  gui::platform::setPumpHook([this] {
    if (actions < kActions)
      act();
    else
      model::run::btnSimStopClick(gui::app::model());
  });
  while (actions < kActions) act();
  gui::platform::setPumpHook([] { model::run::btnSimStopClick(gui::app::model()); });
  QCoreApplication::processEvents();

  EXPECT_EQ(controls().runDepth(), 0);
  EXPECT_LE(deepestRuns, gui::ctrls::Tcontrols_w::kMaxRunDepth);
  // A box from a run or a button may have the plot's box on top of it (a
  // resize repaints the plot), but no source ever stacks a second box on
  // its own.
  EXPECT_LE(deepestBoxes, 2);
  EXPECT_GT(messages.size(), 0u);

  // The program still works: defaults back, a plot and a short run.
  gui::platform::setPumpHook({});
  gui::platform::clearQuitRequest();
  gui::app::destroyWindows();
  gui::app::createWindows();
  gui::app::showMainWindow();
  messages.clear();
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnPlotSelfDis);
  click(controls().btnSimul);
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gui::app::model().state.simTime, 384);
}

}  // namespace
