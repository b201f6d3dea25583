// The control window, the terminal, the graph window and the plot window as
// a user meets them: start-up, the show buttons, the plot buttons, typing
// into the boxes and closing windows.
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <set>

#include "core/model/settings.h"
#include "core/text/numtext.h"
#include "gui/approxSD.h"
#include "gui/characteristics_window.h"
#include "gui/graph_window.h"
#include "gui/term.h"
#include "gui/window_placement.h"
#include "gui_fixture.h"

namespace {

// The names go into a set, so comparisons don't depend on the order in which Qt lists its widgets.
// Two visible windows with one object name collapse into a single entry, so this can't be used to
// count windows.
std::set<QString> visibleWindows() {
  std::set<QString> names;
  // The list holds hidden top-level widgets as well, hence the visibility check before a name is
  // taken.
  for (const QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) names.insert(widget->objectName());
  return names;
}

// Counts exact matches. QImage::pixel returns the alpha with the colour and QColor::rgb sets alpha
// to 255, so a pixel blended with its neighbour, as at a smoothed edge, is not counted.
int pixelsOfColour(const QImage& image, QRgb rgb) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == rgb;
  return count;
}

// Expected colours pass through the program's own conversion, so the tests can write canvas colour
// numbers without knowing how their bytes map to red, green and blue.
QRgb rgbOf(raster::canvas::Colour colour) {
  return gui::platform::toQColor(colour).rgb();
}

}  // namespace

using WindowsTest = GuiTest;

TEST_F(WindowsTest, StartShowsControlWindowPlacedAndTerminalWithZeroListing) {
  // Equality with the whole set also fails if the graph or plot window is already open at the
  // start.
  EXPECT_EQ(visibleWindows(), (std::set<QString>{"controls_w", "terminal"}));

  // Centred where the screen has room, else where no window covers its
  // controls (the placement's own tests check which).
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // The expected rectangle comes from the same placement function, screen area and window sizes,
  // so this checks that the window really went where the placement put it.
  EXPECT_EQ(controls().frameGeometry(),
            gui::window_placement::place(work, gui::app::windowSizes()).controls);

  const std::vector<std::string> lines = terminalListing();
  ASSERT_EQ(lines.size(), 14u);
  // The terminal must show the engine's lines with the platform's decimal separator. The literal
  // lines that follow pin the wording itself, which a comparison of two computed listings would
  // not.
  EXPECT_EQ(lines,
            model::engine::statusLines(gui::app::model().state, gui::platform::decimalSeparator()));
  EXPECT_EQ(lines[0], "Full charge =            0C");
  EXPECT_EQ(lines[7], "Elapsed time:            0hr");
  EXPECT_EQ(lines[13], "Self-discharge::0CA");
  EXPECT_TRUE(messages.empty());
}

TEST_F(WindowsTest, ShowGraphTwiceLeavesOneGraphWindow) {
  click(controls().btnShowGraph);
  click(controls().btnShowGraph);
  // Counts by title over all top-level widgets: a second window made by the second click would be
  // found here even if gui::app::Graph pointed to just one of them.
  int graphs = 0;
  for (const QWidget* widget : QApplication::topLevelWidgets())
    graphs += widget->isVisible() && widget->windowTitle() == "Graph";
  EXPECT_EQ(graphs, 1);
  EXPECT_TRUE(gui::app::Graph->isVisible());
  EXPECT_EQ(gui::app::Graph->y(),
            gui::window_placement::place(QGuiApplication::primaryScreen()->availableGeometry(),
                                         gui::app::windowSizes())
                .graph.top());
}

