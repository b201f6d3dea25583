#include "gui/app.h"

#include <QApplication>
#include <memory>

#include "core/model.h"
#include "gui/accuracy.h"
#include "gui/approxSD.h"
#include "gui/ctrls.h"
#include "gui/graphplot.h"
#include "gui/platform.h"
#include "gui/sdcp.h"
#include "gui/term.h"

namespace app {

namespace {

struct Windows {
  std::unique_ptr<engine::Model> model;
  std::unique_ptr<ctrls::Tcontrols_w> controls_w;
  std::unique_ptr<term::Tterminal> terminal;
  std::unique_ptr<graphplot::TGraph> Graph;
  std::unique_ptr<sdcp::TplotSeldis> plotSeldis;
  std::unique_ptr<approxSD::TApproximateSDForm> ApproximateSDForm;
  std::unique_ptr<accuracy::AccuracyWindow> GaugeAccuracy;
};

Windows& windows() {
  static Windows owned;
  return owned;
}

}  // namespace

engine::Model& model() {
  return *windows().model;
}

void createWindows() {
  Windows& w = windows();
  w.model = std::make_unique<engine::Model>();
  // Windows hide when closed; only closing the control window ends the
  // program, and it says so itself.
  QApplication::setQuitOnLastWindowClosed(false);
  w.controls_w = std::make_unique<ctrls::Tcontrols_w>();
  controls_w = w.controls_w.get();
  w.terminal = std::make_unique<term::Tterminal>();
  terminal = w.terminal.get();
  w.Graph = std::make_unique<graphplot::TGraph>();
  Graph = w.Graph.get();
  w.plotSeldis = std::make_unique<sdcp::TplotSeldis>();
  plotSeldis = w.plotSeldis.get();
  w.ApproximateSDForm = std::make_unique<approxSD::TApproximateSDForm>();
  ApproximateSDForm = w.ApproximateSDForm.get();
  w.GaugeAccuracy = std::make_unique<accuracy::AccuracyWindow>();
  GaugeAccuracy = w.GaugeAccuracy.get();
  GaugeAccuracy->setTracker(&controls_w->accuracyTracker());
}

void showMainWindow() {
  platform::centreOnDesktop(controls_w);
  controls_w->show();
  // Centred once more once the window manager has framed the window.
  platform::whenFramed(controls_w, [] { platform::centreOnDesktop(controls_w); });
}

void destroyWindows() {
  Windows& w = windows();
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

}  // namespace app
