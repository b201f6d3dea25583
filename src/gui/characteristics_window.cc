#include "gui/characteristics_window.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <exception>

#include "core/model/model.h"
#include "core/plots/sdcp.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/platform.h"

namespace gui::characteristics_window {

TplotSeldis::TplotSeldis() : CanvasWindow(platform::buttonFaceColour()) {
  setObjectName("plotSeldis");
  setWindowTitle("self-discharge characteristics");
  setFont(platform::formFont());
  platform::setOuterGeometry(this, platform::scaled(QRect(192, 105, 696, 480)));
}

void TplotSeldis::refresh() {
  paintPending_ = false;
  canvas().erase();
  FormPaint();
  if (isVisible()) repaint();
}

void TplotSeldis::FormPaint() {
  std::exception_ptr error;
  try {
    const plots::sdcp::EditText editText = [](model::settings::Key key) {
      return app::controls_w->editText(key);
    };
    plots::sdcp::formPaint(canvas(), app::model().state, editText, platform::decimalSeparator());
  } catch (...) {
    error = std::current_exception();
  }
  // What was drawn before an error stays on the window, and shows while the
  // message is open.
  canvas().flush();
  // The message box runs its own event loop, in which this window can be
  // resized and so painted again: only the first failure speaks.
  if (!error || showingError_) return;
  showingError_ = true;
  platform::guarded([&error] { std::rethrow_exception(error); });
  showingError_ = false;
}

void TplotSeldis::FormDblClick() {
  FormPaint();
}

void TplotSeldis::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  FormDblClick();
}

void TplotSeldis::resizeEvent(QResizeEvent* event) {
  CanvasWindow::resizeEvent(event);
  schedulePaint();
}

void TplotSeldis::schedulePaint() {
  if (paintPending_ || !isVisible()) return;
  paintPending_ = true;
  QTimer::singleShot(0, this, [this] { paintIfPending(); });
}

void TplotSeldis::paintIfPending() {
  // A hidden window is not painted: a mode-0 paint writes the engine's
  // self-discharge parameters, which must not change behind the user's back,
  // nor while a fit reads them on another thread.
  if (!paintPending_ || !isVisible()) return;
  if (platform::engineBusy()) {
    QPointer<TplotSeldis> self(this);
    platform::whenEngineFree([self] {
      if (self) self->paintIfPending();
    });
    return;
  }
  paintPending_ = false;
  canvas().erase();
  FormPaint();
}

}  // namespace gui::characteristics_window