TEST_F(WindowsTest, PlotSelfDischargeThenEfficiencyLeavesBlackEfficiencyPlot) {
  click(controls().btnPlotSelfDis);
  ASSERT_TRUE(gui::app::plotSeldis->isVisible());
  EXPECT_EQ(gui::app::plotSeldis->windowTitle(), "self-discharge characteristics");
  // The mode-0 paint carried the boxes into the engine and, with the
  // families drawn, set the offset scale back to 1.
  EXPECT_EQ(gui::app::model().state.sdKb, 4250);
  EXPECT_EQ(gui::app::model().state.sdOfsScale, 1);
  // The −10 °C curve's colour.
  EXPECT_GT(pixelsOfColour(gui::app::plotSeldis->image(), rgbOf(300000)), 0);

  // Both plots share one window, so this press must change its mode, title and contents. Running
  // the event loop lets queued paints happen before the image is read.
  click(controls().btnPlotTReff);
  QCoreApplication::processEvents();
  EXPECT_EQ(gui::app::model().state.plotMode, 1);
  EXPECT_EQ(gui::app::plotSeldis->windowTitle(),
            "discharge efficiency - temperature+discharge rate characteristics");
  EXPECT_EQ(gui::app::plotSeldis->canvas().windowColour(), raster::canvas::kBlack);
  const QImage& image = gui::app::plotSeldis->image();
  // A point next to the top right corner, clear of the curves, stands for the background.
  EXPECT_EQ(image.pixel(image.width() - 2, 1), rgbOf(raster::canvas::kBlack));
  // Erased and drawn as the efficiency plot: the 1 CA curve is there, the
  // self-discharge curves are gone.
  EXPECT_GT(pixelsOfColour(image, rgbOf(0xFFD8EF)), 0);
  // The same colour was counted above zero before the switch, so zero now shows that the old
  // curves were erased and not just drawn over.
  EXPECT_EQ(pixelsOfColour(image, rgbOf(300000)), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(WindowsTest, DoubleClickOnPlotDrawsAgainWithoutErasing) {
  click(controls().btnPlotTReff);
  // A deep copy, so that the repaint below can't alter the picture it is compared with.
  const QImage before = gui::app::plotSeldis->image().copy();
  // A mark where the efficiency plot draws nothing.
  gui::app::plotSeldis->canvas().setPixel(before.width() - 2, 1, 0x0000FF);
  QTest::mouseDClick(gui::app::plotSeldis, Qt::LeftButton);
  const QImage& after = gui::app::plotSeldis->image();
  // The mark survives, so the repaint didn't clear the background. The equal pixel count below
  // shows that the curve covers the same pixels as before.
  EXPECT_EQ(after.pixel(after.width() - 2, 1), rgbOf(0x0000FF));
  EXPECT_EQ(pixelsOfColour(after, rgbOf(0xFFD8EF)), pixelsOfColour(before, rgbOf(0xFFD8EF)));
}

TEST_F(WindowsTest, DischTimeTypedKeyByKeyConvertsEveryText) {
  QLineEdit* box = controls().inpDischTime;
  std::vector<long double> seen;
  // Qt calls slots in the order they were connected. The window's own handler was connected first,
  // so each value noted here is the one the model holds after that text was converted.
  QObject::connect(box, &QLineEdit::textChanged,
                   [&seen] { seen.push_back(gui::app::model().state.dischTime); });
  box->setFocus();
  // The cursor must be at the end, or the three backspaces would not empty the box from the right
  // and the noted values would differ.
  QTest::keyClick(box, Qt::Key_End);
  for (int i = 0; i < 3; ++i) QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, "150");

  // "20", "2", "" (error: keeps 2), "1", "15", "150".
  EXPECT_EQ(seen, (std::vector<long double>{20, 2, 2, 1, 15, 150}));
  // Exactly one message for six changes: the empty text is the one that fails to convert, and its
  // entry above repeats the 2 before it.
  EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("")});
  EXPECT_EQ(gui::app::model().state.dischTime, 150);
}

