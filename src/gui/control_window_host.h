// The run's view of the desktop: the control window's boxes, the message
// pump, the time graph and the listing, the accuracy tracker behind the
// accuracy window, and the status line that says how a run went.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/accuracy.h"
#include "core/model/run.h"
#include "core/report/report_plot.h"

namespace gui::ctrls {

class Tcontrols_w;

class ControlWindowHost final : public model::run::RunHost {
 public:
  explicit ControlWindowHost(Tcontrols_w& window);

  // The two check boxes read at every sub-sample are followed through their
  // toggled signals rather than asked ten times a simulated second; they can
  // change only while the run pumps messages, and the signal arrives at once.
  void followCheckBoxes();

  std::string text(model::settings::Key key) override;
  bool checked(model::settings::Key key) override;
  bool adcChecked() override { return adc_; }
  bool efficiencyChecked() override { return efficiency_; }
  std::string_view decimalSeparator() override;

  void processMessages() override;
  bool stopWithinStep() override;

  // A Stop pressed while a gauge plugin was waited for, between two of the
  // run's pumps: it takes effect at the next pump, as if pressed there, so
  // that the run's record holds it where a repeat of the run finds it. A
  // run that has ended with no pump after the press drops it.
  void stopAtNextPump() { stopAtNextPump_ = true; }
  void dropStopAtNextPump() { stopAtNextPump_ = false; }

  // At the end of a run: the graph's last points and the last listing.
  void showProgress();

  const model::accuracy::Tracker& tracker() const { return tracker_; }
  // The true cell every second, the current and the temperature of the
  // latest run (or of the one under way), for the pictures; the run fills
  // them through stepObserver(), which it must be given.
  const report::report_plot::RunSeries& runSeries() const { return collector_.series(); }
  model::run::StepObserver* stepObserver() { return &collector_; }

  // Before each run the window starts: whether it got past reading its
  // settings decides what its end says. Nested runs stack.
  void beginRun();
  void endRun();

  void runStarted() override;
  void blockEnded(const model::run::BlockEnd& block) override;
  void runEnded(model::run::RunEnd end, std::string_view message) override;

  // A new session: the last run's figures go.
  void forgetRun() {
    tracker_ = model::accuracy::Tracker{};
    collector_.series().clear();
  }

  void graphInit() override;
  void graphPoint() override;
  void showStatus() override;
  void showMessage(std::string_view text) override;
  void setOfsText(const std::string& text) override;

 private:
  Tcontrols_w& window_;
  bool adc_ = false;
  bool efficiency_ = false;
  QElapsedTimer sinceGraph_;
  QElapsedTimer sinceEvents_;
  QElapsedTimer sinceListing_;
  model::accuracy::Tracker tracker_;
  report::report_plot::RunSeriesCollector collector_;
  std::vector<bool> started_;
  QString learnedNote_;  // what the last learned offset changed
  bool stopAtNextPump_ = false;
};

}  // namespace gui::ctrls
