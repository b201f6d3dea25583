// The status terminal: a small window whose list box shows the fourteen
// lines of the true cell's and the gauge's figures. The listing is rebuilt
// each time the window becomes visible and after every block of a run.
#pragma once

#include <QWidget>

class QListWidget;

namespace term {

class Tterminal final : public QWidget {
 public:
  Tterminal();

  // Replaces the list box's contents with the engine's fourteen lines.
  void showStatus();
  // Show handler: lists the engine's state.
  void FormShow();

  QListWidget* vlist = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace term
