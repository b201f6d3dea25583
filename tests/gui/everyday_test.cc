// What a first afternoon with the program runs into: where the windows
// open, a new start that forgets the old run, unsaved changes, the learned
// offset, the Help menu, the boxes' tooltips, long numbers and the shipped
// examples. This program runs on a 1366×768 screen of Qt's offscreen
// platform, the smallest the windows are placed for.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/formats/session.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "gui/accuracy_window.h"
#include "gui/approxSD.h"
#include "gui/characteristics_window.h"
#include "gui/examples_menu.h"
#include "gui/graph_window.h"
#include "gui/help_menu.h"
#include "gui/stimulus_choice.h"
#include "gui/window_placement.h"
#include "gui_fixture.h"

namespace {

// Before the QApplication exists: a single 1366×768 offscreen screen.
const bool kSmallScreen = [] {
  const std::string path = QDir::tempPath().toStdString() + "/gaugelab-everyday-screen.json";
  std::ofstream(path) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366,
                               "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96,
                               "dpr": 1}]})";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
  return true;
}();

QAction* action(const char* name) {
  auto* found = gui::app::controls_w->findChild<QAction*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

gui::ctrls::StimulusChoice& strip() {
  return *gui::app::controls_w->stimulusChoice;
}

// The part of the control window that holds controls, on the screen.
QRect controlsPart(const QRect& controls, const gui::window_placement::Sizes& sizes) {
  return QRect(controls.topLeft(), QSize(controls.width(), sizes.controlsTop));
}

}  // namespace

using EverydayTest = GuiTest;

// ---- Where the windows open ---------------------------------------------------------

TEST_F(EverydayTest, PlacementLeavesEveryWindowsControlsFree) {
  ASSERT_TRUE(kSmallScreen);
  // The windows' real sizes, on screens from a small laptop's up, one of
  // them a second screen right of a first.
  const gui::window_placement::Sizes sizes = gui::app::windowSizes();
  ASSERT_GT(sizes.controlsTop, sizes.controls.height() / 2);
  ASSERT_LE(sizes.controlsTop, sizes.controls.height());
  // On a 1366x768 screen that also holds a task bar the graph, across the
  // bottom, reaches the strip's last row of boxes; the specified controls
  // (menu bar and client area) stay free.
  const int clientBottom = controls().clientArea->geometry().bottom() + 1;
  const struct Screen {
    const char* what;
    QRect available;
    bool roomForTheDialogApart;  // the dialog opens where nothing else does
    bool roomForTheStrip;        // the strip's boxes stay free as well
  } screens[] = {
      {"1366x768", QRect(0, 0, 1366, 768), false, true},
      {"1366x768 with a task bar", QRect(0, 0, 1366, 728), false, false},
      {"1920x1080", QRect(0, 0, 1920, 1080), true, true},
      {"1920x1080 with a task bar", QRect(0, 0, 1920, 1040), true, true},
      {"1600x900", QRect(0, 0, 1600, 900), false, true},
      {"2560x1440 right of another", QRect(1920, 0, 2560, 1440), true, true},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.what);
    const gui::window_placement::Places p = gui::window_placement::place(screen.available, sizes);
    // The sizes stay; the graph spans the available width.
    EXPECT_EQ(p.controls.size(), sizes.controls);
    EXPECT_EQ(p.terminal.size(), sizes.terminal);
    EXPECT_EQ(p.graph.size(), QSize(screen.available.width(), sizes.graphHeight));
    EXPECT_EQ(p.plot.size(), sizes.plot);
    EXPECT_EQ(p.approximation.size(), sizes.approximation);
    EXPECT_EQ(p.accuracy.size(), sizes.accuracy);
    EXPECT_EQ(p.hardware.size(), sizes.hardware);
    for (const QRect& r :
         {p.controls, p.terminal, p.graph, p.plot, p.approximation, p.accuracy, p.hardware})
      EXPECT_TRUE(screen.available.contains(r)) << r.x() << "," << r.y();
    // Nothing that opens later covers the control window's controls.
    QRect controls = controlsPart(p.controls, sizes);
    if (!screen.roomForTheStrip) controls.setHeight(clientBottom);
    for (const QRect& r : {p.terminal, p.graph, p.plot, p.approximation, p.accuracy, p.hardware})
      EXPECT_FALSE(r.intersects(controls)) << r.x() << "," << r.y();
    // Where the screen is high enough for the graph and the whole control
    // window, the graph leaves its status line free as well.
    if (sizes.graphHeight + sizes.controls.height() <= screen.available.height()) {
      EXPECT_FALSE(p.graph.intersects(p.controls));
    }
    // The terminal leaves the whole control window free.
    EXPECT_FALSE(p.terminal.intersects(p.controls));
    if (screen.roomForTheDialogApart) {
      for (const QRect& r : {p.terminal, p.graph, p.plot, p.accuracy})
        EXPECT_FALSE(r.intersects(p.approximation)) << r.x() << "," << r.y();
      // The hardware window, with boxes of its own, is covered by none.
      for (const QRect& r : {p.terminal, p.graph, p.plot, p.accuracy, p.approximation})
        EXPECT_FALSE(r.intersects(p.hardware)) << r.x() << "," << r.y();
      // The plots open below the terminal, clear of the graph.
      for (const QRect& r : {p.plot, p.accuracy}) {
        EXPECT_FALSE(r.intersects(p.terminal)) << r.x() << "," << r.y();
        EXPECT_FALSE(r.intersects(p.graph)) << r.x() << "," << r.y();
      }
      // With room for everything the control window stays centred.
      const QPoint offset = p.controls.center() - screen.available.center();
      EXPECT_LE(std::abs(offset.x()), 1);
      EXPECT_EQ(p.graph.top(), screen.available.top());
    }
  }
}

