// Load profiles and protocols from the control window: the File menu's
// group, the strip below the client area, a desktop run against the
// command-line tool's run of the same file, charging, a file refused at
// opening, a file changed during a run (which follows the file as it was
// read at its start), and the way back to the built-in generators.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gui/graph_window.h"
#include "gui/profile_import.h"
#include "gui/session_menu.h"
#include "gui/stimulus_choice.h"
#include "gui/term.h"
#include "gui_fixture.h"

namespace {

// What gaugelab-cli run printed: the stimulus line, the listing, the
// learned offset's text and why the run ended.
struct ToolRun {
  int status = -1;
  std::string stimulus;
  std::vector<std::string> listing;
  std::string ofsText;
  std::string end;
  std::string error;
};

// The tool writes '.' as its decimal point; the window the locale's.
std::string withSeparator(std::string line) {
  const std::string& separator = gui::platform::decimalSeparator();
  if (separator == ".") return line;
  std::string out;
  for (char c : line) out += c == '.' ? separator : std::string(1, c);
  return out;
}

ToolRun runTool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(GAUGELAB_CLI), QStringList{"run"} + arguments);
  EXPECT_TRUE(process.waitForFinished(600000)) << "gaugelab-cli did not end";
  ToolRun result;
  result.status = process.exitCode();
  const QStringList lines =
      QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  for (const QString& qline : lines) {
    const std::string line = qline.toStdString();
    if (line.rfind("stimulus: ", 0) == 0)
      result.stimulus = line.substr(10);
    else if (line.rfind("inpsOfs: ", 0) == 0)
      result.ofsText = withSeparator(line.substr(9));
    else if (line.rfind("the run ended: ", 0) == 0)
      result.end = line;
    else if (line.rfind("error: ", 0) == 0)
      result.error = line.substr(7);
    else
      result.listing.push_back(withSeparator(line));
  }
  return result;
}

}  // namespace

class StimulusTest : public GuiTest {
 protected:
  static gui::ctrls::StimulusChoice& choice() { return *controls().stimulusChoice; }

  QString file(const QString& name, const std::string& content) {
    const QString path = dir.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << content;
    return path;
  }

  // The load profile's import dialog shown now, if any (a closed one is
  // only deleted later).
  static gui::ctrls::ProfileImport* importDialog() {
    for (gui::ctrls::ProfileImport* d :
         controls().findChildren<gui::ctrls::ProfileImport*>("profileImportDialog"))
      if (d->isVisible()) return d;
    return nullptr;
  }
  // Opens a load profile, accepting its import dialog as it comes.
  void openProfile(const QString& path) {
    fileAnswers.push_back(path);
    choice().actionOpenProfile->trigger();
    if (gui::ctrls::ProfileImport* d = importDialog()) d->accept();
  }
  void openProtocol(const QString& path) {
    fileAnswers.push_back(path);
    choice().actionOpenProtocol->trigger();
  }

  QString stimulusText() const { return choice().stimulusLabel->toolTip().section('\n', 0, 0); }
  QString runEndText() const { return choice().runEndLabel->toolTip(); }

  QTemporaryDir dir;
};

TEST_F(StimulusTest, FileMenuGroupSitsAboveExitBehindSeparators) {
  const QList<QAction*> actions = controls().fileMenu->actions();
  const qsizetype profile = actions.indexOf(choice().actionOpenProfile);
  ASSERT_GE(profile, 1);
  // A separator before the group, the three entries, a separator, and Exit
  // below (after the groups that follow this one).
  EXPECT_TRUE(actions[profile - 1]->isSeparator());
  ASSERT_GE(actions.size(), profile + 5);
  EXPECT_EQ(actions[profile + 1], choice().actionOpenProtocol);
  EXPECT_EQ(actions[profile + 2], choice().actionBuiltInGenerators);
  EXPECT_TRUE(actions[profile + 3]->isSeparator());
  EXPECT_GE(actions.indexOf(controls().actionExit), profile + 4);
  EXPECT_TRUE(actions[actions.indexOf(controls().actionExit) - 1]->isSeparator());
}

