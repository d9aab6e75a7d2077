// The Qt tests need a QApplication (the tray menu is a widget) and the dispatcher; the
// test thread is the UI thread, and tests that wait on workers pump its events.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "adapters/qt/dispatcher.h"
#include "adapters/qtwebengine/webengine_environment.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kvx::qt::prepareWebEngine();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  kvx::qt::installDispatcher();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  kvx::qt::shutdownDispatcher();
  return status;
}
