// gaugelab: the desktop program. Takes no command line of its own (Qt's own
// options, such as -platform, still apply).
#include <QApplication>

#include "gui/app.h"

int main(int argc, char* argv[]) {
  // Creating the application sets the C library's locale from the
  // environment; numbers are read and written through numtext with the
  // locale's separator from QLocale, never through the C library.
  QApplication application(argc, argv);
  QApplication::setApplicationName("gaugelab");
  return gui::app::run();
}