TEST_F(StimulusTest, StripLiesBetweenTheClientAreaAndTheStatusLine) {
  gui::ctrls::Tcontrols_w& w = controls();
  const QRect strip = choice().strip->geometry();
  EXPECT_TRUE(choice().strip->isVisible());
  EXPECT_EQ(w.clientArea->size(), gui::platform::scaled(QSize(450, 506)));
  EXPECT_EQ(strip.top(), w.clientArea->geometry().bottom() + 1);
  EXPECT_EQ(strip.width(), w.clientArea->width());
  EXPECT_EQ(w.statusLine->y(), strip.bottom() + 1);
  EXPECT_EQ(w.height(), w.statusLine->geometry().bottom() + 1);
  // Everything the strip holds lies inside it.
  for (const QWidget* child : choice().strip->findChildren<QWidget*>())
    EXPECT_TRUE(QRect(QPoint(0, 0), strip.size()).contains(child->geometry()))
        << child->objectName().toStdString();
  EXPECT_EQ(stimulusText(), "Stimulus: built-in generators");
  EXPECT_EQ(runEndText(), "");
}

TEST_F(StimulusTest, OpeningShowsNameAndSpanAndCancelKeepsTheStimulus) {
  const QString path = file("drive.csv", "time_s,current_mCA\n0,500\n280800,0\n");
  openProfile(path);
  ASSERT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].kind, gui::platform::FileChoice::Open);
  EXPECT_TRUE(fileRequests[0].filter.contains("*.csv"));
  EXPECT_EQ(stimulusText(), "Stimulus: load profile drive.csv: 2 rows from 0 s to 3.3 d");
  EXPECT_EQ(choice().path(), path);

  // Cancelled, the profile stays; the dialog starts from it.
  choice().actionOpenProfile->trigger();
  ASSERT_EQ(fileRequests.size(), 2u);
  EXPECT_EQ(fileRequests[1].suggested, path);
  EXPECT_EQ(choice().kind(), formats::stimulus_file::Kind::Profile);
  EXPECT_EQ(choice().path(), path);

  openProtocol(file("cycle.txt", "discharge at 1 C for 30 min, rest for 10 min\n"));
  EXPECT_TRUE(fileRequests.back().filter.contains("*.txt"));
  EXPECT_EQ(stimulusText(), "Stimulus: protocol cycle.txt: 2 steps, 40 min");

  choice().actionBuiltInGenerators->trigger();
  EXPECT_FALSE(choice().kind().has_value());
  EXPECT_EQ(stimulusText(), "Stimulus: built-in generators");
  EXPECT_TRUE(messages.empty());
}

// What the reader guessed of a log in another convention is in the
// label's tip, below the stimulus.
TEST_F(StimulusTest, TheTipSaysHowAProfileWasRead) {
  choice().capacityAh->setText("2");
  openProfile(file("cycler.csv", "Test_Time(s),Current(A),Voltage(V)\n0,-1,3.7\n600,0,3.6\n"));
  ASSERT_TRUE(messages.empty());
  EXPECT_EQ(stimulusText(), "Stimulus: load profile cycler.csv: 2 rows from 0 s to 10 min");
  EXPECT_EQ(choice().stimulusLabel->toolTip().section('\n', 1, 1).toStdString(),
            "columns: time 'Test_Time(s)' in s, current 'Current(A)' in A; not read: "
            "'Voltage(V)'; current sign: charge positive (cycler export)");
}

// A log in amperes opened without a capacity asks for it at once; the
// answer goes to the strip's box and the file opens with it. Cancelled,
// the stimulus before it stays.
TEST_F(StimulusTest, OpeningAProfileInAmperesAsksForTheCapacity) {
  const QString amps = file("amps.csv", "Time [s],Current [A]\n0,1\n600,0\n");
  // The dialog shown now, if any (a closed one is only deleted later).
  const auto dialog = []() -> QInputDialog* {
    for (QInputDialog* d : controls().findChildren<QInputDialog*>("capacityDialog"))
      if (d->isVisible()) return d;
    return nullptr;
  };
  openProfile(amps);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(choice().kind().has_value());
  dialog()->reject();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_FALSE(choice().kind().has_value());
  EXPECT_EQ(choice().capacityAh->text(), "");

  openProfile(amps);
  ASSERT_NE(dialog(), nullptr);
  dialog()->setTextValue("2");
  dialog()->accept();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(choice().capacityAh->text(), "2");
  EXPECT_EQ(choice().path(), amps);
  EXPECT_EQ(stimulusText(), "Stimulus: load profile amps.csv: 2 rows from 0 s to 10 min");

  // With the box filled, a refusal is a message as before.
  choice().capacityAh->setText("0");
  openProfile(amps);
  EXPECT_EQ(dialog(), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("capacity_Ah must be above 0"), std::string::npos) << messages[0];
}

