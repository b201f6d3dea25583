// Runs GoogleTest inside a QApplication. The offscreen platform is the
// default, so the tests need no display; QT_QPA_PLATFORM overrides it.
//
// The tests type and compare number texts with a point, so each program
// runs under a locale fixed at build time, whatever the caller's: a point
// locale, or (for the suite that types comma texts) a German one. It is set
// before the QApplication exists, which takes the C library's locale from
// the environment, and before anything asks Qt for the system locale,
// which the program reads once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#ifndef GUI_TEST_LOCALE
#define GUI_TEST_LOCALE "C.UTF-8"
#endif

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QByteArray locale(GUI_TEST_LOCALE);
  qputenv("LC_ALL", locale);
  qputenv("LANG", locale);
  QApplication application(argc, argv);
  QApplication::setApplicationName("gaugelab");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
