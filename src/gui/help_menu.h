// The control window's Help menu: "User guide", the guide shipped with the
// program (its README and pictures, read from disk, no network), and
// "About gaugelab": the version, the build, and the libraries the program
// uses with their licences.
#pragma once

#include <QString>
#include <string>

class QTextBrowser;

namespace gui::ctrls {
class Tcontrols_w;
}

namespace gui::help_menu {

// Adds the menu at the right of the window's menu bar.
void addTo(ctrls::Tcontrols_w& window);

// The folder of what ships beside the program: the guide and the examples
// (share/gaugelab beside the executable's bin folder).
QString dataFolder();
// The text "About gaugelab" shows.
std::string aboutText();
// The guide's window, created at its first use; null before.
QTextBrowser* guideWindow();

}  // namespace gui::help_menu
