#include "gui/control_window_host.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>
#include <chrono>
#include <stdexcept>

#include "core/model/model.h"
#include "core/plots/graphplot.h"
#include "gui/accuracy_window.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/graph_window.h"
#include "gui/platform.h"
#include "gui/run_status.h"
#include "gui/term.h"

namespace gui::ctrls {

namespace {

// How often a run shows its progress, at the message pump: the graph's new
// points at most 25 times a second, the listing of the latest block at most
// 5 times (a list box's repaint costs as much as several blocks of the
// simulation, and figures that change faster cannot be read). A run does
// hundreds of blocks a second; repainting for each would cost more than the
// simulation itself, and what the windows show at the end is the same.
constexpr std::chrono::milliseconds kGraphInterval(40);
constexpr std::chrono::milliseconds kListingInterval(200);
// The window's events are dispatched at most this often during a run. A
// block takes some tens of microseconds and dispatching costs a few, whether
// or not anything is waiting; once a millisecond keeps every click far
// inside what a user can notice.
constexpr std::chrono::milliseconds kEventInterval(1);

// Whether `interval` has passed since `timer` was last started; restarts it
// if so. A timer never started has always expired.
bool due(QElapsedTimer& timer, std::chrono::milliseconds interval) {
  if (timer.isValid() && !timer.hasExpired(interval.count())) return false;
  timer.start();
  return true;
}

}  // namespace

ControlWindowHost::ControlWindowHost(Tcontrols_w& window) : window_(window) {}

void ControlWindowHost::followCheckBoxes() {
  adc_ = window_.M_ADC->isChecked();
  efficiency_ = window_.M_Efficiency->isChecked();
  QObject::connect(window_.M_ADC, &QCheckBox::toggled, &window_,
                   [this](bool checked) { adc_ = checked; });
  QObject::connect(window_.M_Efficiency, &QCheckBox::toggled, &window_,
                   [this](bool checked) { efficiency_ = checked; });
}

std::string ControlWindowHost::text(model::settings::Key key) {
  return window_.editText(key);
}

bool ControlWindowHost::checked(model::settings::Key key) {
  const std::string_view name = model::settings::row(key).name;
  const auto* box =
      window_.findChild<QCheckBox*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
  if (!box) throw std::logic_error("no check box " + std::string(name));
  return box->isChecked();
}

std::string_view ControlWindowHost::decimalSeparator() {
  return platform::decimalSeparator();
}

void ControlWindowHost::processMessages() {
  if (stopAtNextPump_) {
    stopAtNextPump_ = false;
    model::run::btnSimStopClick(app::model());
  }
  platform::QImageCanvas& graph = app::Graph->canvas();
  if (!due(sinceEvents_, kEventInterval)) {
    // Nothing is dispatched, so nothing can touch the windows; only a
    // test's hook acts here, and what it does to the graph window is taken
    // up as after a full pump.
    if (platform::pumpHookSet()) {
      graph.release();
      platform::runPumpHook();
      graph.hold();
    }
    return;
  }
  graph.release();
  // One repaint of everything plotted, or listed, since the last one.
  if (due(sinceGraph_, kGraphInterval)) {
    graph.flush();
    window_.statusLine->showMessage(runningText(app::model().state.simTime));
    if (app::GaugeAccuracy->isVisible()) app::GaugeAccuracy->redraw();
  }
  if (due(sinceListing_, kListingInterval)) app::terminal->flushListing();
  platform::pumpMessages();
  // Until the next pump only the run draws on the graph.
  graph.hold();
}

// A single step of a dense log may read millions of rows: the windows
// answer within it as between steps, and a Stop pressed there gives the
// step up.
bool ControlWindowHost::stopWithinStep() {
  processMessages();
  return app::model().stopRequested;
}

void ControlWindowHost::showProgress() {
  app::Graph->canvas().release();
  app::Graph->canvas().flush();
  app::terminal->flushListing();
  if (app::GaugeAccuracy->isVisible()) app::GaugeAccuracy->redraw();
}

void ControlWindowHost::beginRun() {
  started_.push_back(false);
  // A run refused before it starts (a profile that cannot be read) says
  // so elsewhere; the end of an earlier run is no longer the news.
  window_.statusLine->clearMessage();
}

void ControlWindowHost::endRun() {
  if (!started_.empty()) started_.pop_back();
}

void ControlWindowHost::runStarted() {
  tracker_.start();
  collector_.series().runStarted(app::model().state);
  if (!started_.empty()) started_.back() = true;
  window_.statusLine->showMessage(runningText(app::model().state.simTime));
}

void ControlWindowHost::blockEnded(const model::run::BlockEnd& block) {
  tracker_.blockEnded(app::model().state, block);
  collector_.series().addTrueCell(app::model().state);
}

void ControlWindowHost::runEnded(model::run::RunEnd end, std::string_view message) {
  tracker_.finish(app::model().state, end, message);
  const bool started = started_.empty() || started_.back();
  QString text = runEndedText(end, app::model().state.simTime, message, started);
  if (!learnedNote_.isEmpty()) text += QStringLiteral("; ") + learnedNote_;
  learnedNote_.clear();
  window_.statusLine->showMessage(text);
}

void ControlWindowHost::graphInit() {
  platform::QImageCanvas& canvas = app::Graph->canvas();
  // The axes are drawn before a zero divisor can fail; they are shown
  // either way.
  struct FlushOnExit {
    platform::QImageCanvas& canvas;
    ~FlushOnExit() { canvas.flush(); }
  } flushOnExit{canvas};
  plots::graphplot::graphInit(canvas, app::model());
}

void ControlWindowHost::graphPoint() {
  plots::graphplot::graphPoint(app::Graph->canvas(), app::model());
  collector_.series().addGraphPoint(app::model().state);
  // The true cell at every graph point too: a run whose every step is
  // observed adds a second value at the same time, which changes nothing.
  collector_.series().addTrueCell(app::model().state);
}

void ControlWindowHost::showStatus() {
  app::terminal->noteStatus();
}

void ControlWindowHost::showMessage(std::string_view text) {
  // The modal box handles events: the graph window may change meanwhile.
  app::Graph->canvas().release();
  platform::messageBox(text);
}

void ControlWindowHost::setOfsText(const std::string& text) {
  const QString before = window_.inpsOfs->text();
  const QString learned = QString::fromStdString(text);
  platform::setNumberText(window_.inpsOfs, learned);
  // The gauge learns: the next run starts from the learned offset. The
  // status line says so, and Edit offers the value before the run back.
  window_.noteLearnedOfs(before);
  learnedNote_ = QObject::tr("self-discharge ofs is now %1 (was %2): the next run starts from it")
                     .arg(learned, before);
  window_.statusLine->showMessage(learnedNote_);
}

}  // namespace gui::ctrls
