#include "gui/fit_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "gui/app.h"
#include "gui/approxSD.h"
#include "gui/ctrls.h"
#include "gui/platform.h"

namespace gui::approxSD {

namespace {

// The progress bar's resolution: tenths of a percent of the grid.
constexpr int kProgressSteps = 1000;

std::chrono::milliseconds& progressDelay() {
  static std::chrono::milliseconds delay(500);
  return delay;
}

// The share of the grid searched, from the counters the search keeps.
int progressValue(const fit::FitControl& control) {
  const std::uint64_t done = control.done.load();
  const std::uint64_t total = control.total.load();
  if (done == 0 || total == 0) return 0;
  const long double share = static_cast<long double>(done) / total;
  return static_cast<int>(std::min<long double>(share, 1) * kProgressSteps);
}

// Cancel, Escape and the close box all only ask the search to stop. The
// dialog stays up, and so keeps input to the other windows held off, until
// the worker has actually finished.
class FitProgressDialog final : public QProgressDialog {
 public:
  FitProgressDialog(fit::FitControl& control, QWidget* parent)
      : QProgressDialog(parent, Qt::Dialog), control_(control) {
    setObjectName("fitProgress");
    setWindowTitle(QCoreApplication::applicationName());
    setLabelText(QCoreApplication::translate("approxSD", "Searching the grid of K, k and ofs ..."));
    setCancelButtonText(QCoreApplication::translate("approxSD", "Cancel"));
    setRange(0, kProgressSteps);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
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

  fit::FitControl& control_;
};

// Holds off user input to every window but the progress dialog, and every
// close but the control window's (which notes it and ends the program after
// the fit).
class InputHold final : public QObject {
 public:
  explicit InputHold(const QWidget* dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
  ~InputHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (!target->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(target)->window();
    if (window == dialog_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      case QEvent::Close:
        if (target == app::controls_w) return false;
        event->ignore();
        return true;
      default:
        return false;
    }
  }

 private:
  const QWidget* dialog_;
};

}  // namespace

void setProgressDelay(std::chrono::milliseconds delay) {
  progressDelay() = delay;
}

fit::FitOutcome fitWithProgress(const fit::FitInput& input) {
  fit::FitControl control;
  FitSignals notices;
  std::atomic<int> shown{-1};
  control.progressed = [&] {
    // One queued signal per tenth of a percent, not per row of the grid.
    const int value = progressValue(control);
    if (shown.exchange(value) != value) emit notices.progressed(value);
  };
  // The outcome is set before the worker signals its end, so a result that
  // is not ready yet will still be announced to a loop connected now.
  std::promise<fit::FitOutcome> promise;
  std::future<fit::FitOutcome> result = promise.get_future();
  // Joined however this function is left, after the cancel below: no
  // thread outlives it.
  const std::jthread worker([&] {
    try {
      promise.set_value(fit::searchFit(input, &control));
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
    emit notices.finished();
  });
  // Should anything throw on the way out, the search is stopped rather than
  // waited for to its natural end.
  struct CancelOnExit {
    fit::FitControl& control;
    ~CancelOnExit() { control.cancel.store(true); }
  } cancelOnExit{control};

  if (result.wait_for(progressDelay()) != std::future_status::ready) {
    FitProgressDialog dialog(control, app::ApproximateSDForm);
    const InputHold hold(&dialog);
    QEventLoop loop;
    QObject::connect(&notices, &FitSignals::progressed, &dialog, &QProgressDialog::setValue,
                     Qt::QueuedConnection);
    QObject::connect(&notices, &FitSignals::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    dialog.setValue(progressValue(control));
    dialog.show();
    // A worker that finished before the connection was made is not waited for.
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) loop.exec();
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      // The loop was ended from outside (the application is quitting): stop
      // the search and wait for it without handling further events.
      control.cancel.store(true);
      result.wait();
    }
    dialog.hide();
  }
  return result.get();
}

}  // namespace gui::approxSD
