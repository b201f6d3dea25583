// The control window: every parameter of the plots and of the run is typed
// here, and its buttons open the other windows, draw the two characteristic
// plots, open the approximation dialog, start a run and stop it.
//
// The window is also the run's surroundings: it implements the run's host,
// handing it the edit boxes' texts, the check boxes, the message pump and
// the displays.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/settings.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;

namespace model::accuracy {
class Tracker;
}
namespace report::report_plot {
struct RunSeries;
}
namespace model::run {
class StepObserver;
}
namespace replay::run_record {
struct Record;
}

namespace gauges {
struct Waiting;
}
namespace gui::gauges_dialog {
class GaugesDialog;
}
namespace gui::run_gauges {
struct RunGauges;
}

namespace gui::ctrls {

class ControlWindowHost;
class StimulusChoice;

class Tcontrols_w final : public QWidget {
 public:
  Tcontrols_w();
  ~Tcontrols_w() override;

  // Handlers, in the order the window declares them.
  void FormShow();
  void btnShowTerminalClick();
  void btnShowGraphClick();
  void btnPlotSelfDisClick();
  void inpDischTimeChange();
  void btnApproximateClick();
  void btnPlotTReffClick();
  void btnSimulClick();
  void btnSimStopClick();

  // Every edit box and check box of the window and of its gauge-hardware
  // window as the program starts with them, from the settings table;
  // numbers in the locale's form.
  void showDefaults();

  // The text of an edit box.
  std::string editText(model::settings::Key key) const;
  // Whether a run is going (nested runs count once each).
  int runDepth() const { return runDepth_; }
  // The accuracy figures of the latest run (or of the one under way).
  const model::accuracy::Tracker& accuracyTracker() const;
  // What the latest run kept for its pictures (the true cell every second),
  // and the observer a run must be given to keep it.
  const report::report_plot::RunSeries& runSeries() const;
  model::run::StepObserver* stepObserver();
  // What the last run that ended needs to be repeated for its trace; null
  // before the first run has ended.
  const replay::run_record::Record* lastRun() const { return lastRun_.get(); }
  // The gauge plugins that rode that run (none when no plugin did), for
  // its repeat.
  const run_gauges::RunGauges* lastRunGauges() const { return lastRunGauges_.get(); }
  // A new start (New, Open session, an example): the last run's graph,
  // figures, strip line and trace go, and so does the offset to restore.
  void forgetLastRun();
  // A run wrote a learned offset into inpsOfs; `before` was its text.
  void noteLearnedOfs(const QString& before);
  void restoreOfs();

  // The menu bar above the client area: View → "Gauge accuracy" and
  // Settings → "Gauge hardware..." and "Gauges...".
  QMenuBar* menuBar = nullptr;
  // New entries of the File menu go above actionExit (insertAction).
  QMenu* fileMenu = nullptr;
  QAction* actionExit = nullptr;
  QAction* actionGaugeAccuracy = nullptr;
  QAction* actionGaugeHardware = nullptr;
  QAction* actionGauges = nullptr;
  // Edit → "Restore self-discharge ofs": the text inpsOfs had before the
  // last run wrote a learned offset into it.
  QAction* actionRestoreOfs = nullptr;
  // The client area below the menu bar, which holds the window's controls
  // at their design places.
  QWidget* clientArea = nullptr;
  // The small window with the gauge's converter settings.
  QWidget* gaugeHardware = nullptr;
  QLineEdit* adcBits = nullptr;
  QLineEdit* adcOffset = nullptr;
  QLineEdit* adcGainPct = nullptr;
  // The gauge plugins that ride every run beside the built-in gauge.
  gauges_dialog::GaugesDialog* gaugePlugins = nullptr;

  // Each press of the run button during a run starts a run nested inside
  // the running one's message pump, and each level holds a few kilobytes of
  // stack. Presses beyond this depth are ignored (the status line says so),
  // far inside the stack of the GUI thread even under a sanitizer.
  static constexpr int kMaxRunDepth = 64;

  QPushButton* btnShowTerminal = nullptr;
  QPushButton* btnPlotSelfDis = nullptr;
  QPushButton* btnShowGraph = nullptr;
  QPushButton* btnPlotTReff = nullptr;
  QPushButton* btnApproximate = nullptr;
  QPushButton* btnSimStop = nullptr;
  QPushButton* btnSimul = nullptr;

  QLineEdit* inpk = nullptr;
  QLineEdit* inpSelfDischarge = nullptr;
  QLineEdit* inpSelDisSpread = nullptr;
  QLineEdit* inpKb = nullptr;
  QLineEdit* inpDischTime = nullptr;
  QLineEdit* inpTofs = nullptr;
  QLineEdit* inpEDTk = nullptr;
  QLineEdit* inpEDTdc = nullptr;
  QLineEdit* inpDisRateK = nullptr;
  QLineEdit* inpsLoadMag = nullptr;
  QLineEdit* inpsLoadDCbias = nullptr;
  QLineEdit* inpsLoadPeriod = nullptr;
  QLineEdit* inpsSchmittTh = nullptr;
  QLineEdit* inpsTrickleCurr = nullptr;
  QLineEdit* inpsTempDC = nullptr;
  QLineEdit* inpsTempMag = nullptr;
  QLineEdit* inpsTempFreq = nullptr;
  QLineEdit* inpsOfs = nullptr;
  QLineEdit* inpsDisRateK = nullptr;
  QLineEdit* inpsRsense = nullptr;
  QLineEdit* inpsDays = nullptr;

  QCheckBox* inpsSchmitt = nullptr;
  QCheckBox* chkRandomFreq = nullptr;
  QCheckBox* M_Efficiency = nullptr;
  QCheckBox* M_ADC = nullptr;

  // The File menu's load profiles and protocols, and the strip below the
  // client area with the stimulus in use and its settings.
  StimulusChoice* stimulusChoice = nullptr;

  // A line below the controls for what the program has to tell without
  // interrupting: a message that stays until the next one replaces it, or
  // is cleared. Widgets (a progress bar) can be added to it.
  QStatusBar* statusLine = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createMenus();
  void createGaugeHardware();
  void createControls();
  void createStatusLine();
  void setFocusOrder();
  void connectHandlers();
  void plot(int mode, const char* caption);
  void finishPluginGauges(const std::shared_ptr<run_gauges::RunGauges>& plugins);
  // Called while a run waits for a gauge plugin: dispatches the windows'
  // events, with the user's input held off everything but Stop, and gives
  // the wait up once Stop is pressed or the program's close is asked for.
  std::optional<std::string> whileWaitingForPlugin(const gauges::Waiting& waiting);

  std::unique_ptr<ControlWindowHost> host_;
  std::unique_ptr<replay::run_record::Record> lastRun_;
  std::shared_ptr<const run_gauges::RunGauges> lastRunGauges_;
  // Whether the events being dispatched are those of a wait for a plugin,
  // and whether Stop was pressed among them.
  bool waitingForPlugin_ = false;
  bool stopDuringPluginWait_ = false;
  // Ends the program if its close was asked for while a run or a fit was
  // going on, and none is any more.
  void quitIfCloseRequested();
  int runDepth_ = 0;
  bool closeRequested_ = false;
  // Set when a press of the run button beyond kMaxRunDepth was ignored.
  QString ignoredPressNote_;
  std::optional<QString> ofsBeforeRun_;
};

}  // namespace gui::ctrls
