/*
 * Keeps a fixed table of shipped example sessions and turns each row into a File submenu entry.
 * Choosing an entry runs open() inside platform::guarded: it reads the session from the examples
 * folder under the data folder, points its stimulus file there too, and hands the result to the
 * session menu as a new session. The main window must already have its file menu, stimulus strip
 * and status line.
 */
#include "gui/examples_menu.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QStatusBar>
#include <string>

#include "core/formats/session.h"
#include "gui/ctrls.h"
#include "gui/help_menu.h"
#include "gui/platform.h"
#include "gui/session_menu.h"
#include "gui/stimulus_choice.h"

namespace gui::examples_menu {

namespace {

constexpr Example kExamples[] = {
    {"A phone's day (load profile)", "phone-day.json",
     "A phone's day from a load profile at 20 to 31 \u00b0C, with a charge at noon: the cell is "
     "empty before the day ends"},
    {"1 C discharge at 25 \u00b0C", "discharge-1C-25C.json",
     "A constant 1 C discharge at a steady 25 \u00b0C from full: the cell is empty in about an "
     "hour"},
    {"Cold drive cycle", "cold-drive.json",
     "A drive-cycle-like load at -10 \u00b0C (accelerate, cruise, brake with regeneration), "
     "repeated until the cell is empty; its peaks clip the 10-bit converter"},
    {"Charge/discharge cycles (protocol)", "cycles.json",
     "Three cycles at 25 \u00b0C: discharge at 1 C until empty, rest, charge at 0.5 C until "
     "full, rest; the protocol then ends"},
};

}  // namespace

std::span<const Example> examples() {
  // The span views a table with static storage, so callers may keep it, or references to its rows,
  // for the program's life.
  return kExamples;
}

void open(ctrls::Tcontrols_w& window, const Example& example) {
  // Refusal comes first, so the user is not asked about discarding changes for an example that
  // cannot open now.
  if (session_menu::refusedWhileBusy(QObject::tr("Opening an example"))) return;
  if (!session_menu::mayDiscardChanges(QObject::tr("opening an example"))) return;
  const QDir folder(help_menu::dataFolder() + QStringLiteral("/examples"));
  const QString path = folder.filePath(QString::fromUtf8(example.sessionFile));
  formats::session::Opened opened;
  try {
    // Reading comes before anything is shown, so a ReadError leaves the current session in place.
    opened = formats::session::read(path.toStdString());
  } catch (const formats::session::ReadError& e) {
    platform::messageBox(std::string("Cannot open the example ") + e.what());
    return;
  }
  // The example's profile or protocol lies beside its session.
  std::string& stimulusPath = opened.session[formats::session::Other::stimulusPath];
  // An empty path has to stay empty: joined to the folder it would name the folder itself. An
  // absolute path passes through filePath unchanged.
  if (!stimulusPath.empty())
    stimulusPath = folder.filePath(QString::fromStdString(stimulusPath)).toStdString();
  const std::string note = session_menu::showAsNew(opened.session);
  window.stimulusChoice->showNote(QString::fromUtf8(example.description));
  window.statusLine->showMessage(
      QObject::tr("Example opened: %1").arg(QString::fromUtf8(example.title)));
  if (!note.empty()) platform::messageBox("The example was opened. " + note);
}

void addTo(ctrls::Tcontrols_w& window) {
  auto* menu = new QMenu(QObject::tr("E&xamples"), &window);
  menu->setObjectName("examplesMenu");
  for (const Example& example : kExamples) {
    QAction* action = menu->addAction(QString::fromUtf8(example.title));
    action->setToolTip(QString::fromUtf8(example.description));
    // Capturing the loop's reference is sound because it refers to a row of the static table, not
    // to a loop copy.
    QObject::connect(action, &QAction::triggered, &window, [&window, &example] {
      platform::guarded([&window, &example] { open(window, example); });
    });
  }
  // Right below the sessions' group and its separator.
  const QList<QAction*> items = window.fileMenu->actions();
  const auto* last = window.findChild<QAction*>("actionSaveSessionAs");
  const qsizetype at = last ? items.indexOf(last) : -1;
  // With Save As at index 4 and its separator at 5, the submenu goes before item 6. If Save As is
  // not found, or nothing follows the separator, it goes directly above Exit.
  window.fileMenu->insertMenu(at >= 0 ? items.value(at + 2, window.actionExit) : window.actionExit,
                              menu);
}

}  // namespace gui::examples_menu