TEST_F(WindowsTest, BadTextInEveryBoxReadByARunOrAPlotShowsTheConversionMessage) {
  // Pointers to members let the table name a box and its button without a window; they are applied
  // to the live control window in the loop.
  struct Case {
    QLineEdit* gui::ctrls::Tcontrols_w::*box;
    QPushButton* gui::ctrls::Tcontrols_w::*button;
  };
  using W = gui::ctrls::Tcontrols_w;
  // The first eleven boxes are read when a run starts, the last four when the self-discharge plot
  // is drawn, so each is paired with the button that reads it.
  const Case cases[] = {
      {&W::inpsLoadPeriod, &W::btnSimul},
      {&W::inpsLoadMag, &W::btnSimul},
      {&W::inpsLoadDCbias, &W::btnSimul},
      {&W::inpsTempFreq, &W::btnSimul},
      {&W::inpsTempMag, &W::btnSimul},
      {&W::inpsTempDC, &W::btnSimul},
      {&W::inpsSchmittTh, &W::btnSimul},
      {&W::inpsTrickleCurr, &W::btnSimul},
      {&W::inpsOfs, &W::btnSimul},
      {&W::inpsDays, &W::btnSimul},
      {&W::inpsRsense, &W::btnSimul},
      {&W::inpSelDisSpread, &W::btnPlotSelfDis},
      {&W::inpSelfDischarge, &W::btnPlotSelfDis},
      {&W::inpk, &W::btnPlotSelfDis},
      {&W::inpKb, &W::btnPlotSelfDis},
  };
  for (const Case& c : cases) {
    QLineEdit* box = controls().*c.box;
    SCOPED_TRACE(box->objectName().toStdString());
    // Kept so that the box can be mended after its four bad texts. Otherwise the next case would
    // still meet this box's error as well as its own.
    const QString good = box->text();
    for (const char* bad : {"", "-", "1x", "1.2.3"}) {
      // Cleared before the text is set, so a message raised by typing would also count and break
      // the comparison with exactly one message.
      messages.clear();
      box->setText(bad);
      click(controls().*c.button);
      // A message raised from a queued paint has to arrive before the check, and so does any
      // duplicate.
      QCoreApplication::processEvents();
      EXPECT_EQ(messages, std::vector<std::string>{conversionMessage(bad)});
    }
    box->setText(good);
  }
  // No run got past its settings: the state was never reset.
  EXPECT_EQ(gui::app::model().state.fullCharge, 0);

  // The program goes on: with the texts mended both plot and run work.
  messages.clear();
  click(controls().btnPlotSelfDis);
  EXPECT_TRUE(messages.empty());
}

TEST_F(WindowsTest, ClosedTerminalComesBackWithShowTerminal) {
  gui::app::terminal->close();
  EXPECT_FALSE(gui::app::terminal->isVisible());
  // Closing the terminal must hide it without ending the program, unlike closing the control
  // window.
  EXPECT_FALSE(gui::platform::quitRequested());
  click(controls().btnShowTerminal);
  EXPECT_TRUE(gui::app::terminal->isVisible());
  EXPECT_EQ(terminalListing().size(), 14u);
}

TEST_F(WindowsTest, ClosingOtherWindowsHidesThemAndClosingControlWindowEndsProgram) {
  click(controls().btnShowGraph);
  click(controls().btnPlotTReff);
  click(controls().btnApproximate);
  // The element type is spelled out because the three windows have different classes, from which a
  // braced list could not deduce one.
  for (QWidget* window : std::initializer_list<QWidget*>{gui::app::Graph, gui::app::plotSeldis,
                                                         gui::app::ApproximateSDForm}) {
    window->close();
    EXPECT_FALSE(window->isVisible());
  }
  EXPECT_FALSE(gui::platform::quitRequested());
  // Ends the program even while the dialog and the terminal are open.
  controls().close();
  // The end of the program is recorded as a request, so the test can read it and carry on.
  EXPECT_TRUE(gui::platform::quitRequested());
}

