// The File menu's pictures and trace: the items sit above Exit and are
// disabled while there is nothing to save; a saved PNG decodes to the pixels
// its window shows; the exported trace of the last run is the trace
// gaugelab-cli writes for the same settings, its listing the tool's, with
// the built-in generators and after a load profile or protocol (whose file
// may have changed since); a write that fails leaves the old file and says
// so.
#include "gui/file_exports.h"

#include <signal.h>
#include <sys/resource.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../png_decode.h"
#include "core/replay/trace.h"
#include "core/text/numtext.h"
#include "gui/accuracy_window.h"
#include "gui/characteristics_window.h"
#include "gui/graph_window.h"
#include "gui/profile_import.h"
#include "gui/stimulus_choice.h"
#include "gui/term.h"
#include "gui_fixture.h"
#include "support/process.h"

namespace {

// Files larger than `bytes` cannot be written while it lives: a write
// beyond the limit fails as on a full disk (the signal that would end the
// process is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  sighandler_t previous_;
};

}  // namespace

class FileExportsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
  }

  static QAction* action(const char* name) {
    auto* found = controls().findChild<QAction*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // What a user sees on opening the File menu.
  static void openFileMenu() { emit controls().fileMenu->aboutToShow(); }
  static QString status() { return controls().statusLine->currentMessage(); }
  QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  QStringList filesInDir() const { return QDir(dir_.path()).entryList(QDir::Files); }

  // Sets a box or check box of the control window by name.
  static void set(const std::string& name, const std::string& text) {
    const QString objectName = QString::fromStdString(name);
    if (auto* box = controls().findChild<QLineEdit*>(objectName))
      box->setText(QString::fromStdString(text));
    else if (auto* check = controls().findChild<QCheckBox*>(objectName))
      check->setChecked(text == "1");
    else
      ADD_FAILURE() << "no control " << name;
  }

  // A run of 5 CA DC that empties the cell within its first block.
  void fastRun() {
    controls().inpsLoadDCbias->setText("5000");
    click(controls().btnSimul);
    QCoreApplication::processEvents();
  }

  QTemporaryDir dir_;
};

TEST_F(FileExportsTest, GroupSitsAboveExitBehindASeparatorInOrder) {
  const QList<QAction*> items = controls().fileMenu->actions();
  const qsizetype exit = items.indexOf(controls().actionExit);
  const qsizetype first = items.indexOf(action("actionSaveGraphPng"));
  ASSERT_GE(first, 1);
  EXPECT_TRUE(items[first - 1]->isSeparator());
  const char* const order[] = {"actionSaveGraphPng", "actionSavePlotPng", "actionSaveAccuracyPng",
                               "actionExportTrace"};
  for (qsizetype i = 0; i < 4; ++i) EXPECT_EQ(items[first + i]->objectName(), order[i]);
  // Exit stays apart from the group, and the load profiles' group comes
  // before it.
  EXPECT_TRUE(items[first + 4]->isSeparator());
  EXPECT_EQ(exit, first + 5);
  EXPECT_LT(items.indexOf(controls().stimulusChoice->actionBuiltInGenerators), first - 1);
}