TEST_F(EverydayTest, WindowsOpenWhereThePlacementPutsThem) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available, QRect(0, 0, 1366, 768));
  click(controls().btnShowGraph);
  click(controls().btnPlotSelfDis);
  click(controls().btnApproximate);
  controls().actionGaugeAccuracy->trigger();
  controls().actionGaugeHardware->trigger();
  QCoreApplication::processEvents();
  const gui::window_placement::Sizes sizes = gui::app::windowSizes();
  const gui::window_placement::Places p = gui::window_placement::place(available, sizes);
  const struct {
    QWidget* window;
    QRect expected;
  } windows[] = {
      {gui::app::controls_w, p.controls},
      {gui::app::terminal, p.terminal},
      {gui::app::Graph, p.graph},
      {gui::app::plotSeldis, p.plot},
      {gui::app::ApproximateSDForm, p.approximation},
      {gui::app::GaugeAccuracy, p.accuracy},
      {controls().gaugeHardware, p.hardware},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.window->objectName().toStdString());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.window->frameGeometry(), w.expected);
  }
  // The run button is clear of the terminal, the graph and the rest.
  const QRect button(controls().btnSimul->mapToGlobal(QPoint(0, 0)), controls().btnSimul->size());
  for (QWidget* other :
       {static_cast<QWidget*>(gui::app::terminal), static_cast<QWidget*>(gui::app::Graph),
        static_cast<QWidget*>(gui::app::plotSeldis), static_cast<QWidget*>(gui::app::GaugeAccuracy),
        controls().gaugeHardware})
    EXPECT_FALSE(other->frameGeometry().intersects(button)) << other->objectName().toStdString();
}

// ---- A new start forgets the old run ---------------------------------------------------