// The import dialog shows what the reader found in a cycler export (the
// first rows, each column's role and unit, the sign and how it was
// detected) and takes the user's changes; Cancel changes nothing, and a
// session keeps the choices.
TEST_F(StimulusTest, ImportDialogShowsTheFindingsAndKeepsTheChoices) {
  const QString cycler = file("cycler.csv",
                              "Test_Time(s),Current(A),Voltage(V),Aux_Temperature_1(C)\n"
                              "0,-1,3.7,25\n600,-1,3.6,26\n1200,0,3.5,27\n");
  fileAnswers.push_back(cycler);
  choice().actionOpenProfile->trigger();
  gui::ctrls::ProfileImport* dialog = importDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(choice().kind().has_value());
  // The first rows as written.
  ASSERT_EQ(dialog->preview->rowCount(), 4);
  ASSERT_EQ(dialog->preview->columnCount(), 4);
  EXPECT_EQ(dialog->preview->item(0, 1)->text(), "Current(A)");
  EXPECT_EQ(dialog->preview->item(2, 3)->text(), "26");
  // The roles found, the voltage ignored.
  ASSERT_EQ(dialog->columnsTable->rowCount(), 4);
  const QString found[] = {"time_s", "current_A", "", "temperature_C"};
  for (int c = 1; c <= 4; ++c) {
    ASSERT_NE(dialog->role(c), nullptr);
    EXPECT_EQ(dialog->role(c)->currentData().toString(), found[c - 1]) << c;
  }
  EXPECT_EQ(dialog->sign->currentIndex(), gui::ctrls::ProfileImport::FromFile);
  EXPECT_EQ(dialog->sign->currentText(), "as the file says: charge positive (cycler export)");

  // Cancelled, nothing changes.
  dialog->reject();
  EXPECT_EQ(importDialog(), nullptr);
  EXPECT_FALSE(choice().kind().has_value());
  EXPECT_EQ(choice().columns, "");

  // The temperature column ignored, the sign forced the other way.
  fileAnswers.push_back(cycler);
  choice().actionOpenProfile->trigger();
  dialog = importDialog();
  ASSERT_NE(dialog, nullptr);
  QComboBox* temperature = dialog->role(4);
  temperature->setCurrentIndex(temperature->findData(QString()));
  emit temperature->activated(temperature->currentIndex());
  EXPECT_NE(dialog->analysis->text().indexOf("Aux_Temperature_1(C)"), -1)
      << dialog->analysis->text().toStdString();
  dialog->sign->setCurrentIndex(gui::ctrls::ProfileImport::DischargePositive);
  dialog->capacityAh->setText("2");
  dialog->accept();
  ASSERT_TRUE(messages.empty()) << messages.front();
  ASSERT_TRUE(choice().kind().has_value());
  EXPECT_EQ(choice().path(), cycler);
  EXPECT_EQ(choice().columns, "time_s=1,current_A=2");
  EXPECT_TRUE(choice().dischargePositive);
  EXPECT_FALSE(choice().chargePositive->isChecked());
  EXPECT_EQ(choice().capacityAh->text(), "2");
  EXPECT_EQ(stimulusText(), "Stimulus: load profile cycler.csv: 3 rows from 0 s to 20 min");
  const QString tip = choice().stimulusLabel->toolTip();
  EXPECT_NE(tip.indexOf("current sign: discharge positive"), -1) << tip.toStdString();
  EXPECT_EQ(tip.indexOf("temperature in"), -1) << tip.toStdString();

  // Saved and opened again, the session keeps the choices.
  const QString saved = dir.filePath("import.json");
  fileAnswers = {saved};
  controls().findChild<QAction*>("actionSaveSession")->trigger();
  ASSERT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(gui::session_menu::currentSession()[formats::session::Other::profileColumns],
            "time_s=1,current_A=2");
  controls().findChild<QAction*>("actionNewSession")->trigger();
  EXPECT_FALSE(choice().kind().has_value());
  EXPECT_EQ(choice().columns, "");
  EXPECT_FALSE(choice().dischargePositive);
  fileAnswers = {saved};
  controls().findChild<QAction*>("actionOpenSession")->trigger();
  ASSERT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(choice().path(), cycler);
  EXPECT_EQ(choice().columns, "time_s=1,current_A=2");
  EXPECT_TRUE(choice().dischargePositive);
  EXPECT_EQ(choice().stimulusLabel->toolTip(), tip);

  // Opened again, the dialog starts from the choices in use.
  fileAnswers.push_back(cycler);
  choice().actionOpenProfile->trigger();
  dialog = importDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role(4)->currentData().toString(), "");
  EXPECT_EQ(dialog->sign->currentIndex(), gui::ctrls::ProfileImport::DischargePositive);
  dialog->reject();
}