TEST_F(FileExportsTest, ItemsAreDisabledUntilThereIsSomethingToSave) {
  const char* const names[] = {"actionSaveGraphPng", "actionSavePlotPng", "actionSaveAccuracyPng",
                               "actionExportTrace"};
  openFileMenu();
  for (const char* name : names) EXPECT_FALSE(action(name)->isEnabled()) << name;

  // Asked all the same (a shortcut, a script), each says why nothing is saved.
  const std::pair<void (*)(gui::ctrls::Tcontrols_w&), const char*> handlers[] = {
      {gui::file_exports::saveGraphPicture, "graph"},
      {gui::file_exports::savePlotPicture, "plot"},
      {gui::file_exports::saveAccuracyPicture, "accuracy picture"},
      {gui::file_exports::exportTrace, "no run"},
  };
  for (const auto& [handler, what] : handlers) {
    messages.clear();
    gui::platform::guarded([handler = handler] { handler(controls()); });
    ASSERT_EQ(messages.size(), 1u) << what;
    EXPECT_NE(messages[0].find(what), std::string::npos) << messages[0];
    EXPECT_EQ(status().toStdString(), messages[0]);
  }
  EXPECT_TRUE(fileRequests.empty());
  EXPECT_TRUE(filesInDir().isEmpty());

  messages.clear();
  fastRun();
  openFileMenu();
  EXPECT_TRUE(action("actionSaveGraphPng")->isEnabled());
  EXPECT_TRUE(action("actionExportTrace")->isEnabled());
  EXPECT_FALSE(action("actionSavePlotPng")->isEnabled());
  EXPECT_FALSE(action("actionSaveAccuracyPng")->isEnabled());
  click(controls().btnPlotSelfDis);
  controls().actionGaugeAccuracy->trigger();
  openFileMenu();
  EXPECT_TRUE(action("actionSavePlotPng")->isEnabled());
  EXPECT_TRUE(action("actionSaveAccuracyPng")->isEnabled());
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileExportsTest, SavedPictureDecodesToThePixelsItsWindowShows) {
  click(controls().btnShowGraph);
  QCoreApplication::processEvents();
  fastRun();
  click(controls().btnPlotSelfDis);
  controls().actionGaugeAccuracy->trigger();
  QCoreApplication::processEvents();
  const struct {
    const char* action;
    gui::platform::CanvasWindow* window;
    const char* file;
  } cases[] = {
      {"actionSaveGraphPng", gui::app::Graph, "graph.png"},
      {"actionSavePlotPng", gui::app::plotSeldis, "plot.png"},
      {"actionSaveAccuracyPng", gui::app::GaugeAccuracy, "accuracy.png"},
  };
  openFileMenu();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const QString file = path(c.file);
    fileAnswers = {file};
    action(c.action)->trigger();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(status().contains(c.file)) << status().toStdString();

    const std::string png = readText(file);
    const pngtest::DecodedPng decoded = pngtest::decodePng(png.data(), png.size());
    const QImage shown = c.window->image();
    ASSERT_EQ(decoded.width, shown.width());
    ASSERT_EQ(decoded.height, shown.height());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (gui::platform::toQColor(decoded.pixels[static_cast<std::size_t>(y * shown.width() + x)])
                .rgb() != shown.pixel(x, y))
          ++differing;
    EXPECT_EQ(differing, 0);
    // Not a blank picture: the window has drawn something in another colour
    // than its first pixel's.
    bool varied = false;
    for (const raster::canvas::Colour colour : decoded.pixels)
      varied = varied || colour != decoded.pixels[0];
    EXPECT_TRUE(varied);
  }
}

TEST_F(FileExportsTest, FailedWriteLeavesTheOldFileAndSaysSo) {
  fastRun();
  const struct {
    const char* action;
    const char* said;
  } cases[] = {
      {"actionSaveGraphPng", "Nothing saved"},
      {"actionExportTrace", "Nothing exported"},
  };
  openFileMenu();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const QString file = path("old.out");
    writeText(file, "the old content");
    messages.clear();
    fileAnswers = {file};
    {
      const FileSizeLimit limit(64);
      action(c.action)->trigger();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.said), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("old.out"), std::string::npos) << messages[0];
    EXPECT_EQ(status().toStdString(), messages[0]);
    EXPECT_EQ(readText(file), "the old content");
    EXPECT_EQ(filesInDir(), QStringList{"old.out"});
  }
}

TEST_F(FileExportsTest, ExportAfterTwoRunsIsTheSecondRunsAndChangesNothing) {
  // A first run stopped at its fifth block, then a run to the empty cell.
  int pumps = 0;
  gui::platform::setPumpHook([&pumps] {
    if (++pumps == 5) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  gui::platform::setPumpHook({});
  fastRun();
  ASSERT_TRUE(messages.empty());
  const std::vector<std::string> shown = terminalListing();
  model::engine::State before;
  std::memcpy(static_cast<void*>(&before), &gui::app::model().state, sizeof before);

  const QString file = path("trace.csv");
  fileAnswers = {file};
  openFileMenu();
  action("actionExportTrace")->trigger();
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(status().contains("trace.csv")) << status().toStdString();

  const std::vector<std::string> rows = testing_support::linesOf(readText(file));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0] + "\n", std::string(replay::trace::kHeader));
  // The last row is the second run's end.
  EXPECT_EQ(rows.back().substr(0, rows.back().find(',')),
            text::numtext::numberText(gui::app::model().state.simTime, "."));
  EXPECT_EQ(std::memcmp(&before, &gui::app::model().state, sizeof before), 0);
  EXPECT_EQ(terminalListing(), shown);
}

// The exported trace against gaugelab-cli's for the same settings.
struct TraceCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> settings;
  int stopAtBlock;  // 0: no Stop
  bool error;       // the run ends in an error
};

