// Start-up and the five windows. The windows are created once, hidden, in
// the order controls_w, terminal, Graph, plotSeldis, ApproximateSDForm, and
// live until the program ends; every module reaches them through these
// references, named like the forms.
#pragma once

namespace gui::ctrls {
class Tcontrols_w;
}
namespace gui::term {
class Tterminal;
}
namespace gui::graph_window {
class TGraph;
}
namespace gui::characteristics_window {
class TplotSeldis;
}
namespace gui::approxSD {
class TApproximateSDForm;
}
namespace gui::accuracy_window {
class AccuracyWindow;
}
namespace model::engine {
struct Model;
}

namespace gui::window_placement {
struct Sizes;
}

namespace gui::app {

inline ctrls::Tcontrols_w* controls_w = nullptr;
inline term::Tterminal* terminal = nullptr;
inline gui::graph_window::TGraph* Graph = nullptr;
inline gui::characteristics_window::TplotSeldis* plotSeldis = nullptr;
inline approxSD::TApproximateSDForm* ApproximateSDForm = nullptr;
// Beside the five: the gauge-accuracy window, opened from the View menu.
inline gui::accuracy_window::AccuracyWindow* GaugeAccuracy = nullptr;

// The desktop's one simulation: created with the windows, at the program's
// start state, and kept until they are destroyed, so that every run, plot
// and fit continues from what the last one left.
model::engine::Model& model();

// Creates the model, the five windows, then the accuracy window, hidden.
// Needs a QApplication.
void createWindows();
// Shows the control window at its place on the desktop (see
// window_placement.h); its show handler shows the terminal.
void showMainWindow();
// Places every window from the primary screen's available area and the
// windows' outer sizes: again once the window manager has framed the
// control window, when the frames' sizes are known.
void placeWindows();
// Places the gauge-hardware window as placeWindows() does, by the size it
// has once shown (its layout settles only then).
void placeGaugeHardware();
// Destroys the windows, last created first, then the model; before the
// QApplication goes.
void destroyWindows();
// The windows' outer sizes as placeWindows() takes them.
window_placement::Sizes windowSizes();

// The whole program after the QApplication exists: create, show, run the
// message loop until the control window is closed. Returns the exit code.
int run();

}  // namespace gui::app
