// Runs started from the control window's button: the listing and the graph
// follow the run, Stop ends it after the block, a second click nests a run,
// and closing the control window during a run ends the program only after
// the run. Buttons are pressed from the run's message pump, where the user's
// clicks would be dispatched.
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>

#include "core/text/numtext.h"
#include "gui/graph_window.h"
#include "gui/term.h"
#include "gui_fixture.h"

namespace {

// 5 CA of load: above 25 °C the efficiency law halves it, so the cell
// empties after 360 one-second steps, in the 36th group of the first block;
// the block's 24 remaining groups do one step each, and the run ends at
// 384 s.
const char* const kFastLoad = "5000";

bool hasColour(const QImage& image, raster::canvas::Colour colour) {
  const QRgb rgb = gui::platform::toQColor(colour).rgb();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == rgb) return true;
  return false;
}

}  // namespace

class RunTest : public GuiTest {
 protected:
  // Calls `action` with the number of the pump (1 at the start of the first
  // block) and the depth of runs in progress.
  void onPump(std::function<void(int pump, int depth)> action) {
    gui::platform::setPumpHook([this, action = std::move(action)] {
      ++pumps;
      action(pumps, controls().runDepth());
    });
  }

  int pumps = 0;
};

TEST_F(RunTest, RunFromButtonUpdatesListingAndGraphAndWritesLearnedOffset) {
  click(controls().btnShowGraph);
  // Let the window settle into its frame before the run draws on it.
  QCoreApplication::processEvents();
  // A Stop pressed before the run does not stop it.
  click(controls().btnSimStop);
  controls().inpsLoadDCbias->setText(kFastLoad);
  click(controls().btnSimul);
  QCoreApplication::processEvents();

  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gui::app::model().state.simTime, 384);
  EXPECT_LE(model::engine::storedCharge(gui::app::model().state), 0);
  const std::vector<std::string> lines = terminalListing();
  EXPECT_EQ(lines,
            model::engine::statusLines(gui::app::model().state, gui::platform::decimalSeparator()));
  EXPECT_EQ(lines[0], "Full charge =            3600C");
  EXPECT_EQ(lines[7], "Elapsed time:            0.106666666666667hr");

  // The time axis in white; the traces (all at x = 30, since 384 s are
  // nothing on a 50-day axis) in red (temperature) and yellow (charge).
  const QImage& graph = gui::app::Graph->image();
  const int axisY = gui::app::Graph->frameGeometry().height() - 30;
  EXPECT_EQ(graph.pixel(100, axisY), gui::platform::toQColor(raster::canvas::kWhite).rgb());
  EXPECT_TRUE(hasColour(graph, raster::canvas::kRed));
  EXPECT_TRUE(hasColour(graph, raster::canvas::kYellow));

  EXPECT_NE(controls().inpsOfs->text(), "0.401157");
  EXPECT_EQ(controls().inpsOfs->text().toStdString(),
            text::numtext::numberText(gui::app::model().state.learnedOfs,
                                      gui::platform::decimalSeparator()));
  EXPECT_EQ(gui::app::model().state.ggOfs, gui::app::model().state.learnedOfs);
}

TEST_F(RunTest, GraphStartsBlackAndEmptyAtEveryRun) {
  gui::app::Graph->canvas().setPixel(200, 20, 0x123456);
  controls().inpsLoadDCbias->setText(kFastLoad);
  click(controls().btnSimul);
  EXPECT_EQ(gui::app::Graph->image().pixel(200, 20),
            gui::platform::toQColor(raster::canvas::kBlack).rgb());
}

TEST_F(RunTest, StopDuringRunEndsItAfterTheBlock) {
  onPump([](int pump, int) {
    if (pump == 2) click(controls().btnSimStop);
  });
  click(controls().btnSimul);

  EXPECT_EQ(pumps, 2);
  // The block in progress when Stop was pressed still ran, with its listing.
  EXPECT_EQ(gui::app::model().state.simTime, 1200);
  EXPECT_EQ(terminalListing()[7], "Elapsed time:            0.333333333333333hr");
  EXPECT_EQ(controls().inpsOfs->text(), "0.401157");
  EXPECT_EQ(controls().runDepth(), 0);
  EXPECT_TRUE(messages.empty());
}

// A click that reaches the run through the window's event queue, as a
// user's does: the run dispatches the queue at most once a millisecond, so
// the Stop lands some blocks later, and the run ends long before the cell
// would be empty.
TEST_F(RunTest, StopThroughTheEventQueueEndsTheRun) {
  onPump([](int pump, int) {
    if (pump == 2) QMetaObject::invokeMethod(controls().btnSimStop, "click", Qt::QueuedConnection);
  });
  click(controls().btnSimul);

  const long double simTime = gui::app::model().state.simTime;
  EXPECT_GE(simTime, 1200);
  EXPECT_LT(simTime, 600 * 1000);
  EXPECT_EQ(simTime, 600.0L * pumps);  // every block pumped, and the last one stopped it
  EXPECT_EQ(controls().inpsOfs->text(), "0.401157");  // stopped: nothing learned
  EXPECT_TRUE(messages.empty());
}

