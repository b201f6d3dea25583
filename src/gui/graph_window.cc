/*
 * Sets up the black graph window and places it across the top of the primary screen's available
 * area.
 */
#include "gui/graph_window.h"

#include <QGuiApplication>
#include <QScreen>

#include "gui/platform.h"

namespace gui::graph_window {

TGraph::TGraph() : CanvasWindow(raster::canvas::kBlack) {
  setObjectName("Graph");
  setWindowTitle("Graph");
  setFont(platform::formFont());
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no screen to ask, a fixed area takes its place.
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  platform::setOuterGeometry(this,
                             QRect(work.left(), work.top(), work.width(), platform::scaled(222)));
}

}  // namespace gui::graph_window
