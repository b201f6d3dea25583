// Gauge plugins on the desktop, on the real windows: Settings → Gauges...
// adds, parameterises and removes them (a plugin slow to load is waited for
// with the program answering), a run carries them beside the built-in gauge,
// a crashing or hanging plugin ends alone while the run and the built-in
// gauge go on, the window answers while a plugin is waited for
// and Stop gives the wait up, the accuracy window tells how each ended, the
// exported trace has the plugins' columns as the command-line tool writes
// them, and a session keeps them but loads them again only when the user
// agrees.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "core/formats/session.h"
#include "core/model/accuracy.h"
#include "core/replay/run_record.h"
#include "core/replay/trace.h"
#include "gui/accuracy_window.h"
#include "gui/gauges_dialog.h"
#include "gui/session_menu.h"
#include "gui_fixture.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using gui::gauges_dialog::Column;

// The processes whose parent is this one, zombies included: a plugin's
// runner that was not reaped shows here.
std::vector<int> childProcesses() {
  std::vector<int> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (command) state ppid ...": the command may hold spaces.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    if (rest >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

class GaugePluginsTest : public GuiTest {
 protected:
  static gui::gauges_dialog::GaugesDialog& dialog() { return *controls().gaugePlugins; }

  // Adds a plugin through the dialog's Add... button and its file chooser.
  void add(const std::string& path, const std::string& params = {}) {
    const int rows = dialog().table->rowCount();
    fileAnswers = {QString::fromStdString(path)};
    click(dialog().addButton);
    ASSERT_EQ(dialog().table->rowCount(), rows + 1);
    if (!params.empty())
      dialog().table->item(rows, Column::kParameters)->setText(QString::fromStdString(params));
  }
  static std::string cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text().toStdString() : "(no cell)";
  }

  // A run from the run button, stopped after `blocks` blocks.
  void runBlocks(int blocks) {
    int pumps = 0;
    gui::platform::setPumpHook([&pumps, blocks] {
      if (++pumps == blocks) click(controls().btnSimStop);
    });
    click(controls().btnSimul);
    gui::platform::setPumpHook({});
  }

  // Answers the next modal box by its button of that name, after noting
  // its text.
  void answerModal(const char* button) {
    QTimer::singleShot(0, qApp, [this, button] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      if (auto* message = qobject_cast<QMessageBox*>(box))
        modalText = message->text().toStdString();
      if (auto* answer = box->findChild<QPushButton*>(button)) click(answer);
    });
  }

  QAction* action(const char* name) { return controls().findChild<QAction*>(name); }

  testing_support::TempFolder folder{"gui-gauge-plugins"};
  std::string modalText;
};