TEST_F(RunTest, SecondClickDuringRunNestsARun) {
  int deepest = 0;
  onPump([&deepest](int pump, int depth) {
    deepest = std::max(deepest, depth);
    if (pump == 2) {
      // The nested run reads the settings again: a load that empties the
      // cell in its first block.
      controls().inpsLoadDCbias->setText(kFastLoad);
      click(controls().btnSimul);
    }
  });
  click(controls().btnSimul);

  EXPECT_EQ(deepest, 2);
  // The nested run did one block from a fresh start (384 s) and emptied the
  // cell; the first run then finished its block on that empty cell, one step
  // for each of its 60 groups, and ended with the learned offset.
  EXPECT_EQ(gui::app::model().state.simTime, 444);
  EXPECT_EQ(controls().inpsOfs->text().toStdString(),
            text::numtext::numberText(gui::app::model().state.learnedOfs,
                                      gui::platform::decimalSeparator()));
  EXPECT_NE(controls().inpsOfs->text(), "0.401157");
  EXPECT_TRUE(messages.empty());
}

TEST_F(RunTest, ClosingControlWindowDuringRunEndsProgramAfterTheRun) {
  bool visibleAfterClose = false;
  bool quitDuringRun = true;
  onPump([&](int pump, int) {
    if (pump == 2) controls().close();
    if (pump == 3) {
      visibleAfterClose = controls().isVisible();
      quitDuringRun = gui::platform::quitRequested();
      // The window is still usable: its Stop button ends the run.
      click(controls().btnSimStop);
    }
  });
  click(controls().btnSimul);

  EXPECT_TRUE(visibleAfterClose);
  EXPECT_FALSE(quitDuringRun);
  EXPECT_EQ(gui::app::model().state.simTime, 1800);
  EXPECT_TRUE(gui::platform::quitRequested());
}

TEST_F(RunTest, ErrorInsideRunIsShownAndProgramGoesOn) {
  // A zero span of the graph fails its scale after the reset.
  controls().inpsDays->setText("0");
  click(controls().btnSimul);
  EXPECT_EQ(messages, std::vector<std::string>{"Floating point division by zero"});
  EXPECT_EQ(controls().runDepth(), 0);

  messages.clear();
  controls().inpsDays->setText("50");
  controls().inpsLoadDCbias->setText(kFastLoad);
  click(controls().btnSimul);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gui::app::model().state.simTime, 384);
}

TEST_F(RunTest, ConverterSwitchedOffInThePumpCountsFromTheNextSubSample) {
  // At the default load every converter code is 0, so the gauge counts
  // nothing while the converter is on, and a steady amount per block while
  // it is off.
  const auto countAfterTwoBlocks = [this](bool offAtStart, int switchOffAtPump) {
    gui::app::model() = model::engine::Model{};
    controls().M_ADC->setChecked(!offAtStart);
    onPump([&](int pump, int) {
      if (pump == switchOffAtPump) controls().M_ADC->setChecked(false);
      if (pump == 2) click(controls().btnSimStop);
    });
    pumps = 0;
    click(controls().btnSimul);
    return gui::app::model().state.ggDischarged;
  };
  const float onThroughout = countAfterTwoBlocks(false, 0);
  const float offThroughout = countAfterTwoBlocks(true, 0);
  const float offFromSecondBlock = countAfterTwoBlocks(false, 2);
  EXPECT_EQ(onThroughout, 0);
  EXPECT_GT(offFromSecondBlock, 0);
  EXPECT_LT(offFromSecondBlock, offThroughout);
  // Switched off in the first pump, before any sub-sample: as if off from
  // the start.
  EXPECT_EQ(countAfterTwoBlocks(false, 1), offThroughout);
  EXPECT_TRUE(messages.empty());
}

TEST_F(RunTest, GraphResizedDuringRunPlotsLaterPointsFromItsNewHeight) {
  click(controls().btnShowGraph);
  QCoreApplication::processEvents();
  const int growth = 40;
  // The stored-charge trace (yellow) of the first block, and of the block
  // after the window grew: every point of a short run lies in one column.
  std::vector<int> yellowRows;
  const auto yellowRowsNow = [] {
    std::vector<int> rows;
    const QImage& image = gui::app::Graph->image();
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(30, y) == gui::platform::toQColor(raster::canvas::kYellow).rgb())
        rows.push_back(y);
    return rows;
  };
  onPump([&](int pump, int) {
    if (pump == 2) {
      yellowRows = yellowRowsNow();
      gui::app::Graph->resize(gui::app::Graph->width(), gui::app::Graph->height() + growth);
    }
    if (pump == 3) click(controls().btnSimStop);
  });
  click(controls().btnSimul);

  ASSERT_FALSE(yellowRows.empty());
  // Measured from the bottom of the taller window, the charge of the second
  // block, a hair less than the first's, lies `growth` rows lower.
  const std::vector<int> after = yellowRowsNow();
  EXPECT_NE(std::find(after.begin(), after.end(), yellowRows.front() + growth), after.end());
  EXPECT_TRUE(messages.empty());
}

// A load whose step charge turns negative ends the run started from the
// window with the modal "internal error", and the window stays usable.
TEST_F(RunTest, InternalErrorFromTheWindowIsShownAndLearnsNothing) {
  controls().inpsLoadMag->setText("5");
  controls().inpsLoadDCbias->setText("0");
  click(controls().btnSimul);
  EXPECT_EQ(messages, std::vector<std::string>{"internal error"});
  EXPECT_EQ(controls().runDepth(), 0);
  EXPECT_EQ(controls().inpsOfs->text().toStdString(), "0.401157");
  EXPECT_EQ(gui::app::model().state.simTime, 0);
  EXPECT_EQ(gui::app::model().state.dischargedCharge, 0);
}