TEST_F(EverydayTest, NewAndOpenClearTheLastRun) {
  QTemporaryDir dir;
  const QString saved = dir.filePath("s.json");
  fileAnswers = {saved};
  action("actionSaveSessionAs")->trigger();
  ASSERT_TRUE(QFileInfo::exists(saved));

  for (const char* start : {"actionNewSession", "actionOpenSession"}) {
    SCOPED_TRACE(start);
    controls().inpsLoadDCbias->setText("5000");
    // While the run goes, the strip says so.
    QString during;
    gui::platform::setPumpHook([&] { during = strip().runEndLabel->toolTip(); });
    click(controls().btnSimul);
    gui::platform::setPumpHook({});
    EXPECT_EQ(during, "the run is going");
    controls().actionGaugeAccuracy->trigger();
    ASSERT_NE(controls().lastRun(), nullptr);
    ASSERT_TRUE(gui::app::Graph->canvas().drawn());
    ASSERT_EQ(strip().runEndLabel->toolTip().toStdString(),
              model::run::runEndText(model::run::RunEnd::Empty));

    if (std::string(start) == "actionOpenSession") fileAnswers = {saved};
    action(start)->trigger();
    EXPECT_EQ(controls().lastRun(), nullptr);
    EXPECT_FALSE(gui::app::Graph->canvas().drawn());
    EXPECT_EQ(gui::app::Graph->image().pixel(5, 5), QColor(Qt::black).rgb());
    EXPECT_FALSE(controls().accuracyTracker().started());
    EXPECT_EQ(model::accuracy::summaryLines(controls().accuracyTracker(), "."),
              std::vector<std::string>{"no run yet"});
    EXPECT_EQ(strip().runEndLabel->toolTip(), "");
    emit controls().fileMenu->aboutToShow();
    EXPECT_FALSE(action("actionExportTrace")->isEnabled());
    EXPECT_FALSE(action("actionSaveGraphPng")->isEnabled());
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// ---- Unsaved changes ------------------------------------------------------------------------

TEST_F(EverydayTest, TypedChangesAreAskedAboutBeforeTheyAreLost) {
  QTemporaryDir dir;
  const struct Case {
    const char* what;
    const char* action;  // nullptr: the control window's close box
    gui::platform::KeepChanges answer;
    bool goesOn;  // the action went ahead
  } cases[] = {
      {"New, cancelled", "actionNewSession", gui::platform::KeepChanges::Cancel, false},
      {"New, discarded", "actionNewSession", gui::platform::KeepChanges::Discard, true},
      {"New, saved first", "actionNewSession", gui::platform::KeepChanges::Save, true},
      {"Open, cancelled", "actionOpenSession", gui::platform::KeepChanges::Cancel, false},
      {"Exit, cancelled", "actionExit", gui::platform::KeepChanges::Cancel, false},
      {"close box, cancelled", nullptr, gui::platform::KeepChanges::Cancel, false},
      {"close box, discarded", nullptr, gui::platform::KeepChanges::Discard, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::platform::clearQuitRequest();
    controls().show();
    questionAnswer = gui::platform::KeepChanges::Discard;
    action("actionNewSession")->trigger();
    // No change since the last New: nothing is asked.
    questions.clear();
    action("actionNewSession")->trigger();
    EXPECT_TRUE(questions.empty());
    questionAnswer = c.answer;
    const QString path = dir.filePath(QString::fromUtf8(c.what) + ".json");

    controls().inpsTempDC->setText("20");
    fileAnswers = {path};  // Save's name; Open answers with a cancel
    if (c.action)
      action(c.action)->trigger();
    else
      controls().close();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("changes that no session holds"), std::string::npos);
    const bool closing = c.action == nullptr || std::string(c.action) == "actionExit";
    if (closing) {
      EXPECT_EQ(gui::platform::quitRequested(), c.goesOn);
      EXPECT_EQ(controls().isVisible(), !c.goesOn);
    } else if (std::string(c.action) == "actionNewSession") {
      EXPECT_EQ(controls().inpsTempDC->text(), c.goesOn ? "50" : "20");
    } else {
      EXPECT_TRUE(fileRequests.empty() == !c.goesOn);
    }
    EXPECT_EQ(QFileInfo::exists(path), c.answer == gui::platform::KeepChanges::Save);
    if (c.answer == gui::platform::KeepChanges::Save) {
      EXPECT_EQ(
          formats::session::read(path.toStdString()).session[model::settings::Key::inpsTempDC],
          "20");
    }
    fileRequests.clear();
  }
  gui::platform::clearQuitRequest();
}

// ---- The learned offset ----------------------------------------------------------------------

TEST_F(EverydayTest, LearnedOffsetIsToldAndCanBeRestored) {
  EXPECT_FALSE(action("actionRestoreOfs")->isEnabled());
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnSimul);
  const QString learned = controls().inpsOfs->text();
  ASSERT_NE(learned, "0.401157");
  EXPECT_EQ(controls().inpsOfs->cursorPosition(), 0);
  const QString status = controls().statusLine->currentMessage();
  EXPECT_TRUE(status.contains(QStringLiteral("self-discharge ofs is now %1 (was 0.401157): the "
                                             "next run starts from it")
                                  .arg(learned)))
      << status.toStdString();
  // The narrow window shows it whole: the status line wraps it, at word
  // ends, into its height, and its tooltip holds it too.
  QStatusBar* line = controls().statusLine;
  EXPECT_EQ(line->toolTip(), status);
  const QRect wrapped = line->fontMetrics().boundingRect(line->rect().adjusted(6, 0, -6, 0),
                                                         Qt::AlignLeft | Qt::TextWordWrap, status);
  EXPECT_GT(line->fontMetrics().horizontalAdvance(status), line->width());
  EXPECT_LE(wrapped.height(), line->height());
  // Painted on a second line, below where one centred line reaches, not
  // cut at the right edge.
  const QImage painted = line->grab().toImage();
  const QRgb background = painted.pixel(0, 0);
  int onSecondLine = 0;
  for (int y = painted.height() * 3 / 4 + 1; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) onSecondLine += painted.pixel(x, y) != background;
  EXPECT_GT(onSecondLine, 0);
  ASSERT_TRUE(action("actionRestoreOfs")->isEnabled());
  action("actionRestoreOfs")->trigger();
  EXPECT_EQ(controls().inpsOfs->text(), "0.401157");
  EXPECT_FALSE(action("actionRestoreOfs")->isEnabled());
  EXPECT_TRUE(messages.empty());
}

// ---- Help ------------------------------------------------------------------------------------

TEST_F(EverydayTest, HelpShowsTheShippedGuideAndAbout) {
  action("actionUserGuide")->trigger();
  QTextBrowser* guide = gui::help_menu::guideWindow();
  ASSERT_NE(guide, nullptr) << (messages.empty() ? "" : messages.front());
  EXPECT_TRUE(guide->isVisible());
  EXPECT_TRUE(guide->source().isLocalFile());
  const QString text = guide->toPlainText();
  for (const char* heading : {"User guide", "Sessions", "Load profiles and protocols"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << heading;

  action("actionAbout")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  for (const char* part : {"gaugelab 0.1.0", "Build: ", "Qt 6", "GNU LGPL 3", "libpng 1.", "zlib ",
                           "nlohmann-json 3.", "MIT licence", "NLopt"})
    EXPECT_NE(messages[0].find(part), std::string::npos) << part << " in " << messages[0];
}

// ---- Tooltips --------------------------------------------------------------------------------

TEST_F(EverydayTest, EveryBoxAndLabelExplainsItselfFromTheSettingsTable) {
  for (const model::settings::Setting& s : model::settings::kSettings) {
    if (s.use == model::settings::Use::Fit || s.use == model::settings::Use::FitProbe) continue;
    SCOPED_TRACE(std::string(s.name));
    const QString name = QString::fromUtf8(s.name.data(), qsizetype(s.name.size()));
    auto* widget = controls().findChild<QWidget*>(name);
    ASSERT_NE(widget, nullptr);
    const QString tip = widget->toolTip();
    EXPECT_TRUE(tip.contains(name + ": " +
                             QString::fromUtf8(s.meaning.data(), qsizetype(s.meaning.size()))))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains("Default ")) << tip.toStdString();
    if (!s.unit.empty()) {
      EXPECT_TRUE(
          tip.contains("[" + QString::fromUtf8(s.unit.data(), qsizetype(s.unit.size())) + "]"));
    }
  }
  // Labels tell the boxes with alike captions apart.
  const auto labelTip = [](const char* label) {
    return gui::app::controls_w->clientArea->findChild<QLabel*>(label)->toolTip();
  };
  EXPECT_TRUE(
      labelTip("Label21").startsWith("inpDisRateK: discharge-rate coefficient of the cell"));
  EXPECT_TRUE(
      labelTip("Label20").startsWith("inpsDisRateK: discharge-rate coefficient of the gauge"));
  EXPECT_TRUE(labelTip("Label2").contains("true cell"));
  EXPECT_TRUE(labelTip("Label13").contains("gas gauge"));
  EXPECT_NE(labelTip("Label2"), labelTip("Label13"));
  int labelled = 0;
  for (const QLabel* label : controls().clientArea->findChildren<QLabel*>())
    labelled += label->toolTip().isEmpty() ? 0 : 1;
  EXPECT_EQ(labelled, 20);  // every label of a box; the three headings have none
  // The box's tip still starts with its whole text.
  EXPECT_EQ(controls().inpsOfs->toolTip().section('\n', 0, 0), "0.401157");
}

// ---- Long numbers ----------------------------------------------------------------------------

TEST_F(EverydayTest, SessionValuesShowTheirLeadingDigits) {
  QTemporaryDir dir;
  formats::session::Session s = formats::session::defaults();
  s[model::settings::Key::inpsOfs] = "0.123456789012345678901234567890";
  s[model::settings::Key::inpk] = "0.0697300000000000000000000001";
  const QString path = dir.filePath("long.json");
  formats::session::write(path.toStdString(), s);
  fileAnswers = {path};
  action("actionOpenSession")->trigger();
  ASSERT_TRUE(messages.empty()) << messages.front();
  for (QLineEdit* box : {controls().inpsOfs, controls().inpk}) {
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_EQ(box->cursorPosition(), 0);
    EXPECT_TRUE(box->text().startsWith("0.")) << box->text().toStdString();
  }
}

// ---- Examples --------------------------------------------------------------------------------

// Each example runs to its end, and the run does what its description says.
TEST_F(EverydayTest, ExamplesRunAsTheirDescriptionsSay) {
  const auto all = gui::examples_menu::examples();
  ASSERT_EQ(all.size(), 4u);
  auto* menu = controls().findChild<QMenu*>("examplesMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 4);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const gui::examples_menu::Example& example = all[i];
    SCOPED_TRACE(example.title);
    messages.clear();
    menu->actions()[qsizetype(i)]->trigger();
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(strip().runEndLabel->toolTip(), QString::fromUtf8(example.description));
    EXPECT_EQ(controls().windowTitle(), "controls_w");
    // The defaults of the program are untouched: the efficiency group and
    // the self-discharge law as they ship.
    EXPECT_EQ(controls().inpk->text(), "0.06973");
    EXPECT_EQ(controls().inpSelfDischarge->text(), "0.401157");

    // Samples of the temperature at every pump, to check "steady" and
    // "cold"; of the current, to check charging in the profile.
    long double lowest = 1e9L, highest = -1e9L, leastCurrent = 1e9L;
    gui::platform::setPumpHook([&] {
      if (gui::app::model().state.simTime <= 0) return;
      lowest = std::min(lowest, gui::app::model().state.temperature);
      highest = std::max(highest, gui::app::model().state.temperature);
      leastCurrent = std::min(leastCurrent, gui::app::model().state.current);
    });
    click(controls().btnSimul);
    gui::platform::setPumpHook({});
    ASSERT_TRUE(messages.empty()) << messages.front();
    const std::string end = strip().runEndLabel->toolTip().toStdString();
    const model::accuracy::Figures f = controls().accuracyTracker().figures();
    const long double hours = gui::app::model().state.simTime / 3600;
    switch (i) {
      case 0:  // a phone's day: empty before 24 h, 20 to 31 °C, a charge
        EXPECT_EQ(end, model::run::runEndText(model::run::RunEnd::Empty));
        EXPECT_GT(hours, 12);
        EXPECT_LT(hours, 24);
        EXPECT_GE(lowest, 20);
        EXPECT_LE(highest, 31);
        EXPECT_LT(leastCurrent, 0);
        break;
      case 1:  // 1 C at a steady 25 °C: empty in about an hour
        EXPECT_EQ(end, model::run::runEndText(model::run::RunEnd::Empty));
        EXPECT_GT(hours, 0.75);
        EXPECT_LT(hours, 1.25);
        EXPECT_EQ(lowest, 25);
        EXPECT_EQ(highest, 25);
        break;
      case 2:  // cold, with regeneration, repeated until empty
        EXPECT_EQ(end, model::run::runEndText(model::run::RunEnd::Empty));
        EXPECT_EQ(lowest, -10);
        EXPECT_EQ(highest, -10);
        EXPECT_GT(hours, 600.0L / 3600);  // more than one pass of the 10-minute log
        ASSERT_FALSE(controls().accuracyTracker().warnings().empty());
        EXPECT_EQ(controls().accuracyTracker().warnings().front().kind,
                  model::accuracy::WarningKind::ConverterClipped);
        break;
      case 3:  // three cycles at 25 °C, then the protocol ends
        EXPECT_EQ(end, model::run::runEndText(model::run::RunEnd::ScheduleEnded));
        EXPECT_EQ(lowest, 25);
        EXPECT_EQ(highest, 25);
        EXPECT_EQ(f.discharges.size(), 3u);
        for (const model::accuracy::Discharge& d : f.discharges) EXPECT_TRUE(d.trueEmptyTimeS);
        break;
    }
  }
}