TEST_F(GaugePluginsTest, DialogAddsParameterisesAndRemovesPlugins) {
  controls().actionGauges->trigger();
  ASSERT_TRUE(dialog().isVisible());
  add(PLUGIN_COULOMB_COUNTER);
  add(PLUGIN_MISBEHAVING_GAUGE, "refuse");
  add(PLUGIN_FUTURE_ABI_GAUGE);
  EXPECT_EQ(fileRequests.back().kind, gui::platform::FileChoice::Open);

  const QTableWidget* table = dialog().table;
  EXPECT_EQ(cell(table, 0, Column::kName), "coulomb-counter");
  EXPECT_EQ(cell(table, 0, Column::kVersion), "1.0.0");
  EXPECT_EQ(cell(table, 0, Column::kFile), PLUGIN_COULOMB_COUNTER);
  EXPECT_EQ(cell(table, 0, Column::kStatus), "loads");
  // The plugin's create refuses its parameters, and says why.
  EXPECT_EQ(cell(table, 1, Column::kName), "misbehaving");
  EXPECT_EQ(cell(table, 1, Column::kStatus),
            "refused: create refused: this gauge refuses every config");
  // A plugin of another interface version is refused before it is created.
  EXPECT_EQ(cell(table, 2, Column::kStatus)
                .rfind("refused: the plugin is built for gauge "
                       "interface version 2",
                       0),
            0u)
      << cell(table, 2, Column::kStatus);

  // New parameters are taken, and the plugin is asked again.
  dialog().table->item(1, Column::kParameters)->setText("crash=5");
  EXPECT_EQ(cell(table, 1, Column::kStatus), "loads");

  dialog().table->setCurrentCell(2, Column::kName);
  click(dialog().removeButton);
  dialog().table->setCurrentCell(0, Column::kName);
  click(dialog().removeButton);
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(cell(table, 0, Column::kName), "misbehaving");

  // The session holds what the dialog shows.
  const formats::session::Session current = gui::session_menu::currentSession();
  ASSERT_EQ(current.gauges.size(), 1u);
  EXPECT_EQ(current.gauges[0].path, PLUGIN_MISBEHAVING_GAUGE);
  EXPECT_EQ(current.gauges[0].params, "crash=5");
  EXPECT_EQ(current.gauges[0].sha256, *formats::session::pluginSha256(PLUGIN_MISBEHAVING_GAUGE));
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// A plugin whose create hangs is waited for with the program answering: a
// box modal to the whole program says so, and its Cancel gives the plugin
// up at once (the probe's time limit is 10 s), with its runner reaped.
TEST_F(GaugePluginsTest, DialogAnswersWhileAPluginHangsInCreateAndCancelGivesItUp) {
  controls().actionGauges->trigger();
  add(PLUGIN_MISBEHAVING_GAUGE);
  ASSERT_EQ(cell(dialog().table, 0, Column::kStatus), "loads");

  int boxesSeen = 0;
  std::string boxText;
  bool boxModal = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "pluginWaitBox" || box->wasCanceled()) return;
    ++boxesSeen;
    boxText = box->labelText().toStdString();
    boxModal = box->windowModality() == Qt::ApplicationModal;
    box->cancel();
  });
  watcher.start(0);
  // New parameters ask the plugin again: this time its create spins.
  dialog().table->item(0, Column::kParameters)->setText("hang_create");
  watcher.stop();

  EXPECT_EQ(boxesSeen, 1);
  EXPECT_TRUE(boxModal);
  EXPECT_EQ(boxText, "Loading the gauge plugin " +
                         fs::path(PLUGIN_MISBEHAVING_GAUGE).filename().string() + "...");
  EXPECT_EQ(cell(dialog().table, 0, Column::kStatus),
            "timed out while loading: given up at Cancel");
  EXPECT_EQ(dialog().findChild<QProgressDialog*>("pluginWaitBox"), nullptr);
  EXPECT_EQ(childProcesses(), std::vector<int>{});
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(GaugePluginsTest, CrashingAndHangingPluginsEndAloneAndTheWindowSaysHow) {
  // The run without plugins, for the figures a failing plugin must not
  // change; each run starts from the program's start state (New), as a run
  // goes on from the random generator's state the last one left.
  action("actionNewSession")->trigger();
  runBlocks(12);
  ASSERT_EQ(controls().accuracyTracker().figures().blocks, 12);
  const auto alone = model::accuracy::figureValues(controls().accuracyTracker().figures());

  struct Case {
    const char* params;
    gauges::GaugeEnd end;
    std::string message;
  };
  const Case cases[] = {
      {"crash=1000", gauges::GaugeEnd::Crashed,
       "gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV"},
      {"hang=1000", gauges::GaugeEnd::TimedOut, "gauge 'misbehaving' timed out at sample 1000"},
  };
  controls().actionGaugeAccuracy->trigger();
  dialog().timeLimit->setText("0.5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    action("actionNewSession")->trigger();
    ASSERT_TRUE(dialog().plugins().empty());
    add(PLUGIN_MISBEHAVING_GAUGE, c.params);
    add(PLUGIN_COULOMB_COUNTER);
    runBlocks(12);
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(controls().accuracyTracker().end(), model::run::RunEnd::Stopped);
    EXPECT_EQ(model::accuracy::figureValues(controls().accuracyTracker().figures()), alone);

    const gui::run_gauges::RunGauges* run = gui::app::GaugeAccuracy->pluginGauges();
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->gauges.size(), 2u);
    EXPECT_TRUE(run->ended);
    EXPECT_EQ(run->gauges[0]->end(), c.end);
    EXPECT_EQ(run->gauges[0]->errorMessage().rfind(c.message, 0), 0u)
        << run->gauges[0]->errorMessage();
    // The other plugin follows the whole run.
    EXPECT_EQ(run->gauges[1]->end(), gauges::GaugeEnd::Ok);
    EXPECT_EQ(run->gauges[1]->tracker().figures().blocks, 12);

    // The status line names the failure beside how the run ended, and the
    // accuracy window's table shows both plugins' ends and figures.
    EXPECT_NE(controls().statusLine->currentMessage().toStdString().find(c.message),
              std::string::npos)
        << controls().statusLine->currentMessage().toStdString();
    const QTableWidget* figures = gui::app::GaugeAccuracy->pluginFigures;
    ASSERT_TRUE(figures->isVisible());
    ASSERT_EQ(figures->rowCount(), 2);
    EXPECT_EQ(cell(figures, 0, 0), "misbehaving 0.1");
    EXPECT_EQ(cell(figures, 0, 1),
              std::string(gauges::endName(c.end)) + ": " + run->gauges[0]->errorMessage());
    EXPECT_EQ(cell(figures, 1, 0), "coulomb-counter 1.0.0");
    EXPECT_EQ(cell(figures, 1, 1), "ok");
    EXPECT_EQ(cell(figures, 1, 2), "12");
    EXPECT_EQ(cell(figures, 1, 3), model::accuracy::fixedText(
                                       run->gauges[1]->tracker().figures().maxAbsErrorPct, 3, "."));
    // The picture keeps its place above the table.
    EXPECT_EQ(figures->geometry().bottom(), gui::app::GaugeAccuracy->height() - 1);
  }

  // A run without plugins hides the table again.
  dialog().setPlugins({});
  runBlocks(3);
  EXPECT_FALSE(gui::app::GaugeAccuracy->pluginFigures->isVisible());
}