TEST_F(WindowsTest, KeyboardFocusFollowsTheDesignOrder) {
  const std::vector<std::string> expected = {"btnShowTerminal",
                                             "btnShowGraph",
                                             "inpSelfDischarge",
                                             "btnPlotSelfDis",
                                             "inpSelDisSpread",
                                             "inpDischTime",
                                             "inpk",
                                             "inpKb",
                                             "btnApproximate",
                                             "inpsLoadMag",
                                             "inpsLoadPeriod",
                                             "inpsSchmitt",
                                             "inpsSchmittTh",
                                             "inpsTrickleCurr",
                                             "btnSimul",
                                             "inpsTempMag",
                                             "inpsTempFreq",
                                             "inpsTempDC",
                                             "inpsOfs",
                                             "inpsLoadDCbias",
                                             "inpTofs",
                                             "inpEDTk",
                                             "inpEDTdc",
                                             "inpsDisRateK",
                                             "btnPlotTReff",
                                             "inpDisRateK",
                                             "btnSimStop",
                                             "inpsDays",
                                             "M_ADC",
                                             "M_Efficiency",
                                             "inpsRsense",
                                             "chkRandomFreq",
                                             // The strip below the client area.
                                             "chargePositive",
                                             "repeat",
                                             "capacity_Ah",
                                             "chargeEfficiencyPct"};
  std::vector<std::string> order;
  QWidget* widget = controls().btnShowTerminal;
  do {
    // The focus chain also holds widgets that Tab skips, such as labels, so those without the Tab
    // policy are left out.
    if (widget->focusPolicy() & Qt::TabFocus) order.push_back(widget->objectName().toStdString());
    // The chain is a ring, so the walk ends back at its start, which is why the test comes after
    // the step. The size limit stops it at one name more than expected, enough to make the
    // comparison fail instead of looping on.
    widget = widget->nextInFocusChain();
  } while (widget != controls().btnShowTerminal && order.size() <= expected.size());
  EXPECT_EQ(order, expected);
}

TEST_F(WindowsTest, NotedListingShowsTheStateOfTheNoteWhenWrittenLater) {
  // A run notes the state of each block and the listing is written later:
  // a run abandoned in the middle of the next block has moved on meanwhile.
  gui::app::model().state.simTime = 600;
  // The note keeps the state at 600 s. The flush must then write 600 / 3600 = 0.1666… hr, although
  // the model has reached 900 s.
  gui::app::terminal->noteStatus();
  gui::app::model().state.simTime = 900;
  gui::app::terminal->flushListing();
  EXPECT_EQ(terminalListing()[7], "Elapsed time:            0.166666666666667hr");
  // Writing the older note must not put the model back to the noted time.
  EXPECT_EQ(gui::app::model().state.simTime, 900);
  // Once written, a note is not written again.
  gui::app::terminal->showStatus();
  gui::app::terminal->flushListing();
  EXPECT_EQ(terminalListing()[7], "Elapsed time:            0.25hr");
}

// Every box and check box opens with the settings table's default, the
// approximation dialog's boxes included.
TEST_F(WindowsTest, EveryControlOpensWithItsDefaultFromTheSettingsTable) {
  for (const model::settings::Setting& s : model::settings::kSettings) {
    SCOPED_TRACE(std::string(s.name));
    // The length is passed along with the data, so the name needs no terminating zero.
    const QString name = QString::fromUtf8(s.name.data(), qsizetype(s.name.size()));
    // Settings used by the fit have their controls in the approximation dialog; the others are
    // looked up in the control window.
    const bool dialog =
        s.use == model::settings::Use::Fit || s.use == model::settings::Use::FitProbe;
    QWidget* window = dialog ? static_cast<QWidget*>(gui::app::ApproximateSDForm)
                             : static_cast<QWidget*>(&controls());
    if (s.kind == model::settings::Kind::CheckBox) {
      const auto* box = window->findChild<QCheckBox*>(name);
      // A setting without a control of the same object name ends the test here, before the pointer
      // is used. The trace above tells which setting it was.
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->isChecked(), model::settings::defaultChecked(s.key));
    } else {
      const auto* edit = window->findChild<QLineEdit*>(name);
      ASSERT_NE(edit, nullptr);
      // Compared as text, not as a number: a box showing "5.0" for a default of "5" would fail.
      EXPECT_EQ(edit->text().toStdString(), s.defaultText);
    }
  }
}

TEST_F(WindowsTest, FileMenuComesFirstAndItsExitEndsTheProgram) {
  // first() and last() need a list that isn't empty, so this must stop the test before they are
  // called.
  ASSERT_FALSE(controls().menuBar->actions().isEmpty());
  EXPECT_EQ(controls().menuBar->actions().first()->menu(), controls().fileMenu);
  EXPECT_EQ(controls().fileMenu->actions().last(), controls().actionExit);
  // Checked before the trigger, so that the request seen afterwards can be put down to the Exit
  // action.
  EXPECT_FALSE(gui::platform::quitRequested());
  controls().actionExit->trigger();
  EXPECT_TRUE(gui::platform::quitRequested());
}
