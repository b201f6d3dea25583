// The characteristic-plot window under settings it cannot draw: one failed
// paint shows one message however often the window is resized while that
// message is open, and a label the plot places at an extreme coordinate is
// simply not seen.
#include <QLineEdit>

#include "gui/characteristics_window.h"
#include "gui_fixture.h"

namespace {

class PlotPaintTest : public GuiTest {
 protected:
  // Stands in for a modal box: while it is "open", the window is resized as
  // a user drags its frame, and the events that causes are handled, as the
  // box's own event loop would.
  void resizeWhileOpen(int resizes) {
    onMessage = [this, resizes](std::string_view) {
      ++open;
      deepest = std::max(deepest, open);
      // A few levels show piling well enough; without a limit a pile
      // would not end.
      for (int i = 0; open <= 3 && i < resizes; ++i) {
        gui::app::plotSeldis->resize(400 + 7 * (i % 20), 300 + 5 * (i % 13));
        QCoreApplication::processEvents();
      }
      --open;
    };
  }

  int open = 0;
  int deepest = 0;
};

TEST_F(PlotPaintTest, OneFailedPaintShowsOneMessageWhateverHappensWhileItIsOpen) {
  controls().inpk->setText("x");
  resizeWhileOpen(30);
  click(controls().btnPlotSelfDis);
  QCoreApplication::processEvents();
  EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("x")});
  EXPECT_EQ(deepest, 1);

  // Once the message is closed, the next failure speaks again.
  messages.clear();
  gui::app::plotSeldis->resize(500, 350);
  QCoreApplication::processEvents();
  EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("x")});
}

TEST_F(PlotPaintTest, LabelAtTheEdgeOfTheIntRangeIsNotDrawn) {
  // An offset a hair below 1 without spread puts the 70 °C curve's label at
  // y = 2147483636.
  controls().inpSelfDischarge->setText("0.9999999999005531505359527");
  controls().inpSelDisSpread->setText("0");
  click(controls().btnPlotSelfDis);
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(gui::app::plotSeldis->isVisible());
}

}  // namespace
