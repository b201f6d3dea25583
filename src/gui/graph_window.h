// The time graph's window: black, docked to the top of the screen across its
// width. It has no controls and no handlers of its own; a run draws on its
// canvas through graphInit and graphPoint.
#pragma once

#include "gui/canvas_window.h"

namespace gui::graph_window {

class TGraph final : public platform::CanvasWindow {
 public:
  TGraph();
};

}  // namespace gui::graph_window
