// The File menu's sessions on the real windows: what is saved comes back on
// opening, New gives the program's start, the title names the file, and a
// file that cannot be opened or saved changes nothing.
#include "core/formats/session.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "gui/approxSD.h"
#include "gui/point_grid.h"
#include "gui/session_menu.h"
#include "gui/stimulus_choice.h"
#include "gui_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using model::settings::Key;

// Reads the bytes as they stand: binary mode leaves line endings untouched and the buffer
// iterators skip no white space, so two results can be compared byte for byte. A file that cannot
// be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tests steer the file dialogs through inherited lists: the path to choose goes into fileAnswers,
// where no answer means Cancel, then a menu action is triggered. fileRequests then holds what was
// asked, and messages what the user was told. Both add up over a test, so their counts include
// earlier steps unless cleared.
class SessionTest : public GuiTest {
 protected:

  static QAction* action(const char* name) {
    auto* found = controls().findChild<QAction*>(name);
    // EXPECT and not ASSERT, because a fatal assertion works only in a function that returns void.
    // The name is printed to show which action is missing.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static gui::approxSD::TApproximateSDForm& dialog() { return *gui::app::ApproximateSDForm; }

  QString path(const std::string& name) const {
    return QString::fromStdString((dir_ / name).string());
  }

  // Types into every box of both windows, ticks every check box the other
  // way and fills the grid: texts no default has.
  static void editEverything() {
    // Goes by the settings table, so a new setting is covered without a change here, as long as
    // its widget's object name equals the setting's name.
    for (const model::settings::Setting& s : model::settings::kSettings) {
      const QString name = QString::fromUtf8(s.name.data(), qsizetype(s.name.size()));
      // The use decides which window holds the widget: Fit and FitProbe settings are looked up in
      // the dialog, the others in the control window.
      QWidget* window =
          s.use == model::settings::Use::Fit || s.use == model::settings::Use::FitProbe
              ? static_cast<QWidget*>(&dialog())
              : static_cast<QWidget*>(&controls());
      if (s.kind == model::settings::Kind::CheckBox)
        window->findChild<QCheckBox*>(name)->setChecked(!model::settings::defaultChecked(s.key));
      else
        window->findChild<QLineEdit*>(name)->setText(QString::fromUtf8(s.defaultText.data()) + "7");
    }
    // Row 0 holds the headings and is left alone. A cell gets row * 10 + column, so column 2 of
    // row 20 becomes 202, and a swapped row or column shows up in the checks.
    for (int row = 1; row < gui::approxSD::PointGrid::kRows; ++row)
      for (int column = 0; column < gui::approxSD::PointGrid::kColumns; ++column)
        dialog().inpXYset->setCellText(column, row, QString::number(row * 10 + column));
  }

  // Must stay above dir_: members are initialised in the order of declaration, and dir_ refers to
  // the path that this object supplies.
  testing_support::TempFolder folder_{"gui-session-test"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(SessionTest, GroupComesFirstInTheFileMenuBehindASeparator) {
  const QList<QAction*> actions = controls().fileMenu->actions();
  // Fatal, since the lines below index the list: four session actions, the separator and Exit make
  // at least six.
  ASSERT_GE(actions.size(), 6);
  const char* const names[] = {"actionNewSession", "actionOpenSession", "actionSaveSession",
                               "actionSaveSessionAs"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->objectName(), names[i]);
  EXPECT_TRUE(actions[4]->isSeparator());
  EXPECT_EQ(actions.last(), controls().actionExit);
}

TEST_F(SessionTest, SaveChangeOpenRestoresEveryBoxAndTheGrid) {
  editEverything();
  // Taken from the windows before saving, so that the file and the reopened windows are both
  // compared with what the user had typed.
  const formats::session::Session saved = gui::session_menu::currentSession();
  fileAnswers = {path("work.json")};
  action("actionSaveSession")->trigger();
  ASSERT_TRUE(fs::exists(dir_ / "work.json"));
  // Reads the file without the windows, so an error in writing is told apart from one in opening.
  EXPECT_EQ(formats::session::read((dir_ / "work.json").string()).session, saved);

  // Clears the windows first; without this step the comparison after opening would pass even if
  // opening did nothing.
  action("actionNewSession")->trigger();
  EXPECT_EQ(gui::session_menu::currentSession(), formats::session::defaults());

  fileAnswers = {path("work.json")};
  action("actionOpenSession")->trigger();
  EXPECT_EQ(gui::session_menu::currentSession(), saved);
  EXPECT_EQ(controls().inpk->text(), "0.069737");
  EXPECT_EQ(controls().adcBits->text(), "107");
  EXPECT_FALSE(controls().M_ADC->isChecked());
  EXPECT_EQ(dialog().inpTestQt->text(), "1007");
  EXPECT_EQ(dialog().inpXYset->cellText(2, 20), "202");
  // The dialog opens with the session's points, not the built-in ones.
  gui::platform::showWindow(&dialog());
  // Lets the events queued by showing the dialog run before the cells are read, since a refill at
  // that point would replace the session's points. Cell (0, 1) must still be 1 * 10 + 0 = 10.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog().inpXYset->cellText(0, 1), "10");
  EXPECT_EQ(dialog().inpXYset->cellText(0, 0), "Temperature");
  EXPECT_TRUE(messages.empty());
}

TEST_F(SessionTest, LoadProfileAndItsSettingsComeBackWithTheSession) {
  gui::ctrls::StimulusChoice& strip = *controls().stimulusChoice;
  const fs::path profile = dir_ / "drive.csv";
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the strip loads it.
  std::ofstream(profile) << "time_s,current_A\n0,0.5\n7200,0\n";
  // The profile's currents are in amperes, which need the cell's capacity, so this box is filled
  // before the file is loaded.
  strip.capacityAh->setText("2.5");
  strip.repeat->setChecked(true);
  strip.chargeEfficiencyPct->setText("95");
  strip.load(formats::stimulus_file::Kind::Profile, QString::fromStdString(profile.string()));
  fileAnswers = {path("drive.json")};
  action("actionSaveSession")->trigger();
  const formats::session::Session saved = gui::session_menu::currentSession();
  EXPECT_EQ(saved[formats::session::Other::stimulus], "profile");

  action("actionNewSession")->trigger();
  EXPECT_FALSE(strip.kind().has_value());
  EXPECT_EQ(strip.capacityAh->text(), "");
  EXPECT_FALSE(strip.repeat->isChecked());

  fileAnswers = {path("drive.json")};
  action("actionOpenSession")->trigger();
  EXPECT_EQ(gui::session_menu::currentSession(), saved);
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(strip.kind().has_value());
  EXPECT_EQ(*strip.kind(), formats::stimulus_file::Kind::Profile);
  EXPECT_EQ(strip.path().toStdString(), profile.string());
  EXPECT_TRUE(strip.repeat->isChecked());
  EXPECT_EQ(strip.capacityAh->text(), "2.5");
  EXPECT_TRUE(messages.empty());

  // A session whose profile has gone opens with the built-in generators,
  // and says so.
  fs::remove(profile);
  fileAnswers = {path("drive.json")};
  action("actionOpenSession")->trigger();
  EXPECT_FALSE(strip.kind().has_value());
  // The count is exact because messages was still empty just above, so this one comes from the
  // last opening.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("load profile cannot be used"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("drive.csv"), std::string::npos) << messages[0];
  // The missing profile does not make the opening fail as a whole: the session's file still
  // becomes the current one.
  EXPECT_EQ(controls().windowTitle(), "controls_w - drive.json");
}

TEST_F(SessionTest, TitleNamesTheSessionsFile) {
  EXPECT_EQ(controls().windowTitle(), "controls_w");
  fileAnswers = {path("first.json")};
  action("actionSaveSessionAs")->trigger();
  EXPECT_EQ(controls().windowTitle(), "controls_w - first.json");
  fileAnswers = {path("second.json")};
  action("actionSaveSessionAs")->trigger();
  EXPECT_EQ(controls().windowTitle(), "controls_w - second.json");
  fileAnswers = {path("first.json")};
  action("actionOpenSession")->trigger();
  EXPECT_EQ(controls().windowTitle(), "controls_w - first.json");
  action("actionNewSession")->trigger();
  EXPECT_EQ(controls().windowTitle(), "controls_w");
}

TEST_F(SessionTest, SaveAsksOnceSaveAsAlwaysAndCancelWritesNothing) {
  // With fileAnswers empty the request is recorded and then counts as cancelled.
  action("actionSaveSession")->trigger();  // cancelled: no answer
  ASSERT_EQ(fileRequests.size(), 1u);
  EXPECT_EQ(fileRequests[0].kind, gui::platform::FileChoice::Save);
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_EQ(controls().windowTitle(), "controls_w");

  fileAnswers = {path("a.json")};
  action("actionSaveSession")->trigger();
  // A changed box between the two saves shows that the second one really wrote the file again.
  controls().inpk->setText("0.5");
  action("actionSaveSession")->trigger();  // to a.json, without asking
  // Two in all: the cancelled request and the one answered with a.json.
  EXPECT_EQ(fileRequests.size(), 2u);
  EXPECT_EQ(formats::session::read((dir_ / "a.json").string()).session[Key::inpk], "0.5");

  fileAnswers = {path("b.json")};
  action("actionSaveSessionAs")->trigger();
  ASSERT_EQ(fileRequests.size(), 3u);
  // Save As starts from the file in use.
  EXPECT_EQ(fileRequests[2].suggested, path("a.json"));
  EXPECT_TRUE(fs::exists(dir_ / "b.json"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(SessionTest, FailedSaveLeavesTheOldFileAndSaysSo) {
  fileAnswers = {path("kept.json")};
  action("actionSaveSession")->trigger();
  const std::string before = readFile(dir_ / "kept.json");
  // Makes the windows differ from kept.json, so a failed save that still touched that file would
  // change its bytes.
  controls().inpk->setText("0.9");
  fs::create_directory(dir_ / "folder.json");
  // A folder, and a path whose folder is a file: neither can be written,
  // whoever runs the test.
  for (const QString& bad : {path("folder.json"), path("kept.json/inside.json")}) {
    SCOPED_TRACE(bad.toStdString());
    messages.clear();
    fileAnswers = {bad};
    action("actionSaveSessionAs")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(messages[0].rfind("The session was not saved: ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("keeps its old content"), std::string::npos) << messages[0];
    // The failed target is not taken over as the session's file.
    EXPECT_EQ(controls().windowTitle(), "controls_w - kept.json");
  }
  EXPECT_EQ(readFile(dir_ / "kept.json"), before);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.json"));
}

// Files that are not sessions one can open: each says what is wrong, and
// every box keeps its text.
struct BadFile {
  // Becomes the end of the test's name, so it must be unique and hold only characters that
  // GoogleTest accepts there, such as letters and digits.
  const char* name;
  std::string content;
  // A part of the expected message, not the whole of it.
  const char* says;
};

std::string goodText() {
  return formats::session::toJson(formats::session::defaults());
}

// Applies one change to an otherwise valid session, so that a refusal can come only from that
// change.
std::string changed(const std::function<void(nlohmann::json&)>& change) {
  nlohmann::json file = nlohmann::json::parse(goodText());
  change(file);
  return file.dump(1);
}

// Filled during static initialisation, before main runs, so the entries may not use anything that
// needs the application or its windows. The default session has 20 points; erasing the first
// leaves the 19 rows named in the last entry.
const BadFile kBadFiles[] = {
    {"NotJson", "inpk = 0.06973", "is not JSON"},
    {"Truncated", goodText().substr(0, 200), "is cut off"},
    {"Foreign", R"({"listing": ["a", "b"]})", "is JSON but not a gaugelab session"},
    {"NewerVersion", changed([](nlohmann::json& f) { f["version"] = 3; }),
     "is a session of version 3, written by a newer gaugelab"},
    {"WrongType", changed([](nlohmann::json& f) { f["settings"]["inpsDays"] = 50; }),
     "settings.inpsDays is a number; it must be a text"},
    {"GridRows", changed([](nlohmann::json& f) { f["points"].erase(0); }), "points holds 19 rows"},
};

class SessionBadFileTest : public SessionTest, public testing::WithParamInterface<BadFile> {};

TEST_P(SessionBadFileTest, SaysWhatIsWrongAndChangesNothing) {
  const BadFile& bad = GetParam();
  editEverything();
  fileAnswers = {path("good.json")};
  action("actionSaveSession")->trigger();
  // Now the windows match neither good.json nor the defaults, so reloading the one or resetting to
  // the other would be noticed.
  controls().inpsDays->setText("12");
  messages.clear();
  const formats::session::Session before = gui::session_menu::currentSession();
  // The model's state is compared as well as the boxes, since a refused file must not reset it.
  const double dischTime = static_cast<double>(gui::app::model().state.dischTime);
  std::ofstream(dir_ / "bad.json", std::ios::binary) << bad.content;

  fileAnswers = {path("bad.json")};
  action("actionOpenSession")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0].rfind("Cannot open the session " + path("bad.json").toStdString() + ": ", 0), 0u)
      << messages[0];
  EXPECT_NE(messages[0].find(bad.says), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("Nothing was changed"), std::string::npos) << messages[0];
  EXPECT_EQ(gui::session_menu::currentSession(), before);
  EXPECT_EQ(static_cast<double>(gui::app::model().state.dischTime), dischTime);
  EXPECT_EQ(controls().windowTitle(), "controls_w - good.json");
}

// The last argument names each case after its entry, as in
// Session/SessionBadFileTest.SaysWhatIsWrongAndChangesNothing/NotJson, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Session, SessionBadFileTest, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, UnknownEntriesOfANewerMinorVersionAreNamed) {
  formats::session::Session s = formats::session::defaults();
  // A value other than the default shows that the known entries are still taken from such a file.
  s[Key::inpsDays] = "33";
  nlohmann::json file = nlohmann::json::parse(formats::session::toJson(s));
  file["minor"] = formats::session::kMinorVersion + 1;
  // One unknown entry lies inside a known group and one at the top level; the message gives the
  // first with its group, as settings.chkFromTheFuture.
  file["settings"]["chkFromTheFuture"] = true;
  file["studies"] = nlohmann::json::object();
  std::ofstream(dir_ / "newer.json") << file.dump();

  fileAnswers = {path("newer.json")};
  action("actionOpenSession")->trigger();
  EXPECT_EQ(controls().inpsDays->text(), "33");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("settings.chkFromTheFuture and studies"), std::string::npos)
      << messages[0];
  EXPECT_EQ(controls().windowTitle(), "controls_w - newer.json");
}

// A session with a great many unknown entries names the first few and
// counts the rest, in a message of a few lines.
TEST_F(SessionTest, ManyUnknownEntriesAreCountedNotListed) {
  nlohmann::json file =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  file["minor"] = formats::session::kMinorVersion + 1;
  // Starting at 100000 gives all the numbers six digits, so the sorted order of the keys is also
  // their numeric order and future100000 comes first among them.
  for (int i = 0; i < 100000; ++i) file["settings"]["future" + std::to_string(100000 + i)] = 1;
  // A long name with an escape character, which must not reach the message. It makes 100001
  // unknown entries; five are named, which leaves the 99996 that the message counts.
  file["settings"]["\x1B[2J" + std::string(200, 'x')] = 1;
  std::ofstream(dir_ / "crowded.json") << file.dump();

  fileAnswers = {path("crowded.json")};
  action("actionOpenSession")->trigger();
  ASSERT_EQ(messages.size(), 1u);
  const std::string& text = messages[0];
  EXPECT_LT(text.size(), 1000u) << text;
  EXPECT_NE(text.find("settings.future100000, "), std::string::npos) << text;
  EXPECT_NE(text.find(" and 99996 more."), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
}

TEST_F(SessionTest, NewGivesTheStartUpDefaultsAndTheModelsStartState) {
  editEverything();
  controls().inpDischTime->setText("77");
  // Values that differ from the start state, so that the comparisons below fail if New resets only
  // the boxes.
  gui::app::model().state.ggAccum = 5;
  gui::app::model().state.sdk = 1;
  gui::app::model().state.xySet[3].days = 9;
  gui::app::model().state.plotMode = 1;
  action("actionNewSession")->trigger();

  EXPECT_EQ(gui::session_menu::currentSession(), formats::session::defaults());
  // Compares the widgets' own texts with the table, so the check does not rest on currentSession
  // alone.
  for (const model::settings::Setting& s : model::settings::kSettings) {
    if (s.kind != model::settings::Kind::EditBox) continue;
    const QString name = QString::fromUtf8(s.name.data(), qsizetype(s.name.size()));
    // Looks in the control window first and then in the dialog, so it does not rely on the
    // setting's use as editEverything does.
    const QLineEdit* edit = controls().findChild<QLineEdit*>(name);
    if (!edit) edit = dialog().findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << s.name;
    EXPECT_EQ(edit->text().toStdString(), s.defaultText) << s.name;
  }
  const model::engine::State start;
  EXPECT_EQ(gui::app::model().state.dischTime, start.dischTime);
  EXPECT_EQ(gui::app::model().state.ggAccum, start.ggAccum);
  EXPECT_EQ(gui::app::model().state.sdk, start.sdk);
  EXPECT_EQ(gui::app::model().state.xySet[3].days, start.xySet[3].days);
  EXPECT_EQ(gui::app::model().state.plotMode, start.plotMode);
  // The built-in points are back; editEverything had put 10 and 202 in these two cells.
  EXPECT_EQ(dialog().inpXYset->cellText(0, 1), "45");
  EXPECT_EQ(dialog().inpXYset->cellText(2, 20), "100");
}

TEST_F(SessionTest, NewAndOpenDuringARunAreRefusedAndChangeNothing) {
  // Saves the default values before the edits below, so either action, if it were carried out
  // during the run, would visibly undo them.
  fileAnswers = {path("s.json")};
  action("actionSaveSession")->trigger();
  controls().inpsLoadDCbias->setText("5000");
  controls().inpk->setText("0.5");
  QString status;
  QString openStatus;
  int pumps = 0;
  gui::platform::setPumpHook([&] {
    // Acts on the first pump only; the hook is called again while the run goes on.
    if (++pumps != 1) return;
    action("actionNewSession")->trigger();
    // Copied at once, because the end of the run writes its own text to this line.
    status = controls().statusLine->currentMessage();
    // An answer stands ready, so an opening that was not refused would really load the file.
    fileAnswers = {path("s.json")};
    action("actionOpenSession")->trigger();
    openStatus = controls().statusLine->currentMessage();
    model::run::btnSimStopClick(gui::app::model());
  });
  click(controls().btnSimul);
  // The hook holds references to this test's local variables, so it must be removed before they go
  // out of scope.
  gui::platform::setPumpHook({});
  // Each refusal shows while the run goes; once it has ended the line says
  // how the run ended.
  EXPECT_TRUE(status.contains("New waits")) << status.toStdString();
  EXPECT_TRUE(openStatus.contains("Opening a session waits")) << openStatus.toStdString();
  EXPECT_EQ(controls().inpk->text(), "0.5");
  EXPECT_EQ(controls().inpsLoadDCbias->text(), "5000");
  // The run went on to its end: the model is the run's, not the start's.
  EXPECT_GT(gui::app::model().state.simTime, 0);
  // Nothing asked for a file while the run went on.
  EXPECT_EQ(fileRequests.size(), 1u);

  // Once the run has ended, New works.
  action("actionNewSession")->trigger();
  EXPECT_EQ(controls().inpk->text(), "0.06973");
  EXPECT_EQ(gui::app::model().state.simTime, model::engine::State{}.simTime);
}

}  // namespace
