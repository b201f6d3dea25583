// What the control window's status line says about a run: while it goes,
// that it is running and how many days it has simulated; afterwards, how it
// ended. Days are shown to a tenth, with the locale's separator.
#pragma once

#include <QString>
#include <string_view>

#include "core/model/run.h"

namespace gui::ctrls {

// "Running: 12,5 days simulated" (simulated time in s).
QString runningText(long double simTimeS);
// How a run ended, after how many simulated days; `started` is false for a
// run that ended before it began (a setting that is no number), when the
// days are those of an earlier run and are not shown.
QString runEndedText(model::run::RunEnd end, long double simTimeS, std::string_view message,
                     bool started);

}  // namespace gui::ctrls
