/*
 * Runs QtTrayIcon across two threads: the test's own thread serves Qt events as the UI thread,
 * while a loop thread blocks in run(), where setup and menu actions execute. The tests find the
 * live icon through its menu among the top-level widgets, trigger entries, and pump events until
 * the effect shows. Each test must bring its loop to an end, because the fixture then joins that
 * thread and waits for the menu to disappear before the next test starts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <chrono>
#include <thread>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/qt_image.h"
#include "adapters/qt/qt_tray.h"

using namespace kvx;
using namespace kvx::qt;

namespace {

constexpr auto kHangGuard = std::chrono::seconds(10);

// The condition is tested before the deadline, so one that already holds succeeds without serving
// any event. Call it on the UI thread.
template <typename Pred>
bool pumpUntil(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

QImage solid(QRgb colour) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// Recognises the menu by the tray icon among its children; null therefore means that no icon is
// left in Qt.
QMenu* trayMenu() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->findChild<QSystemTrayIcon*>())
      return menu;
  return nullptr;
}

QAction* entry(QMenu* menu, const QString& label) {
  for (QAction* action : menu->actions())
    if (action->text() == label) return action;
  return nullptr;
}

struct TrayIconTest : ::testing::Test {
  std::atomic<bool> returned{false};
  std::thread loop;

  void TearDown() override {
    // Joining serves no Qt events, so a loop that still needed the UI thread would hang here.
    if (loop.joinable()) loop.join();
    pumpUntil([] { return trayMenu() == nullptr; });
  }
  // The icon is captured by reference and must outlive run(); setup is moved into the thread
  // because this method returns at once.
  void runLoop(QtTrayIcon& icon, std::function<void(TrayIcon&)> setup) {
    loop = std::thread([this, &icon, setup = std::move(setup)] {
      icon.run(setup);
      returned = true;
    });
  }
};

TEST_F(TrayIconTest, MenuActionsRunOnTheLoopThreadUntilOneStopsTheIcon) {
  std::atomic<int> quitRuns{0};
  std::thread::id setupThread, restoreThread;
  // Declared before the entries so that their actions can capture it, although it is only filled
  // afterwards.
  std::unique_ptr<QtTrayIcon> icon;
  std::vector<TrayMenuEntry> entries{
      {"Restore",
       [&] {
         restoreThread = std::this_thread::get_id();
         icon->stop();
         icon->setVisible(true);  // after stop: no effect
       }},
      {"Quit",
       [&] {
         ++quitRuns;
         throw PlatformError("no window");
       }},
  };
  icon = std::make_unique<QtTrayIcon>("my_app_icon", solid(qRgb(0, 0, 255)), "KVX", entries);
  runLoop(*icon, [&](TrayIcon& running) {
    setupThread = std::this_thread::get_id();
    running.setVisible(true);
  });

  QSystemTrayIcon* tray = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    QMenu* menu = trayMenu();
    tray = menu ? menu->findChild<QSystemTrayIcon*>() : nullptr;
    return tray && tray->isVisible();
  }));
  EXPECT_EQ(tray->objectName(), "my_app_icon");
  EXPECT_EQ(tray->toolTip(), "KVX");
  EXPECT_EQ(setupThread, loop.get_id());
  QMenu* menu = trayMenu();
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Restore");
  EXPECT_EQ(menu->actions()[1]->text(), "Quit");

  QtImage red(solid(qRgb(255, 0, 0)));
  icon->setImage(red);
  EXPECT_TRUE(pumpUntil(
      [&] { return tray->icon().pixmap(32, 32).toImage().pixel(16, 16) == qRgb(255, 0, 0); }));

  entry(menu, "Quit")->trigger();  // its error ends only that action
  ASSERT_TRUE(pumpUntil([&] { return quitRuns == 1; }));
  EXPECT_FALSE(returned);

  // The QPointer turns null when the menu is deleted, so the wait below never touches a dangling
  // pointer.
  QPointer<QMenu> watched(menu);
  entry(menu, "Restore")->trigger();
  ASSERT_TRUE(pumpUntil([&] { return returned && watched.isNull(); }));
  EXPECT_EQ(restoreThread, loop.get_id());
  EXPECT_NE(restoreThread, std::this_thread::get_id());
  icon->setImage(red);  // after stop: nothing comes back
  QCoreApplication::processEvents();
  EXPECT_EQ(trayMenu(), nullptr);
}

TEST_F(TrayIconTest, StopFromAnotherThreadEndsTheLoopAndBeforeRunMakesNoIcon) {
  QtTrayIcon early("early", solid(qRgb(0, 0, 255)), "KVX", {});
  std::thread([&] { early.stop(); }).join();
  bool setupRan = false;
  early.run([&](TrayIcon&) { setupRan = true; });  // returns at once: nothing to wait for
  EXPECT_FALSE(setupRan);
  QCoreApplication::processEvents();
  EXPECT_EQ(trayMenu(), nullptr);

  QtTrayIcon icon("late", solid(qRgb(0, 0, 255)), "KVX", {{"Restore", [] {}}});
  runLoop(icon, [](TrayIcon& running) { running.setVisible(true); });
  ASSERT_TRUE(pumpUntil([] { return trayMenu() != nullptr; }));
  std::thread([&] { icon.stop(); }).join();
  EXPECT_TRUE(pumpUntil([&] { return returned && trayMenu() == nullptr; }));
}

TEST_F(TrayIconTest, LoopEndsOnceTheUiThreadServesNoMore) {
  QtTrayIcon icon("orphan", solid(qRgb(0, 0, 255)), "KVX", {{"Restore", [] {}}});
  // Setup shows nothing here, yet the menu is found: it exists before the icon is made visible.
  runLoop(icon, [](TrayIcon&) {});
  ASSERT_TRUE(pumpUntil([] { return trayMenu() != nullptr; }));
  shutdownDispatcher();
  // Sleeps instead of pumping, so that the loop has to end without any help from the UI thread.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!returned && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Put back before the checks, as stop() below and the tests that follow need a dispatcher again.
  installDispatcher();
  EXPECT_TRUE(returned);
  icon.stop();  // the Qt icon outlived the loop; now it can go
}

}  // namespace
