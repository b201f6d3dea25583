#include "gui/window_placement.h"

#include <algorithm>

namespace gui::window_placement {

namespace {

// `size` at `left`, `top`, moved back inside `area` where it would leave it
// on the right or at the bottom.
QRect inside(const QRect& area, int left, int top, const QSize& size) {
  const int x = std::max(area.left(), std::min(left, area.left() + area.width() - size.width()));
  const int y = std::max(area.top(), std::min(top, area.top() + area.height() - size.height()));
  return {QPoint(x, y), size};
}

}  // namespace

Places place(const QRect& available, const Sizes& sizes) {
  Places p;
  const QRect& a = available;
  // Top when the whole control window fits below it, as the graph is meant
  // to sit; else at the bottom, below the control window's controls.
  const bool graphOnTop = sizes.graphHeight + sizes.controls.height() <= a.height();
  const int graphTop = graphOnTop ? a.top() : a.top() + a.height() - sizes.graphHeight;
  p.graph = QRect(a.left(), graphTop, a.width(), sizes.graphHeight);
  // Centred on the available area where the graph leaves room for that.
  const int top = graphOnTop ? std::max(graphTop + sizes.graphHeight,
                                        a.top() + (a.height() - sizes.controls.height()) / 2)
                             : a.top();

  // Centred if the widest window that opens at its right still fits there.
  const int besideWidth =
      std::max({sizes.terminal.width(), sizes.plot.width(), sizes.accuracy.width()});
  const int centred = (a.width() - sizes.controls.width()) / 2;
  const int room = a.width() - sizes.controls.width() - besideWidth;
  const int left = a.left() + std::max(0, std::min(centred, room));
  p.controls = QRect(QPoint(left, top), sizes.controls);

  const int beside = p.controls.right() + 1;
  p.terminal = inside(a, beside, top, sizes.terminal);
  // The plots below the terminal where they fit there, else over it: the
  // terminal has no controls.
  const auto belowTerminal = [&](const QSize& size) {
    const int below = p.terminal.bottom() + 1;
    return below + size.height() <= a.top() + a.height() &&
                   (!graphOnTop || below >= p.graph.bottom() + 1) &&
                   (graphOnTop || below + size.height() <= p.graph.top())
               ? below
               : top;
  };
  p.plot = inside(a, beside, belowTerminal(sizes.plot), sizes.plot);
  p.accuracy = inside(a, beside, belowTerminal(sizes.accuracy), sizes.accuracy);
  // The dialogs have controls of their own: at the control window's left if
  // there is room, else beside it, where only windows without controls are;
  // the hardware window below the approximation dialog where it fits.
  const auto dialog = [&](const QSize& size, int at) {
    if (left - size.width() >= a.left()) return QRect(QPoint(left - size.width(), at), size);
    return inside(a, beside, at, size);
  };
  p.approximation = dialog(sizes.approximation, top);
  const int belowDialog = p.approximation.bottom() + 1;
  const bool fitsBelow = belowDialog + sizes.hardware.height() <= a.top() + a.height() &&
                         (graphOnTop || belowDialog + sizes.hardware.height() <= p.graph.top());
  p.hardware = dialog(sizes.hardware, fitsBelow ? belowDialog : top);
  return p;
}

}  // namespace gui::window_placement
