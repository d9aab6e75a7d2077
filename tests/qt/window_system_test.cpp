// The Qt window system with real web views (offscreen): scripts wait for the page, and a
// window that goes away fails its waiters instead of leaving them hanging.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "adapters/qt/dispatcher.h"
#include "adapters/qtwebengine/qt_window_system.h"

namespace {

using namespace std::chrono_literals;
using kvx::PlatformError;

constexpr const char* kPage = "data:text/html,<html><head></head><body>page</body></html>";

// Pumps the UI thread's events until `done` or the time runs out.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

struct WindowSystemTest : ::testing::Test {
  QWebEngineProfile* profile = new QWebEngineProfile;  // off the record
  std::unique_ptr<kvx::qt::QtWindowSystem> windows;

  void SetUp() override {
    windows = std::make_unique<kvx::qt::QtWindowSystem>(profile, kPage);
    windows->showPending();
  }
  void TearDown() override {
    windows->closeAll();
    pumpUntil([] { return false; }, 200ms);  // let deleteLater run before the profile goes
    windows.reset();
    delete profile;
  }
  kvx::WindowOptions options(const std::string& url) {
    kvx::WindowOptions o;
    o.title = "KVX";
    o.url = url;
    o.width = 400;
    o.height = 300;
    o.background = "#232328";
    return o;
  }
  // Runs fn on a worker while the UI thread keeps serving.
  template <typename F>
  auto onWorker(F fn) {
    auto result = std::async(std::launch::async, fn);
    EXPECT_TRUE(pumpUntil([&] { return result.wait_for(0s) == std::future_status::ready; }));
    return result.get();
  }
};

TEST_F(WindowSystemTest, ScriptGivenBeforeTheLoadRunsInTheLoadedPage) {
  onWorker([&] {
    auto window = windows->createWindow(options(kPage));
    window->evaluate("document.body.setAttribute('data-state', document.readyState);");
    return 0;
  });
  auto* page = [&] {
    return onWorker([&] {
      return kvx::qt::runOnUi([&] {
        auto handle = std::dynamic_pointer_cast<kvx::qt::QtWindowHandle>(windows->currentWindow());
        return handle->widget()->page();
      });
    });
  }();
  QVariant state;
  bool answered = false;
  page->runJavaScript("document.body.getAttribute('data-state')", [&](const QVariant& v) {
    state = v;
    answered = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_EQ(state.toString(), "complete");
}

TEST_F(WindowSystemTest, DestroyFailsQueuedScriptsAndEveryLaterOperation) {
  QTcpServer silent;  // accepts and never answers: the page never finishes loading
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/";
  auto window = onWorker([&] { return windows->createWindow(options(url)); });

  std::atomic<bool> failed{false};
  std::thread waiter([&] {
    try {
      window->evaluate("1");
    } catch (const PlatformError&) {
      failed = true;
    }
  });
  pumpUntil([] { return false; }, 300ms);
  EXPECT_FALSE(failed);
  onWorker([&] {
    window->destroy();
    return 0;
  });
  EXPECT_TRUE(pumpUntil([&] { return failed.load(); }));
  waiter.join();

  onWorker([&] {
    EXPECT_THROW(window->evaluate("1"), PlatformError);
    EXPECT_THROW(window->width(), PlatformError);
    EXPECT_THROW(window->destroy(), PlatformError);
    EXPECT_THROW(windows->currentWindow(), PlatformError);
    return 0;
  });
}

}  // namespace