TEST_F(GaugePluginsTest, WindowAnswersWhileAPluginHangsAndStopGivesTheWaitUp) {
  action("actionNewSession")->trigger();
  add(PLUGIN_MISBEHAVING_GAUGE, "hang=1000");
  add(PLUGIN_COULOMB_COUNTER);
  // A time limit far beyond the test's: only Stop can end the wait.
  dialog().timeLimit->setText("60");
  controls().actionGaugeAccuracy->trigger();

  // Every pass of the event loop looks at the status line. Once it tells
  // of the wait for the hung plugin, the passes are counted, the run button
  // is pressed (held off: no run may start inside the wait), and at the
  // third pass Stop is pressed.
  const std::string waitingText = "Waiting for gauge 'misbehaving' at sample 1000 (100.1 s)";
  int passesDuringWait = 0;
  bool nestedRun = false;
  gui::platform::setPumpHook([&nestedRun] {
    if (controls().runDepth() > 1) nestedRun = true;
  });
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const std::string shown = controls().statusLine->currentMessage().toStdString();
    if (shown.rfind(waitingText, 0) != 0) return;
    ++passesDuringWait;
    if (passesDuringWait == 2) click(controls().btnSimul);
    if (passesDuringWait == 3) {
      watcher.stop();
      click(controls().btnSimStop);
    }
  });
  watcher.start();
  click(controls().btnSimul);
  watcher.stop();
  gui::platform::setPumpHook({});

  ASSERT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(passesDuringWait, 3);
  EXPECT_FALSE(nestedRun);
  EXPECT_EQ(controls().runDepth(), 0);
  // The run ended as at a Stop; the hung plugin alone was given up, at the
  // sample it hung at, and its runner is gone.
  EXPECT_EQ(controls().accuracyTracker().end(), model::run::RunEnd::Stopped);
  const gui::run_gauges::RunGauges* run = gui::app::GaugeAccuracy->pluginGauges();
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(run->gauges.size(), 2u);
  EXPECT_EQ(run->gauges[0]->end(), gauges::GaugeEnd::TimedOut);
  EXPECT_EQ(run->gauges[0]->errorMessage(),
            "gauge 'misbehaving' timed out at sample 1000 (100.1 s): given up at Stop");
  const int blocks = controls().accuracyTracker().figures().blocks;
  EXPECT_EQ(run->gauges[1]->end(), gauges::GaugeEnd::Ok);
  EXPECT_EQ(run->gauges[1]->tracker().figures().blocks, blocks);
  EXPECT_EQ(childProcesses(), std::vector<int>{});

  // The Stop taken in the wait is in the run's record where a repeat finds
  // it: the repeat ends at the same block in the same state.
  ASSERT_NE(controls().lastRun(), nullptr);
  std::FILE* scratch = std::tmpfile();
  ASSERT_NE(scratch, nullptr);
  const replay::run_record::ReplayResult repeat =
      replay::run_record::replay(*controls().lastRun(), scratch);
  std::fclose(scratch);
  EXPECT_TRUE(repeat.reproduced) << repeat.difference;

  // The trace export repeats the run with its plugins, and waits for the
  // hung one again; its progress dialog answers meanwhile, and its Cancel
  // gives the wait and the export up.
  bool cancelled = false;
  QTimer canceller;
  canceller.setInterval(0);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    auto* progress = controls().findChild<QProgressDialog*>("traceProgress");
    if (!progress || !progress->isVisible()) return;
    canceller.stop();
    cancelled = true;
    progress->cancel();
  });
  canceller.start();
  const std::string tracePath = (folder.path() / "hung.csv").string();
  fileAnswers = {QString::fromStdString(tracePath)};
  emit controls().fileMenu->aboutToShow();
  action("actionExportTrace")->trigger();
  canceller.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(controls().statusLine->currentMessage().toStdString(),
            "Trace export cancelled: nothing written");
  EXPECT_FALSE(fs::exists(tracePath));
  EXPECT_EQ(childProcesses(), std::vector<int>{});

  // The built-in gauge's figures are those of the same run without plugins.
  const auto withPlugins = model::accuracy::figureValues(controls().accuracyTracker().figures());
  action("actionNewSession")->trigger();
  runBlocks(blocks);
  EXPECT_EQ(controls().accuracyTracker().figures().blocks, blocks);
  EXPECT_EQ(model::accuracy::figureValues(controls().accuracyTracker().figures()), withPlugins);
}

