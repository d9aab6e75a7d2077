#include "adapters/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <thread>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/local_server.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/toolkit_settings.h"

namespace kvx::qt {

int QtEventLoop::run(std::function<void()> startHook) {
  LocalServer server;
  if (!server.listen(kLocalServerPort))
    log_.line("Local server not started on port " + std::to_string(kLocalServerPort) + ": " +
              fromQ(server.errorString()));

  QTimer::singleShot(0, [this, hook = std::move(startHook)]() mutable {
    windows_.showPending();
    runAfterFirstLoad();
    // The hook waits for the page to load, so it never runs on the UI thread.
    std::thread(std::move(hook)).detach();
  });
  const int status = QCoreApplication::exec();
  // Windows still open (the loop was quit by a signal) go now, while this is still the UI
  // thread: whatever waits on one of them gets its error instead of waiting on.
  windows_.closeAll();
  shutdownDispatcher();
  return status;
}

void QtEventLoop::runAfterFirstLoad() {
  auto work = std::move(afterFirstLoad_);
  afterFirstLoad_.clear();
  windows_.whenFirstPageLoaded([work] {
    for (const auto& item : work) item();
  });
}

void QtEventLoop::setSecondLaunchHandler(std::function<void(const std::string& link)> handler) {
  secondLaunch_ = std::move(handler);
}

void QtEventLoop::secondLaunch(const std::string& link) {
  // The handler works through window operations, which wait on this thread.
  if (secondLaunch_) std::thread(secondLaunch_, link).detach();
}

}  // namespace kvx::qt
