// The characteristic-plot window. Its paint handler draws the self-discharge
// or the discharge-efficiency characteristics, as the engine's plotMode says,
// onto the window's backing image; a double-click draws again on top of what
// is there.
#pragma once

#include "gui/canvas_window.h"

namespace gui::characteristics_window {

class TplotSeldis final : public platform::CanvasWindow {
 public:
  TplotSeldis();

  // Erases the window to its colour and paints it at once.
  void refresh();
  // Paint handler: the whole picture of the current plotMode.
  void FormPaint();
  // Double-click handler: paints again without erasing.
  void FormDblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A resize or the first show asks for a fresh picture; it is drawn once
  // the events that caused it have been handled.
  void schedulePaint();
  void paintIfPending();
  bool paintPending_ = false;
  // While the message of a failed paint is open, paints (a resize of the
  // window, a double-click) draw what they can and show nothing more: one
  // failure, one message.
  bool showingError_ = false;
};

}  // namespace gui::characteristics_window