class TraceExportTest : public FileExportsTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceExportTest, TraceAndListingAreTheCommandLineToolsForTheSameSettings) {
  const TraceCase& c = GetParam();
  for (const auto& [name, text] : c.settings) set(name, text);
  int pumps = 0;
  gui::platform::setPumpHook([&pumps, &c] {
    if (++pumps == c.stopAtBlock) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  gui::platform::setPumpHook({});
  QCoreApplication::processEvents();
  EXPECT_EQ(messages.size(), c.error ? 1u : 0u);
  messages.clear();

  const QString desktopTrace = path("desktop.csv");
  fileAnswers = {desktopTrace};
  openFileMenu();
  action("actionExportTrace")->trigger();
  EXPECT_TRUE(messages.empty());

  QStringList arguments{"run"};
  for (const auto& [name, text] : c.settings)
    arguments << QString::fromStdString(name + "=" + text);
  if (c.stopAtBlock) arguments << QString("--stop-after-blocks=%1").arg(c.stopAtBlock);
  const QString cliTrace = path("cli.csv");
  arguments << "--trace=" + cliTrace;
  QProcess cli;
  cli.start(GAUGELAB_CLI, arguments);
  ASSERT_TRUE(cli.waitForFinished(-1));
  EXPECT_EQ(cli.exitCode() != 0, c.error);
  const std::string cliOut = cli.readAllStandardOutput().toStdString();

  const std::string exported = readText(desktopTrace);
  EXPECT_GT(testing_support::linesOf(exported).size(), 1u);
  EXPECT_EQ(exported, readText(cliTrace));
  const std::vector<std::string> cliLines = testing_support::linesOf(cliOut);
  const std::vector<std::string> desktop = terminalListing();
  ASSERT_GE(cliLines.size(), desktop.size());
  const std::vector<std::string> cliListing(cliLines.begin(),
                                            cliLines.begin() + static_cast<long>(desktop.size()));
  EXPECT_EQ(cliListing, gui::platform::decimalSeparator() == "."
                            ? desktop
                            : model::engine::statusLines(gui::app::model().state, "."));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TraceExportTest,
    ::testing::Values(TraceCase{"empty cell under a sine load, converter and efficiency on",
                                {{"inpsLoadDCbias", "400"},
                                 {"inpsLoadMag", "300"},
                                 {"inpsLoadPeriod", "1000"},
                                 {"M_ADC", "1"},
                                 {"M_Efficiency", "1"}},
                                0,
                                false},
                      TraceCase{"stopped, converter off",
                                {{"M_ADC", "0"}, {"inpsTrickleCurr", "250"}},
                                12,
                                false},
                      // A graph of 1e-30 days: the first point lies far beyond the integer
                      // range, on a graph of any width, and its position ends the run with
                      // an error there.
                      TraceCase{"ended by an error", {{"inpsDays", "1e-30"}}, 0, true}),
    [](const ::testing::TestParamInfo<TraceCase>& info) {
      return std::string(info.index == 0 ? "Empty" : info.index == 1 ? "Stopped" : "Error");
    });

// A run that followed a load profile or a protocol, opened from the File
// menu and run with the strip's settings, against gaugelab-cli's run of the
// same file with the same settings. What happens to the file after the run
// does not matter: the export repeats the run the file gave when it started.
enum class AfterRun { Kept, Rewritten, Deleted };

struct ScheduleTraceCase {
  const char* file;
  bool protocol;
  const char* content;
  bool chargePositive;
  bool repeat;
  const char* capacity;                                       // "" for none
  const char* efficiency;                                     // "" for the default
  std::vector<std::pair<std::string, std::string>> settings;  // the control window's
  int stopAtBlock;                                            // 0: no Stop
  AfterRun afterRun;
};

class ScheduleTraceExportTest : public FileExportsTest,
                                public ::testing::WithParamInterface<ScheduleTraceCase> {};

TEST_P(ScheduleTraceExportTest, TraceIsTheCommandLineToolsForTheSameFileAndSettings) {
  const ScheduleTraceCase& c = GetParam();
  const QString schedule = path(c.file);
  writeText(schedule, c.content);
  for (const auto& [name, text] : c.settings) set(name, text);
  gui::ctrls::StimulusChoice& strip = *controls().stimulusChoice;
  strip.capacityAh->setText(QString::fromUtf8(c.capacity));
  fileAnswers = {schedule};
  (c.protocol ? strip.actionOpenProtocol : strip.actionOpenProfile)->trigger();
  // A load profile opens once its import dialog is accepted as it comes.
  for (gui::ctrls::ProfileImport* d :
       controls().findChildren<gui::ctrls::ProfileImport*>("profileImportDialog"))
    if (d->isVisible()) d->accept();
  ASSERT_TRUE(messages.empty()) << messages[0];
  strip.chargePositive->setChecked(c.chargePositive);
  strip.repeat->setChecked(c.repeat);
  strip.chargeEfficiencyPct->setText(*c.efficiency ? c.efficiency : "100");
  int pumps = 0;
  gui::platform::setPumpHook([&pumps, &c] {
    if (++pumps == c.stopAtBlock) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  gui::platform::setPumpHook({});
  QCoreApplication::processEvents();
  ASSERT_TRUE(messages.empty()) << messages[0];

  QStringList arguments{"run", (c.protocol ? "--protocol=" : "--profile=") + schedule};
  if (c.chargePositive) arguments << "--charge-positive";
  if (c.repeat) arguments << "--repeat";
  if (*c.capacity) arguments << QString("capacity_Ah=") + c.capacity;
  if (*c.efficiency) arguments << QString("chargeEfficiencyPct=") + c.efficiency;
  for (const auto& [name, text] : c.settings)
    arguments << QString::fromStdString(name + "=" + text);
  if (c.stopAtBlock) arguments << QString("--stop-after-blocks=%1").arg(c.stopAtBlock);
  const QString cliTrace = path("cli.csv");
  arguments << "--trace=" + cliTrace;
  QProcess cli;
  cli.start(GAUGELAB_CLI, arguments);
  ASSERT_TRUE(cli.waitForFinished(-1));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

  if (c.afterRun == AfterRun::Rewritten) {
    writeText(schedule,
              c.protocol ? "discharge at 3 C for 1 h\n" : "time_s,current_CA\n0,3\n9,0\n");
  } else if (c.afterRun == AfterRun::Deleted) {
    ASSERT_TRUE(QFile::remove(schedule));
  }

  const QString desktopTrace = path("desktop.csv");
  fileAnswers = {desktopTrace};
  openFileMenu();
  ASSERT_TRUE(action("actionExportTrace")->isEnabled());
  action("actionExportTrace")->trigger();
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_TRUE(status().contains("desktop.csv")) << status().toStdString();

  const std::string exported = readText(desktopTrace);
  EXPECT_GT(testing_support::linesOf(exported).size(), 1u);
  EXPECT_EQ(exported, readText(cliTrace));
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, ScheduleTraceExportTest,
    ::testing::Values(
        // Sample and hold with the log's temperatures and a charge in the
        // middle, 90 % of it stored, to the log's end; rewritten after the run.
        ScheduleTraceCase{"drive.csv",
                          false,
                          "# cycler export\ntime_s,current_mCA,temperature_C\n0,800,25\n"
                          "1800,-1200,31.5\n3600,1500,18\n9000,0,25\n",
                          false,
                          false,
                          "",
                          "90",
                          {{"M_ADC", "1"}, {"M_Efficiency", "1"}},
                          0,
                          AfterRun::Rewritten},
        // Amperes on a 2 Ah cell, counted the other way, looped, stopped at
        // the twelfth block; deleted after the run.
        ScheduleTraceCase{"amps.csv",
                          false,
                          "time_s;current_A\n0;1\n600;-3\n1200;0\n",
                          true,
                          true,
                          "2",
                          "",
                          {{"M_ADC", "0"}},
                          12,
                          AfterRun::Deleted},
        // A procedure that charges until full at 80 % stored and discharges
        // until empty.
        ScheduleTraceCase{
            "cycle.txt",
            true,
            "discharge at 1 C for 30 min at 10 \u00b0C\ncharge at 200 mCA until full\n"
            "rest for 10 min\ndischarge at 2 C until empty\n",
            false,
            false,
            "",
            "80",
            {},
            0,
            AfterRun::Kept},
        // Ampere steps repeated within and looped as a whole until the cell
        // is empty; rewritten after the run.
        ScheduleTraceCase{"ampere-steps.txt",
                          true,
                          "discharge at 1 A for 20 min, repeat 2 { charge at 500 mA for 5 min, "
                          "rest for 1 min }\n",
                          false,
                          true,
                          "2",
                          "",
                          {{"inpsTrickleCurr", "250"}},
                          0,
                          AfterRun::Rewritten}),
    [](const ::testing::TestParamInfo<ScheduleTraceCase>& info) {
      std::string name;
      for (const char ch : std::string(info.param.file))
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
      return name;
    });
