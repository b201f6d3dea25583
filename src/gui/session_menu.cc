/*
 * Moves the windows' settings into session files and back, and guards each step that would discard
 * them. New and Open first refuse while a run or fit is going, then ask about unsaved changes,
 * then fill the controls, and last take a snapshot of the texts. That snapshot is what later
 * decides whether anything has changed, so it must follow the last change to a control. The free
 * functions reach the one menu object through the control window and have a fallback for when it
 * does not exist. Reading and showing a session work on the controls directly and keep no state of
 * their own.
 */
#include "gui/session_menu.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/text/atomic_file.h"
#include "gui/app.h"
#include "gui/approxSD.h"
#include "gui/ctrls.h"
#include "gui/gauges_dialog.h"
#include "gui/platform.h"
#include "gui/stimulus_choice.h"
#include "gui/term.h"

namespace gui::session_menu {

// Declared ahead because newSession() in the class below calls it before its definition, and the
// header does not offer it.
void showStrip(const formats::session::Session& shown);

namespace {

// A session's gauge plugins are code: each is loaded only when it is the
// file the session was saved with and the user, told its file and SHA-256,
// agrees. Returns the plugins to load; the note says what was left out.
std::vector<formats::session::GaugePlugin> trustedPlugins(
    const std::vector<formats::session::GaugePlugin>& named, std::string& note) {
  // The file check runs first, so the user is asked only about plugins that passed it. With three
  // named and one failing, the note names the one and the question lists the other two.
  std::vector<formats::session::GaugePlugin> usable;
  std::vector<std::string> problems;
  for (const formats::session::GaugePlugin& plugin : named) {
    if (const std::optional<std::string> problem = formats::session::pluginFileProblem(plugin))
      problems.push_back(*problem);
    else
      usable.push_back(plugin);
  }
  if (!problems.empty()) note += "Not loaded: " + formats::session::nameList(problems) + ".";
  // With no plugin left there is nothing to ask, and no box appears.
  if (usable.empty()) return usable;
  QString text = QObject::tr(
      "The session names gauge plugins. A plugin is code that runs on this computer: load it "
      "only if you trust where it comes from.\n");
  // Each plugin adds its path and its hash as two lines below the warning. The path is text from
  // the session, so it goes through visibleText() before it is shown.
  for (const formats::session::GaugePlugin& plugin : usable)
    text += QStringLiteral("\n%1\nSHA-256 %2\n")
                .arg(QString::fromStdString(text::visible_text::visibleText(plugin.path)),
                     QString::fromStdString(plugin.sha256));
  QMessageBox box(QMessageBox::Warning, QObject::tr("Load gauge plugins?"), text,
                  QMessageBox::NoButton, app::controls_w);
  box.setObjectName("trustGaugePlugins");
  QPushButton* load = box.addButton(QObject::tr("&Load the plugins"), QMessageBox::AcceptRole);
  load->setObjectName("loadPlugins");
  QPushButton* decline = box.addButton(QObject::tr("Open &without them"), QMessageBox::RejectRole);
  decline->setObjectName("openWithoutPlugins");
  // The declining button is both the default and the escape button, so Enter, Esc or closing the
  // box loads no plugin.
  box.setDefaultButton(decline);
  box.setEscapeButton(decline);
  box.exec();
  // Only a click on the load button returns the plugins; every other way out of the box falls
  // through to the empty list.
  if (box.clickedButton() == load) return usable;
  if (!note.empty()) note += ' ';
  note += "The session was opened without its gauge plugins.";
  return {};
}

const QString kTitle = QStringLiteral("controls_w");
const QString kFilter = QStringLiteral("Sessions (*.json);;All files (*)");

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The window that holds a setting's control: the dialog's boxes are the
// dialog's, every other one the control window's (or its gauge-hardware
// window's, which is its child).
QWidget* windowOf(const model::settings::Setting& setting) {
  if (setting.use == model::settings::Use::Fit || setting.use == model::settings::Use::FitProbe)
    return app::ApproximateSDForm;
  return app::controls_w;
}

// The setting's name is the control's object name, searched for through all the window's
// descendants. A box renamed in the window but not in the settings table therefore ends in a
// logic_error here, not in a setting silently left out.
QLineEdit* editBox(const model::settings::Setting& setting) {
  auto* edit = windowOf(setting)->findChild<QLineEdit*>(toQString(setting.name));
  if (!edit) throw std::logic_error("no edit box " + std::string(setting.name));
  return edit;
}

// The search matches type as well as name, so a setting listed as a check box but built as an edit
// box also throws.
QCheckBox* checkBox(const model::settings::Setting& setting) {
  auto* box = windowOf(setting)->findChild<QCheckBox*>(toQString(setting.name));
  if (!box) throw std::logic_error("no check box " + std::string(setting.name));
  return box;
}

// The File menu's actions and the session they stand for.
class SessionActions final : public QObject {
 public:
  // The window is the QObject parent and deletes this object with itself, which keeps the window_
  // reference valid for as long as a handler can run.
  explicit SessionActions(ctrls::Tcontrols_w& window) : QObject(&window), window_(window) {
    // actions() finds the object by this name; the two strings must stay equal.
    setObjectName("sessionActions");
    // The action that is on top now is taken once, before anything is added. Each new action and
    // the separator go in front of it, so they end up above the old entries in the order they are
    // added. In an empty menu it is null, and insertAction() then appends, which gives the same
    // order.
    QAction* const first =
        window.fileMenu->actions().isEmpty() ? nullptr : window.fileMenu->actions().first();
    const auto add = [&](const char* name, const QString& text, void (SessionActions::*handler)()) {
      auto* action = new QAction(text, &window);
      action->setObjectName(name);
      window.fileMenu->insertAction(first, action);
      // The handler runs inside platform::guarded(). Naming `this` as the context object ends the
      // connection when this object is destroyed.
      connect(action, &QAction::triggered, this,
              [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
      return action;
    };
    add("actionNewSession", tr("&New"), &SessionActions::newSession);
    add("actionOpenSession", tr("&Open session..."), &SessionActions::open);
    add("actionSaveSession", tr("&Save session..."), &SessionActions::save);
    add("actionSaveSessionAs", tr("Save session &as..."), &SessionActions::saveAs);
    window.fileMenu->insertSeparator(first);
  }

 private:
  void newSession() {
    // The busy test comes before the question about changes, so nobody is asked to save for an
    // action that is then refused.
    if (refusedWhileBusy(tr("New"))) return;
    if (!mayDiscardChanges(tr("starting anew"))) return;
    // The boxes' change handlers (the test field's result, the time span)
    // see the start state; none of what they store stays.
    app::model().state = model::engine::State{};
    window_.showDefaults();
    app::ApproximateSDForm->showDefaults();
    // The defaults are held in point form, while the boxes show the user's decimal separator, so
    // they are converted first.
    showStrip(
        formats::session::toLocaleForm(formats::session::defaults(), platform::decimalSeparator()));
    window_.gaugePlugins->setPlugins({});
    window_.stimulusChoice->useBuiltInGenerators();
    app::model().state = model::engine::State{};
    if (app::terminal->isVisible()) app::terminal->showStatus();
    setPath({});
    window_.forgetLastRun();
    // Must come after every box has its default: a snapshot taken earlier would make the defaults
    // themselves look like unsaved changes.
    takeAsSaved();
    window_.statusLine->showMessage(tr("New session: every box at its default"));
  }

 public:
  // New and Open would change what a run or a fit reads while it works.
  bool refusedWhileBusy(const QString& what) {
    // Either condition is enough to refuse: a run depth other than zero, or an engine that reports
    // itself busy.
    if (window_.runDepth() == 0 && !platform::engineBusy()) return false;
    window_.statusLine->showMessage(
        tr("%1 waits: a run or a fit is going. Stop it first, then try again.").arg(what));
    return true;
  }

  // The texts as a session holds them, or as the program starts: what
  // counts as no change.
  void takeAsSaved() { saved_ = currentSession(); }

  // Whether what would discard typed changes may go on: at once when
  // nothing changed since the last New, Open or Save, else as the user
  // answers (Save keeps them in a session first, Cancel stops).
  bool mayDiscardChanges(const QString& what) {
    // Whole sessions are compared, so a value that was typed and then put back counts as no
    // change. Before the first snapshot there is nothing to compare with, and the action goes on.
    if (!saved_ || currentSession() == *saved_) return true;
    const QString question =
        tr("The settings have changes that no session holds. Save them in a session before "
           "%1?")
            .arg(what);
    switch (platform::askToKeepChanges(question.toStdString())) {
      case platform::KeepChanges::Save:
        save();
        // save() returns nothing, and it may have been cancelled in the file dialog or have failed
        // to write. In both cases the snapshot is still the old one, so this comparison is false
        // and the caller stops instead of discarding the changes.
        return currentSession() == *saved_;
      case platform::KeepChanges::Discard:
        return true;
      case platform::KeepChanges::Cancel:
        break;
    }
    return false;
  }

  // Shows a session as a new one that no file holds yet (an example):
  // Save asks for a name.
  std::string showAsNew(const formats::session::Session& session) {
    const std::string note = showSession(session);
    // An empty path is what makes the next save() ask for a name.
    setPath({});
    window_.forgetLastRun();
    takeAsSaved();
    return note;
  }

 private:
  void open() {
    if (refusedWhileBusy(tr("Opening a session"))) return;
    if (!mayDiscardChanges(tr("opening another session"))) return;
    const QString path =
        platform::chooseFile({platform::FileChoice::Open, tr("Open session"), kFilter, path_});
    if (path.isEmpty()) return;
    formats::session::Opened opened;
    try {
      // The file is read in full before any control is touched, so a ReadError can return here
      // with the windows and the path as they were.
      opened = formats::session::read(path.toStdString());
    } catch (const formats::session::ReadError& e) {
      platform::messageBox(std::string("Cannot open the session ") + e.what() +
                           "\nNothing was changed.");
      return;
    }
    std::string pluginNote;
    // Must run before showSession(), which hands the session's plugin list to the gauge controls.
    // The snapshot below is also taken afterwards, so leaving plugins out does not count as a
    // change by the user.
    opened.session.gauges = trustedPlugins(opened.session.gauges, pluginNote);
    const std::string stimulusNote = showSession(opened.session);
    setPath(path);
    window_.forgetLastRun();
    takeAsSaved();
    // Up to three notes are joined with single blanks: about the entries, then the stimulus, then
    // the plugins. The message box appears only when at least one of them has text.
    std::string note = formats::session::entriesNote(opened);
    if (!stimulusNote.empty()) note += (note.empty() ? "" : " ") + stimulusNote;
    if (!pluginNote.empty()) note += (note.empty() ? "" : " ") + pluginNote;
    window_.statusLine->showMessage(tr("Session opened: %1").arg(QFileInfo(path).fileName()));
    if (!note.empty())
      platform::messageBox("The session " + path.toStdString() + " was opened. " + note);
  }

  void save() {
    if (path_.isEmpty()) {
      saveAs();
      return;
    }
    writeTo(path_);
  }

  void saveAs() {
    const QString suggested = path_.isEmpty() ? QStringLiteral("session.json") : path_;
    const QString path = platform::chooseFile(
        {platform::FileChoice::Save, tr("Save session as"), kFilter, suggested});
    // A cancelled dialog leaves the path and the snapshot alone, which mayDiscardChanges() relies
    // on to see that nothing was saved.
    if (path.isEmpty()) return;
    writeTo(path);
  }

  // Shared end of Save and Save as. The path, the title and the snapshot change only after the
  // write has succeeded, so after a failure the settings still count as unsaved.
  void writeTo(const QString& path) {
    try {
      formats::session::write(path.toStdString(), currentSession());
    } catch (const text::atomic_file::WriteError& e) {
      platform::messageBox(std::string("The session was not saved: ") + e.what() +
                           "\nA file of that name keeps its old content.");
      return;
    }
    setPath(path);
    takeAsSaved();
    window_.statusLine->showMessage(tr("Session saved: %1").arg(QFileInfo(path).fileName()));
  }

  // Keeps the path and the title in step: with "/a/b.json" the title is "controls_w - b.json",
  // with an empty path just "controls_w".
  void setPath(const QString& path) {
    path_ = path;
    window_.setWindowTitle(
        path.isEmpty() ? kTitle : kTitle + QStringLiteral(" - ") + QFileInfo(path).fileName());
  }

  ctrls::Tcontrols_w& window_;
  // Empty while no file holds the session.
  QString path_;
  // The session as last opened, saved or started anew; has no value until the first takeAsSaved().
  std::optional<formats::session::Session> saved_;
};

// Null before the control window exists or before addTo() has run, so each caller below must
// handle null.
SessionActions* actions() {
  return app::controls_w ? app::controls_w->findChild<SessionActions*>("sessionActions") : nullptr;
}

}  // namespace

// The stimulus strip's boxes of a session (numbers in the user's form).
void showStrip(const formats::session::Session& shown) {
  ctrls::StimulusChoice& strip = *app::controls_w->stimulusChoice;
  strip.chargePositive->setChecked(shown.checked(formats::session::Other::chargePositive));
  strip.repeat->setChecked(shown.checked(formats::session::Other::repeat));
  strip.capacityAh->setText(QString::fromStdString(shown[formats::session::Other::capacityAh]));
  strip.chargeEfficiencyPct->setText(
      QString::fromStdString(shown[formats::session::Other::chargeEfficiencyPct]));
  // These last two are plain members of the strip, not boxes, but they belong to the session all
  // the same.
  strip.dischargePositive = shown.checked(formats::session::Other::dischargePositive);
  strip.columns = QString::fromStdString(shown[formats::session::Other::profileColumns]);
}

void addTo(ctrls::Tcontrols_w& window) {
  // Not a leak: the constructor makes the window its parent, and the window deletes it.
  new SessionActions(window);
}

void takeAsSaved() {
  if (SessionActions* a = actions()) a->takeAsSaved();
}

bool mayDiscardChanges(const QString& what) {
  SessionActions* a = actions();
  // Without the menu object there is no snapshot to compare with, so the caller may go on.
  return !a || a->mayDiscardChanges(what);
}

bool refusedWhileBusy(const QString& what) {
  SessionActions* a = actions();
  return a && a->refusedWhileBusy(what);
}

std::string showAsNew(const formats::session::Session& session) {
  SessionActions* a = actions();
  // Without the menu object the session is still shown, but no path, title or snapshot is updated.
  return a ? a->showAsNew(session) : showSession(session);
}

// Collects the texts as typed, with the user's decimal separator, and converts the whole session
// to point form in one step at the end. Opening, saving and comparing thus all work on the same
// form.
formats::session::Session currentSession() {
  formats::session::Session current;
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    if (setting.kind == model::settings::Kind::CheckBox)
      current[setting.key] = std::string(checkBox(setting)->isChecked() ? "1" : "0");
    else
      current[setting.key] = editBox(setting)->text().toStdString();
  }
  const approxSD::TApproximateSDForm::PointTexts points = app::ApproximateSDForm->points();
  for (std::size_t r = 0; r < points.size(); ++r)
    for (std::size_t c = 0; c < 3; ++c) current.points[r][c] = points[r][c].toStdString();
  const ctrls::StimulusChoice& strip = *app::controls_w->stimulusChoice;
  // Without a kind no stimulus name is written; showSession() takes an empty one as the built-in
  // generators.
  if (strip.kind())
    current[formats::session::Other::stimulus] = std::string(
        *strip.kind() == formats::stimulus_file::Kind::Profile ? formats::session::kProfile
                                                               : formats::session::kProtocol);
  current[formats::session::Other::stimulusPath] = strip.path().toStdString();
  current[formats::session::Other::chargePositive] =
      std::string(strip.chargePositive->isChecked() ? "1" : "0");
  current[formats::session::Other::repeat] = std::string(strip.repeat->isChecked() ? "1" : "0");
  current[formats::session::Other::capacityAh] = strip.capacityAh->text().toStdString();
  current[formats::session::Other::chargeEfficiencyPct] =
      strip.chargeEfficiencyPct->text().toStdString();
  current[formats::session::Other::dischargePositive] =
      std::string(strip.dischargePositive ? "1" : "0");
  current[formats::session::Other::profileColumns] = strip.columns.toStdString();
  current.gauges = app::controls_w->gaugePlugins->plugins();
  return formats::session::toPointForm(current, platform::decimalSeparator());
}

// Undoes currentSession(): converts to the user's separator first, then fills boxes, points,
// plugins and strip, and loads the stimulus file last. It takes no snapshot and sets no path; that
// is left to the callers.
std::string showSession(const formats::session::Session& saved) {
  const formats::session::Session shown =
      formats::session::toLocaleForm(saved, platform::decimalSeparator());
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    if (setting.kind == model::settings::Kind::CheckBox)
      checkBox(setting)->setChecked(shown.checked(setting.key));
    else
      // A long number shows its leading digits.
      platform::setNumberText(editBox(setting), QString::fromStdString(shown[setting.key]));
  }
  approxSD::TApproximateSDForm::PointTexts points;
  for (std::size_t r = 0; r < points.size(); ++r)
    for (std::size_t c = 0; c < 3; ++c) points[r][c] = QString::fromStdString(shown.points[r][c]);
  app::ApproximateSDForm->showPoints(points);

  app::controls_w->gaugePlugins->setPlugins(shown.gauges);
  // The file is checked with the strip's settings, so they come first.
  showStrip(shown);
  ctrls::StimulusChoice& strip = *app::controls_w->stimulusChoice;
  const std::string& stimulus = shown[formats::session::Other::stimulus];
  if (stimulus.empty()) {
    strip.useBuiltInGenerators();
    return {};
  }
  // A stimulus file that fails to load does not undo the rest: the boxes keep the session's
  // values, and only the stimulus falls back to the generators. The reason goes back to the caller
  // as text.
  try {
    // Any name that is neither empty nor the profile's is loaded as a protocol.
    strip.load(stimulus == formats::session::kProfile ? formats::stimulus_file::Kind::Profile
                                                      : formats::stimulus_file::Kind::Protocol,
               QString::fromStdString(shown[formats::session::Other::stimulusPath]));
  } catch (const std::exception& e) {
    strip.useBuiltInGenerators();
    return "Its " +
           std::string(stimulus == formats::session::kProfile ? "load profile" : "protocol") +
           " cannot be used, and the run uses the built-in generators: " + e.what();
  }
  return {};
}

}  // namespace gui::session_menu