// The exported trace of a run with plugins against gaugelab-cli's trace of
// the same run with the same plugins.
TEST_F(GaugePluginsTest, ExportedTraceHasThePluginsColumnsAsTheCommandLineWritesThem) {
  struct Plugin {
    std::string path;
    std::string params;
  };
  struct Case {
    const char* what;
    std::vector<Plugin> plugins;
    int blocks;  // stopped after these
  };
  const Case cases[] = {
      {"a counter and a plugin that crashes part way",
       {{PLUGIN_COULOMB_COUNTER, ""}, {PLUGIN_MISBEHAVING_GAUGE, "crash=3000"}},
       12},
      {"the same plugin twice, with other parameters",
       {{PLUGIN_COULOMB_COUNTER, "start_pct=90"}, {PLUGIN_COULOMB_COUNTER, ""}},
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    action("actionNewSession")->trigger();
    for (const Plugin& p : c.plugins) add(p.path, p.params);
    runBlocks(c.blocks);
    ASSERT_TRUE(messages.empty()) << messages.front();

    const std::string desktopTrace = (folder.path() / "desktop.csv").string();
    fileAnswers = {QString::fromStdString(desktopTrace)};
    emit controls().fileMenu->aboutToShow();
    action("actionExportTrace")->trigger();
    ASSERT_TRUE(messages.empty()) << messages.front();

    const std::string cliTrace = (folder.path() / "cli.csv").string();
    QStringList arguments{"run", QString("--stop-after-blocks=%1").arg(c.blocks),
                          QString::fromStdString("--trace=" + cliTrace)};
    for (const Plugin& p : c.plugins) {
      arguments << QString::fromStdString("--gauge=" + p.path);
      if (!p.params.empty()) arguments << QString::fromStdString("--gauge-param=" + p.params);
    }
    QProcess cli;
    cli.start(GAUGELAB_CLI, arguments);
    ASSERT_TRUE(cli.waitForFinished(-1));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    const std::string exported = readText(QString::fromStdString(desktopTrace));
    EXPECT_EQ(exported, readText(QString::fromStdString(cliTrace)));
    // Two columns a plugin, and the first plugin's figures are there in
    // the last row.
    const std::vector<std::string> rows = testing_support::linesOf(exported);
    ASSERT_GT(rows.size(), 2u);
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ','),
              std::count(replay::trace::kHeader.begin(), replay::trace::kHeader.end(), ',') +
                  2 * static_cast<long>(c.plugins.size()));
    EXPECT_NE(rows[0].find("_gauge_soc_pct"), std::string::npos) << rows[0];
    std::vector<std::string> last;
    std::istringstream fields(rows.back());
    for (std::string field; std::getline(fields, field, ',');) last.push_back(field);
    ASSERT_GT(last.size(), 8u) << rows.back();
    EXPECT_NE(last[8], "") << rows.back();
  }

  // A run without plugins exports the trace without their columns.
  dialog().setPlugins({});
  runBlocks(2);
  const std::string plainTrace = (folder.path() / "plain.csv").string();
  fileAnswers = {QString::fromStdString(plainTrace)};
  emit controls().fileMenu->aboutToShow();
  action("actionExportTrace")->trigger();
  ASSERT_TRUE(messages.empty()) << messages.front();
  const std::vector<std::string> rows =
      testing_support::linesOf(readText(QString::fromStdString(plainTrace)));
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[0] + "\n", replay::trace::kHeader);
}

