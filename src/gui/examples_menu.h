// File → Examples: ready sessions shipped with the program, each a
// representative first run that leaves the program's defaults as they are:
// a phone's day from a load profile, a 1 C discharge at 25 °C, a cold
// drive-cycle-like load and a charge/discharge cycle protocol. An example
// opens as a new session that no file holds yet (Save asks for a name, so
// the shipped file stays as it is), with its one-line description in the
// stimulus strip.
#pragma once

#include <QString>
#include <span>

namespace gui::ctrls {
class Tcontrols_w;
}

namespace gui::examples_menu {

struct Example {
  const char* title;        // the menu entry
  const char* sessionFile;  // in the examples folder
  const char* description;  // the strip's line
};

// The examples, in the menu's order.
std::span<const Example> examples();

// Adds File → Examples above the menu's Exit.
void addTo(ctrls::Tcontrols_w& window);

// Opens one (as its menu entry does).
void open(ctrls::Tcontrols_w& window, const Example& example);

}  // namespace gui::examples_menu
