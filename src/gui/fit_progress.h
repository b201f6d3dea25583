// The fit off the GUI thread. A fit over a fine grid can take hours (an
// accuracy of 0.01 % is some 6 × 10^10 grid points), so the search runs on a
// worker thread, on a copy of the parameters and points, and hands back its
// outcome by value; the caller applies it to the model on the GUI thread. A
// fit that ends within half a second looks as it always did: the program
// handles no event meanwhile. A longer one gets a progress dialog with the
// share of the grid searched and a Cancel button; the worker's progress and
// its end reach the dialog as queued signals.
//
// While the progress dialog is up, user input to every other window is held
// off, so that no run, plot or second fit starts before the result is in:
// the program does not respond, as while any fit runs. Closing the control
// window is the exception: it is noted, and the program ends once the fit
// has finished or been cancelled (as after a run). The dialog is therefore
// not modal in the window system's sense, which would drop that close.
#pragma once

#include <QObject>
#include <chrono>

#include "core/fit/fit.h"

namespace gui::approxSD {

// The worker's side of the queued connection to the dialog.
class FitSignals final : public QObject {
  Q_OBJECT
 signals:
  // The share of the grid searched, in tenths of a percent.
  void progressed(int permille);
  void finished();
};

// fit::searchFit on `input`, with the progress dialog when it takes long.
fit::FitOutcome fitWithProgress(const fit::FitInput& input);

// How long a fit runs before the progress dialog shows; half a second unless
// a test wants the dialog at once.
void setProgressDelay(std::chrono::milliseconds delay);

}  // namespace gui::approxSD