TEST_F(GaugePluginsTest, OpeningASessionAsksBeforeLoadingItsPlugins) {
  const std::string plugin = folder.file("counter.so", readText(PLUGIN_COULOMB_COUNTER)).string();
  add(plugin, "start_pct=90");
  const QString sessionPath = QString::fromStdString((folder.path() / "work.json").string());
  fileAnswers = {sessionPath};
  action("actionSaveSession")->trigger();
  const nlohmann::json file = nlohmann::json::parse(readText(sessionPath));
  ASSERT_EQ(file.at("gauges").size(), 1u);
  EXPECT_EQ(file.at("gauges")[0].at("path"), plugin);
  EXPECT_EQ(file.at("gauges")[0].at("params"), "start_pct=90");
  const std::string sha256 = file.at("gauges")[0].at("sha256");
  EXPECT_EQ(sha256, *formats::session::pluginSha256(plugin));

  struct Case {
    const char* name;
    const char* button;  // the trust prompt's answer; none: no prompt
    bool loaded;
    std::string note;  // what the message box tells, if anything
  };
  const Case cases[] = {
      {"accepted", "loadPlugins", true, ""},
      {"declined", "openWithoutPlugins", false,
       "The session was opened without its gauge plugins."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    action("actionNewSession")->trigger();
    ASSERT_TRUE(dialog().plugins().empty());
    messages.clear();
    modalText.clear();
    answerModal(c.button);
    fileAnswers = {sessionPath};
    action("actionOpenSession")->trigger();
    // The prompt named the file and its SHA-256.
    EXPECT_NE(modalText.find(plugin), std::string::npos) << modalText;
    EXPECT_NE(modalText.find(sha256), std::string::npos) << modalText;
    EXPECT_EQ(dialog().plugins().size(), c.loaded ? 1u : 0u);
    if (c.loaded) {
      EXPECT_EQ(cell(dialog().table, 0, Column::kName), "coulomb-counter");
    }
    if (c.note.empty()) {
      EXPECT_TRUE(messages.empty()) << messages.front();
    } else {
      ASSERT_EQ(messages.size(), 1u) << modalText;
      EXPECT_NE(messages[0].find(c.note), std::string::npos) << messages[0];
    }
    // The rest of the session opens either way.
    EXPECT_EQ(controls().windowTitle(), "controls_w - work.json");
  }

  // A plugin file that changed since is not loaded, and no one is asked.
  action("actionNewSession")->trigger();
  folder.file("counter.so", readText(PLUGIN_COULOMB_COUNTER) + "changed");
  messages.clear();
  modalText.clear();
  answerModal("openWithoutPlugins");
  fileAnswers = {sessionPath};
  action("actionOpenSession")->trigger();
  EXPECT_EQ(modalText, "");
  EXPECT_TRUE(dialog().plugins().empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Not loaded: the gauge plugin " + plugin +
                             " is not the file the session was saved with"),
            std::string::npos)
      << messages[0];
}

}  // namespace
