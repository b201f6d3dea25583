// The File menu's group for taking results out of the program: the time
// graph, the characteristic plot and the gauge-accuracy picture as PNG
// files, and the trace of the last run as CSV.
//
// A picture is the window's own pixels, as it shows them, written through
// the core's PNG encoder; a window that has drawn nothing yet has no
// picture, and its item is disabled until it has. The trace is written by
// repeating the last run headlessly (see run_record.h) with the trace writer
// of gaugelab-cli, so it has the tool's columns and text; the repeat is
// checked against the run, and a run that ended in an error gives its trace
// up to the error. Every file is written atomically: a failure leaves the
// old file and says so.
#pragma once

#include <QString>

class QAction;

namespace gui::ctrls {
class Tcontrols_w;
}

namespace gui::file_exports {

// Inserts the group above the File menu's Exit, behind a separator.
void addFileMenuGroup(ctrls::Tcontrols_w& window);

// The picture saves and the trace export, as the menu items run them.
void saveGraphPicture(ctrls::Tcontrols_w& window);
void savePlotPicture(ctrls::Tcontrols_w& window);
void saveAccuracyPicture(ctrls::Tcontrols_w& window);
void exportTrace(ctrls::Tcontrols_w& window);
// One self-contained HTML page of the last run: its stimulus, the settings
// that differ from the defaults, the accuracy figures and warnings with what
// to try, the accuracy picture and the terminal's listing.
void saveReport(ctrls::Tcontrols_w& window);

}  // namespace gui::file_exports
