#include "gui/fit_progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <future>

#include "gui/app.h"
#include "gui/approxSD.h"
#include "gui/platform.h"

namespace approxSD {

namespace {

// The progress bar's resolution: tenths of a percent of the grid.
constexpr int kProgressSteps = 1000;
// How often the GUI thread looks at the worker while the dialog shows.
constexpr std::chrono::milliseconds kPollInterval(50);

std::chrono::milliseconds& progressDelay() {
  static std::chrono::milliseconds delay(500);
  return delay;
}

bool isReady(const std::future<engine::FitOutcome>& result) {
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The share of the grid searched, from the counters the search keeps.
int progressValue(const engine::FitControl& control) {
  const std::uint64_t done = control.done.load();
  const std::uint64_t total = control.total.load();
  if (done == 0 || total == 0) return 0;
  const long double share = static_cast<long double>(done) / total;
  return static_cast<int>(std::min<long double>(share, 1) * kProgressSteps);
}

// Cancel, Escape and the close box all only ask the search to stop. The
// dialog stays up, and so keeps the other windows blocked, until the worker
// has actually finished: a hidden dialog would let the user start a run on
// an engine that the worker is still reading.
class FitProgressDialog final : public QProgressDialog {
 public:
  FitProgressDialog(engine::FitControl& control, QWidget* parent)
      : QProgressDialog(parent, Qt::Dialog), control_(control) {
    setObjectName("fitProgress");
    setWindowTitle(QCoreApplication::applicationName());
    setLabelText(QCoreApplication::translate("approxSD", "Searching the grid of K, k and ofs ..."));
    setCancelButtonText(QCoreApplication::translate("approxSD", "Cancel"));
    setRange(0, kProgressSteps);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setWindowModality(Qt::ApplicationModal);
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, [this] { requestCancel(); });
  }

  void reject() override { requestCancel(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    requestCancel();
  }

 private:
  void requestCancel() {
    control_.cancel.store(true);
    setLabelText(QCoreApplication::translate("approxSD", "Cancelling ..."));
  }

  engine::FitControl& control_;
};

// Shows the dialog and handles events until the worker has finished.
void waitWithProgress(const std::future<engine::FitOutcome>& result, engine::FitControl& control) {
  FitProgressDialog dialog(control, app::ApproximateSDForm);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(kPollInterval);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (isReady(result)) {
      loop.quit();
    } else {
      dialog.setValue(progressValue(control));
    }
  });
  dialog.show();
  poll.start();
  if (!isReady(result)) loop.exec();
  poll.stop();
  if (!isReady(result)) {
    // The loop was ended from outside (the application is quitting): stop
    // the search and wait for it without handling further events.
    control.cancel.store(true);
    result.wait();
  }
  dialog.hide();
}

}  // namespace

void setProgressDelay(std::chrono::milliseconds delay) {
  progressDelay() = delay;
}

engine::FitOutcome fitWithProgress(double focus, double maxErr, double step) {
  const platform::EngineBusy busy;
  engine::FitControl control;
  // The future's destructor waits for the worker, so however this function
  // is left, no thread outlives it still working on the engine.
  std::future<engine::FitOutcome> result =
      std::async(std::launch::async, [focus, maxErr, step, &control] {
        return engine::fitSearchCounted(focus, maxErr, step, &control);
      });
  // Should anything throw on the way out, the search is stopped rather than
  // waited for to its natural end.
  struct CancelOnExit {
    engine::FitControl& control;
    ~CancelOnExit() { control.cancel.store(true); }
  } cancelOnExit{control};
  if (result.wait_for(progressDelay()) != std::future_status::ready)
    waitWithProgress(result, control);
  return result.get();
}

}  // namespace approxSD