// A refused file: its message names the file, the line and the column, and
// the stimulus before it stays.
TEST_F(StimulusTest, RefusedFileKeepsThePreviousStimulus) {
  const QString good = file("good.csv", "time_s,current_CA\n0,1\n600,0\n");
  openProfile(good);
  ASSERT_TRUE(messages.empty());
  const QString before = stimulusText();

  const struct {
    const char* name;
    bool protocol;
    const char* content;
    const char* where;  // what the message must hold
  } cases[] = {
      {"unknown.csv", false, "time_s,current_X\n0,1\n1,0\n", "line 1: the header has no current"},
      {"order.csv", false, "time_s,current_CA\n0,1\n5,1\n4,0\n", "line 4, column 1"},
      {"text.csv", false, "# log\ntime_s;current_mCA\n0;5\n1;abc\n2;0\n", "line 4, column 2"},
      {"empty.csv", false, "", "line 1"},
      {"typo.txt", true, "rest for 1 h\ndischarge at 1 C fro 2 h\n", "line 2, column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const QString path = file(c.name, c.content);
    c.protocol ? openProtocol(path) : openProfile(path);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(path.toStdString() + ": ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(c.where), std::string::npos) << messages[0];
    EXPECT_EQ(choice().path(), good);
    EXPECT_EQ(stimulusText(), before);
  }
}

// The desktop runs a file as the tool does: the same listing to the bit,
// the same learned offset, the same end. The strip's settings are set after
// the file was opened: they are read when the run starts.
TEST_F(StimulusTest, DesktopRunEqualsTheToolsRun) {
  const struct Case {
    const char* name;
    bool protocol;
    const char* content;
    bool chargePositive;
    bool repeat;
    const char* capacity;    // "" for none
    const char* efficiency;  // "" for the default
  } cases[] = {
      // Sample and hold with a temperature column, a charge in the middle,
      // to the log's end.
      {"mixed.csv", false,
       "# cycler export\ntime_s,current_mCA,temperature_C\n0,500,25\n1800,1500,31.5\n"
       "3600,-200,28\n7200,0,25\n",
       false, false, "", ""},
      // Amperes on a 2 Ah cell, counted the other way, looped until empty.
      {"amps.csv", false, "time_s;current_A\n0;1\n600;-3\n1200;0\n", true, true, "2", "90"},
      // A procedure that charges until full, at a stored share of 90 %.
      {"cycle.txt", true,
       "discharge at 1 C for 30 min at 10 \u00b0C\ncharge at 200 mCA until full\n"
       "rest for 10 min\n",
       false, false, "", "90"},
      {"ampere-steps.txt", true,
       "discharge at 1 A for 20 min, repeat 2 { charge at 500 mA for 5 min, rest for 1 min }\n",
       false, false, "2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::app::model() = model::engine::Model{};
    messages.clear();
    choice().capacityAh->setText(QString::fromUtf8(c.capacity));
    const QString path = file(c.name, c.content);
    c.protocol ? openProtocol(path) : openProfile(path);
    ASSERT_TRUE(messages.empty()) << messages.front();
    choice().chargePositive->setChecked(c.chargePositive);
    choice().repeat->setChecked(c.repeat);
    choice().chargeEfficiencyPct->setText(*c.efficiency ? c.efficiency : "100");
    click(controls().btnSimul);
    ASSERT_TRUE(messages.empty()) << messages.front();

    QStringList arguments{(c.protocol ? "--protocol=" : "--profile=") + path};
    if (c.chargePositive) arguments << "--charge-positive";
    if (c.repeat) arguments << "--repeat";
    if (*c.capacity) arguments << QString("capacity_Ah=") + c.capacity;
    if (*c.efficiency) arguments << QString("chargeEfficiencyPct=") + c.efficiency;
    const ToolRun tool = runTool(arguments);
    ASSERT_EQ(tool.status, 0) << tool.error;
    ASSERT_EQ(tool.listing.size(), 14u);
    EXPECT_EQ(terminalListing(), tool.listing);
    EXPECT_EQ(controls().inpsOfs->text().toStdString(), tool.ofsText);
    EXPECT_EQ(runEndText().toStdString(), tool.end);
    // The strip names what the tool followed (the tool adds the settings).
    EXPECT_EQ(tool.stimulus.rfind(stimulusText().mid(10).toStdString(), 0), 0u) << tool.stimulus;
    // Every run ended without an error, by the file's end or an empty cell.
    EXPECT_NE(tool.end, "");
    controls().inpsOfs->setText("0.401157");
  }
}

// A charge from the desktop: no "internal error"; the listing shows the cell
// charged back after a discharge, and the graph's charge trace rises again.
TEST_F(StimulusTest, ChargingProfileRunsFromTheDesktop) {
  click(controls().btnShowGraph);
  QCoreApplication::processEvents();
  // Two hours at 0.25 CA, then a charge at 1 CA for three hours: the cell
  // is full again after half an hour and the excess is lost. The graph
  // spans the run's five hours.
  controls().inpsDays->setText("0.25");
  openProfile(file("charge.csv", "time_s,current_CA\n0,0.25\n7200,-1\n18000,0\n"));
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(runEndText().toStdString(), model::run::runEndText(model::run::RunEnd::ScheduleEnded));
  EXPECT_EQ(gui::app::model().state.simTime, 18000);
  const std::vector<std::string> lines = terminalListing();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines,
            model::engine::statusLines(gui::app::model().state, gui::platform::decimalSeparator()));
  // Charged back to the full charge (less the self-discharge since).
  EXPECT_GT(model::engine::storedCharge(gui::app::model().state), 3500);
  EXPECT_LE(model::engine::storedCharge(gui::app::model().state),
            gui::app::model().state.fullCharge);

  // The stored charge (yellow) is drawn lower after the discharge than at
  // the run's end, where the charge has filled the cell again.
  const QImage& graph = gui::app::Graph->image();
  const QRgb yellow = gui::platform::toQColor(raster::canvas::kYellow).rgb();
  int lowest = -1;   // the largest y of the trace
  int lastX = -1;    // the trace's last column
  int yAtLast = -1;  // and its top there
  for (int x = 0; x < graph.width(); ++x)
    for (int y = 0; y < graph.height(); ++y)
      if (graph.pixel(x, y) == yellow) {
        lowest = std::max(lowest, y);
        if (x != lastX) yAtLast = y;
        lastX = x;
      }
  ASSERT_GE(lastX, 0);
  EXPECT_GT(lastX, graph.width() / 2);
  EXPECT_LT(yAtLast, lowest - 10);
}

// The file is read and checked when the run starts, and the run follows
// what was read: a file rewritten during the run does not change it, and
// the next run reads the file as it is then.
TEST_F(StimulusTest, FileChangedDuringTheRunLeavesTheRunAsItWasRead) {
  // Long enough to outlast the reader's buffer: 60000 one-second rows.
  std::string rows = "time_s,current_mCA\n";
  for (int t = 0; t < 60000; ++t) rows += std::to_string(t) + ",10\n";
  std::string shorter = "time_s,current_mCA\n";
  for (int t = 0; t < 20000; ++t) shorter += std::to_string(t) + ",10\n";
  const QString path = file("long.csv", rows);
  openProfile(path);
  ASSERT_TRUE(messages.empty());
  int pumps = 0;
  gui::platform::setPumpHook([&] {
    // Rewritten in place, as an editor or a logger does.
    if (++pumps == 1) file("long.csv", shorter);
  });
  click(controls().btnSimul);
  gui::platform::setPumpHook({});

  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_GT(pumps, 1);
  EXPECT_EQ(gui::app::model().state.simTime, 59999);
  EXPECT_EQ(runEndText().toStdString(), model::run::runEndText(model::run::RunEnd::ScheduleEnded));
  EXPECT_EQ(controls().runDepth(), 0);

  // The next run reads the file as it is now and follows it to its end.
  click(controls().btnSimul);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gui::app::model().state.simTime, 19999);
  EXPECT_EQ(runEndText().toStdString(), model::run::runEndText(model::run::RunEnd::ScheduleEnded));
  EXPECT_EQ(stimulusText(), "Stimulus: load profile long.csv: 20000 rows from 0 s to 5.6 h");
}

// Settings that the run cannot take stop it before it changes anything.
TEST_F(StimulusTest, SettingsRefusedAtRunStartLeaveTheStateAlone) {
  choice().capacityAh->setText("2");
  openProfile(file("amps.csv", "time_s,current_A\n0,1\n600,0\n"));
  ASSERT_TRUE(messages.empty());
  gui::app::model().state.simTime = 123;
  const struct {
    const char* capacity;
    const char* efficiency;
    const char* message;
  } cases[] = {
      {"", "100", "currents in A need the cell's capacity"},
      {"0", "100", "capacity_Ah must be above 0"},
      {"x", "100", "capacity_Ah: 'x' is not a valid floating point value"},
      {"2", "150", "chargeEfficiencyPct lies from 0 to 100"},
      {"2", "-1", "chargeEfficiencyPct lies from 0 to 100"},
      {"2", "", "chargeEfficiencyPct: '' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    messages.clear();
    choice().capacityAh->setText(c.capacity);
    choice().chargeEfficiencyPct->setText(c.efficiency);
    click(controls().btnSimul);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_NE(runEndText().indexOf("did not start"), -1) << runEndText().toStdString();
    EXPECT_EQ(gui::app::model().state.simTime, 123);
    EXPECT_EQ(choice().kind(), formats::stimulus_file::Kind::Profile);
  }
}

// How every kind of run ended, in the strip.
// A log of a row every microsecond: the first step alone reads 300,000
// rows. The windows answer within it, and a Stop pressed there ends the run
// before that step is booked.
TEST_F(StimulusTest, StopAnswersWithinAStepOfAVeryDenseLog) {
  std::string rows = "time_s,current_mCA\n";
  for (int i = 0; i <= 300000; ++i) rows += std::to_string(i) + "e-6,10\n";
  openProfile(file("dense.csv", rows));
  ASSERT_TRUE(messages.empty());
  int pumps = 0;
  gui::platform::setPumpHook([&] {
    // The first pump starts the block; the second comes within the step.
    if (++pumps == 2) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  gui::platform::setPumpHook({});
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(runEndText().toStdString(), model::run::runEndText(model::run::RunEnd::Stopped));
  EXPECT_EQ(gui::app::model().state.simTime, 0);
  EXPECT_EQ(gui::app::model().state.dischargedCharge, 0);
  EXPECT_EQ(controls().runDepth(), 0);
}

TEST_F(StimulusTest, StripSaysWhyTheRunEnded) {
  const struct {
    const char* name;
    const char* loadBias;
    int stopAtPump;  // 0: none
    model::run::RunEnd end;
  } cases[] = {
      {"empty", "5000", 0, model::run::RunEnd::Empty},
      {"stopped", "100", 2, model::run::RunEnd::Stopped},
      {"negative charge", "-5000", 0, model::run::RunEnd::InternalError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    controls().inpsLoadDCbias->setText(c.loadBias);
    int pumps = 0;
    gui::platform::setPumpHook([&] {
      if (++pumps == c.stopAtPump) click(controls().btnSimStop);
    });
    click(controls().btnSimul);
    gui::platform::setPumpHook({});
    EXPECT_EQ(runEndText().toStdString(), model::run::runEndText(c.end));
  }
  // A setting that is not a number: the run's error, after its message.
  messages.clear();
  controls().inpsLoadDCbias->setText("abc");
  click(controls().btnSimul);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(runEndText().toStdString(),
            std::string(model::run::runEndText(model::run::RunEnd::Error)) + ": " + messages[0]);
}

// Back to the built-in generators after a profile's run, the window runs
// the default run again, as the tool runs it without a file.
TEST_F(StimulusTest, BuiltInGeneratorsAfterAProfileGiveTheDefaultRun) {
  openProfile(file("mixed.csv",
                   "time_s,current_mCA,temperature_C\n0,500,25\n3600,-200,28\n"
                   "7200,0,25\n"));
  choice().repeat->setChecked(true);
  choice().chargeEfficiencyPct->setText("50");
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  controls().inpsOfs->setText("0.401157");

  choice().actionBuiltInGenerators->trigger();
  // The randomised temperature frequency draws from the program's one
  // generator, which every run advances (two built-in runs in a row differ
  // too); it starts where a fresh program's does, like the tool's run.
  EXPECT_NE(gui::app::model().state.randSeed, 0u);
  gui::app::model().state.randSeed = 0;
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  const ToolRun tool = runTool({});
  ASSERT_EQ(tool.status, 0) << tool.error;
  EXPECT_EQ(tool.stimulus, "");
  EXPECT_EQ(terminalListing(), tool.listing);
  EXPECT_EQ(controls().inpsOfs->text().toStdString(), tool.ofsText);
  EXPECT_EQ(runEndText().toStdString(), model::run::runEndText(model::run::RunEnd::Empty));
}
