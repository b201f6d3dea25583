// Where the windows open on a screen: a pure function of the screen's
// available area (without task bars) and the windows' outer sizes, so that
// on screens from 1366×768 up no window covers another's controls when it
// opens. The sizes are the windows' own; only the places are chosen here.
//
// The graph spans the available width at the top when the control window
// fits below it, otherwise at the bottom, where it can only reach the
// control window's last lines, which hold no controls. The control window
// is centred where the graph and the windows that open at its right
// (terminal, plots, accuracy) leave room for that, else moved up and to
// the left; the plots open below the terminal where they fit, else over
// it; the approximation dialog opens at its left when there is room,
// otherwise beside it; the gauge-hardware window opens the same way, below
// the dialog where that leaves room.
#pragma once

#include <QRect>
#include <QSize>

namespace gui::window_placement {

struct Sizes {
  QSize controls;       // the control window, outer
  int controlsTop = 0;  // height from its outer top that holds its controls
  QSize terminal;
  int graphHeight = 0;  // the graph spans the available width
  QSize plot;
  QSize approximation;
  QSize accuracy;
  QSize hardware;  // Settings → Gauge hardware
};

struct Places {
  QRect controls;
  QRect terminal;
  QRect graph;
  QRect plot;
  QRect approximation;
  QRect accuracy;
  QRect hardware;
};

Places place(const QRect& available, const Sizes& sizes);

}  // namespace gui::window_placement
