// Runs GoogleTest inside a QApplication. The offscreen platform is the
// default, so the tests need no display; QT_QPA_PLATFORM overrides it.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName("gaugelab");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
