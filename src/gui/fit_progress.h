// The fit off the GUI thread. A fit over a fine grid can take hours (an
// accuracy of 0.01 % is some 6 × 10^10 grid points), so it runs on a worker
// thread while the GUI thread waits. A fit that ends within half a second
// looks as it always did: the program handles no event meanwhile. A longer
// one gets a modal progress dialog with the share of the grid searched and a
// Cancel button; Cancel stops the search and leaves K, k and ofs exactly as
// they were, as a failed search does.
//
// The worker only reads the engine until it writes its result at the very
// end, so nothing on the GUI thread may change the engine meanwhile: the
// dialog is modal to the whole application, so no handler of another window
// runs, and the run's message pump is not entered (a fit started from inside
// a run's pump keeps that run suspended until the fit has ended).
#pragma once

#include <chrono>

#include "core/engine.h"

namespace approxSD {

// The search of engine::fitSearchCounted, with the progress dialog when it
// takes long. Errors raised by the search (a refused search, a floating-point
// fault in the law) are raised here, on the GUI thread.
engine::FitOutcome fitWithProgress(double focus, double maxErr, double step);

// How long a fit runs before the progress dialog shows; half a second unless
// a test wants the dialog at once.
void setProgressDelay(std::chrono::milliseconds delay);

}  // namespace approxSD
