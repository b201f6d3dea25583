/*
 * Fills the Help menu with two actions, one opening the guide window and one showing a text about
 * the program. The guide window is built at its first opening and reused after that, while the
 * about text is put together anew at each call. Files are found from the executable's folder, so
 * the working directory does not matter.
 */
#include "gui/help_menu.h"

#include <png.h>
#include <zlib.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>

#include "gui/ctrls.h"
#include "gui/platform.h"

#ifndef GAUGELAB_VERSION
// A value given by the build must be a string literal as well, since aboutText joins it to the
// literals beside it.
#define GAUGELAB_VERSION "unknown"
#endif
#ifndef GAUGELAB_BUILD
#define GAUGELAB_BUILD "unknown"
#endif

namespace gui::help_menu {

namespace {

// The guide lives as long as the control window, which owns it.
QPointer<QTextBrowser>& guide() {
  // The pointer turns null by itself when the window is deleted, so the guide would then be built
  // again.
  static QPointer<QTextBrowser> window;
  return window;
}

void showGuide(ctrls::Tcontrols_w& owner) {
  const QString path = dataFolder() + QStringLiteral("/guide/README.md");
  // Checked at every opening, even when the window already exists.
  if (!QFileInfo::exists(path))
    throw std::runtime_error("The user guide is not where the program expects it: " +
                             path.toStdString());
  if (!guide()) {
    auto* window = new QTextBrowser(&owner);
    // Makes the child a window of its own instead of a pane inside its owner.
    window->setWindowFlag(Qt::Window);
    window->setObjectName("userGuide");
    window->setWindowTitle(QStringLiteral("gaugelab user guide"));
    // Links lead within the guide; nothing is fetched from the network.
    window->setOpenExternalLinks(false);
    window->setOpenLinks(true);
    window->resize(platform::scaled(QSize(760, 640)));
    window->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    guide() = window;
  }
  platform::showWindow(guide());
}

}  // namespace

QString dataFolder() {
  // An executable in /opt/demo/bin gives /opt/demo/share/gaugelab once the ".." is resolved.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/gaugelab"));
}

QTextBrowser* guideWindow() {
  return guide();
}

std::string aboutText() {
  std::string text = "gaugelab " GAUGELAB_VERSION "\n";
  text += "Build: " GAUGELAB_BUILD "\n";
  text +=
      "Simulates a rechargeable cell beside a charge-counting gas gauge and judges how well "
      "the gauge tracks the cell.\n\nLibraries:\n";
  // Qt and zlib report the version loaded at run time; the libpng and nlohmann-json versions come
  // from the headers used in the build.
  text += std::string("Qt ") + qVersion() + " (GNU LGPL 3)\n";
  text += std::string("libpng ") + PNG_LIBPNG_VER_STRING + " (libpng licence)\n";
  text += std::string("zlib ") + zlibVersion() + " (zlib licence)\n";
  text += "nlohmann-json " + std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
          std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
          std::to_string(NLOHMANN_JSON_VERSION_PATCH) + " (MIT licence)\n";
  text += "NLopt (GNU LGPL 2.1 or later; parts under the MIT licence)\n";
  text +=
      "The C++ standard library of the compiler (its own licence, with the runtime "
      "exception)";
  return text;
}

void addTo(ctrls::Tcontrols_w& window) {
  QMenu* help = window.menuBar->addMenu(QStringLiteral("&Help"));
  help->setObjectName("helpMenu");
  QAction* guideAction = help->addAction(QStringLiteral("User guide"));
  guideAction->setObjectName("actionUserGuide");
  QAction* about = help->addAction(QStringLiteral("About gaugelab"));
  about->setObjectName("actionAbout");
  // The window is also the context object, so the connection ends with it and the captured
  // reference is not used afterwards.
  QObject::connect(guideAction, &QAction::triggered, &window,
                   [&window] { platform::guarded([&window] { showGuide(window); }); });
  QObject::connect(about, &QAction::triggered, &window,
                   [] { platform::guarded([] { platform::messageBox(aboutText()); }); });
}

}  // namespace gui::help_menu
