// The status terminal: a small window whose list box shows the fourteen
// lines of the true cell's and the gauge's figures. The listing is rebuilt
// each time the window becomes visible and after every block of a run.
//
// A run rewrites the listing after every block, some ten thousand times a
// run and far more often than anyone can read it, so a run only notes the
// state of each block (noteStatus) and the listing is written from the last
// note when the run's message pump next shows it (flushListing). What the
// window ends up showing is exactly what writing every block would show.
#pragma once

#include <QWidget>

#include "core/engine.h"

class QListWidget;

namespace term {

class Tterminal final : public QWidget {
 public:
  Tterminal();

  // Replaces the list box's contents with the engine's fourteen lines.
  void showStatus();
  // Show handler: lists the engine's state.
  void FormShow();

  // The run's showStatus: keeps the engine's state as it is now, for the
  // next flushListing.
  void noteStatus();
  // Writes the listing of the last noted state, if not written yet.
  void flushListing();

  QListWidget* vlist = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void writeListing(const engine::State& shown);

  engine::State noted_;
  bool notePending_ = false;
};

}  // namespace term
