// The File menu's session group: New, Open session..., Save session... and
// Save session as..., above the menu's other groups.
//
// The windows' texts go into a session and come back from one through the
// controls' names, which are the settings table's names: the control window
// (with its gauge-hardware window) and the approximation dialog, and the
// dialog's twenty point rows. Numbers are stored in point form and shown
// with the user's decimal separator (see core/session.h).
//
// New, and Open, during a run or while a fit works on the model, would
// change what the run or the fit reads: both are refused then, with a note
// in the status line. A file that cannot be opened changes nothing; one that
// cannot be saved leaves the old file; the message box says which and why.
// The window's title names the session's file.
#pragma once

#include <QString>

#include "core/formats/session.h"

namespace gui::ctrls {
class Tcontrols_w;
}

namespace gui::session_menu {

// Adds the group to the window's File menu, above everything else there,
// followed by a separator.
void addTo(ctrls::Tcontrols_w& window);

// The windows' texts as a session, numbers in point form.
formats::session::Session currentSession();
// Shows a session's texts (numbers in point form) in the windows and makes
// its load profile or protocol the stimulus. Returns what the user must be
// told: a file that can no longer be used (the run then uses the built-in
// generators), or nothing.
std::string showSession(const formats::session::Session& session);

// What counts as no change from now on: the windows' texts as they are
// (the program calls it once its windows exist).
void takeAsSaved();
// Before New, Open, an example, Exit or closing the control window: true at
// once when the texts are as the last New, Open or Save left them, else
// after asking Save / Discard / Cancel (Save keeps them in a session
// first). `what` completes the question ("... before opening another
// session?").
bool mayDiscardChanges(const QString& what);
// While a run or a fit works: says so in the status line and returns true.
bool refusedWhileBusy(const QString& what);
// Shows a session as a new one no file holds (Save asks for a name), and
// forgets the last run. Returns what showSession() returns.
std::string showAsNew(const formats::session::Session& session);

}  // namespace gui::session_menu
