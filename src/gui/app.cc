/*
 * Owns the simulation model and the windows while the program runs and decides where they stand on
 * the desktop. One holder keeps the owning pointers, while the global pointers declared in app.h
 * lead to the same objects. run() sets the order: create, show, message loop, destroy. Placement
 * measures the windows' outer sizes, has window_placement::place() work out positions from them
 * and the primary screen's available area, then applies the result.
 */
#include "gui/app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <memory>

#include "core/model/model.h"
#include "gui/accuracy_window.h"
#include "gui/approxSD.h"
#include "gui/characteristics_window.h"
#include "gui/ctrls.h"
#include "gui/graph_window.h"
#include "gui/platform.h"
#include "gui/session_menu.h"
#include "gui/stimulus_choice.h"
#include "gui/term.h"
#include "gui/window_placement.h"

namespace gui::app {

namespace {

struct Windows {
  std::unique_ptr<model::engine::Model> model;
  std::unique_ptr<ctrls::Tcontrols_w> controls_w;
  std::unique_ptr<term::Tterminal> terminal;
  std::unique_ptr<gui::graph_window::TGraph> Graph;
  std::unique_ptr<gui::characteristics_window::TplotSeldis> plotSeldis;
  std::unique_ptr<approxSD::TApproximateSDForm> ApproximateSDForm;
  std::unique_ptr<gui::accuracy_window::AccuracyWindow> GaugeAccuracy;
};

// The holder is built on the first call. destroyWindows() empties it while the QApplication still
// exists, so static destruction finds only null pointers.
Windows& windows() {
  static Windows owned;
  return owned;
}

}  // namespace

// Dereferenced unchecked: valid only between createWindows() and destroyWindows().
model::engine::Model& model() {
  return *windows().model;
}

void createWindows() {
  Windows& w = windows();
  // Made before the windows, so that model() already works if a window's constructor asks for it.
  w.model = std::make_unique<model::engine::Model>();
  // Windows hide when closed; only closing the control window ends the
  // program, and it says so itself.
  QApplication::setQuitOnLastWindowClosed(false);
  w.controls_w = std::make_unique<ctrls::Tcontrols_w>();
  controls_w = w.controls_w.get();
  w.terminal = std::make_unique<term::Tterminal>();
  terminal = w.terminal.get();
  w.Graph = std::make_unique<gui::graph_window::TGraph>();
  Graph = w.Graph.get();
  w.plotSeldis = std::make_unique<gui::characteristics_window::TplotSeldis>();
  plotSeldis = w.plotSeldis.get();
  w.ApproximateSDForm = std::make_unique<approxSD::TApproximateSDForm>();
  ApproximateSDForm = w.ApproximateSDForm.get();
  w.GaugeAccuracy = std::make_unique<gui::accuracy_window::AccuracyWindow>();
  GaugeAccuracy = w.GaugeAccuracy.get();
  // Both addresses are obtained through the control window, which therefore has to exist by now;
  // destroyWindows() deletes the accuracy window before it.
  GaugeAccuracy->setTracker(&controls_w->accuracyTracker());
  GaugeAccuracy->setTrueCell(&controls_w->runSeries().trueSocPct);
  // The texts the program starts with are no change to ask about.
  session_menu::takeAsSaved();
}

window_placement::Sizes windowSizes() {
  window_placement::Sizes sizes;
  sizes.controls = platform::outerSize(controls_w);
  // Down to the strip's last row of boxes: below it only the line of how
  // the last run ended and the status line, which hold no controls.
  const QWidget* lastBox = controls_w->stimulusChoice->chargeEfficiencyPct;
  // The frame's height above the client area plus the lower edge of the last box within it: a 30
  // pixel title bar and a box ending at 500 give 530.
  sizes.controlsTop = (controls_w->geometry().top() - controls_w->frameGeometry().top()) +
                      lastBox->mapTo(controls_w, QPoint(0, lastBox->height())).y();
  sizes.terminal = platform::outerSize(terminal);
  sizes.graphHeight = platform::outerSize(Graph).height();
  sizes.plot = platform::outerSize(plotSeldis);
  sizes.approximation = platform::outerSize(ApproximateSDForm);
  sizes.accuracy = platform::outerSize(GaugeAccuracy);
  sizes.hardware = platform::outerSize(controls_w->gaugeHardware);
  return sizes;
}

void placeWindows() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const window_placement::Places places =
      window_placement::place(screen->availableGeometry(), windowSizes());
  // The first three windows are only moved and keep their size; the four after them take their
  // size from the placement too.
  controls_w->move(places.controls.topLeft());
  ApproximateSDForm->move(places.approximation.topLeft());
  controls_w->gaugeHardware->move(places.hardware.topLeft());
  platform::setOuterGeometry(terminal, places.terminal);
  platform::setOuterGeometry(Graph, places.graph);
  platform::setOuterGeometry(plotSeldis, places.plot);
  platform::setOuterGeometry(GaugeAccuracy, places.accuracy);
}

void placeGaugeHardware() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  controls_w->gaugeHardware->move(
      window_placement::place(screen->availableGeometry(), windowSizes()).hardware.topLeft());
}

void showMainWindow() {
  placeWindows();
  controls_w->show();
  // Placed once more once the window manager has framed the window.
  platform::whenFramed(controls_w, [] { placeWindows(); });
}

void destroyWindows() {
  Windows& w = windows();
  // Each global pointer is cleared before its window is deleted, so code that runs during the
  // deletion finds null and not a dying window.
  GaugeAccuracy = nullptr;
  w.GaugeAccuracy.reset();
  ApproximateSDForm = nullptr;
  w.ApproximateSDForm.reset();
  plotSeldis = nullptr;
  w.plotSeldis.reset();
  Graph = nullptr;
  w.Graph.reset();
  terminal = nullptr;
  w.terminal.reset();
  controls_w = nullptr;
  w.controls_w.reset();
  w.model.reset();
}

int run() {
  createWindows();
  showMainWindow();
  const int code = QApplication::exec();
  destroyWindows();
  return code;
}

}  // namespace gui::app
