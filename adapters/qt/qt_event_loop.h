#pragma once
#include <functional>
#include <vector>

#include "platform/event_loop.h"
#include "platform/platform.h"

namespace kvx::qt {

// What the loop needs of the program's windows; the web engine's window system gives it.
class LoopWindows {
 public:
  virtual ~LoopWindows() = default;
  // Shows the windows made before the loop started. UI thread.
  virtual void showPending() = 0;
  // Disposes every window that is still open (at the end of the program). UI thread.
  virtual void closeAll() = 0;
  // Runs `work` on the UI thread once the first window's page has loaded (or failed to);
  // at once when there is no such page. UI thread.
  virtual void whenFirstPageLoaded(std::function<void()> work) = 0;
};

// The Qt event loop. Also runs the local HTTP server on 127.0.0.1 that offers no content.
class QtEventLoop : public EventLoop {
 public:
  QtEventLoop(LoopWindows& windows, Log& log) : windows_(windows), log_(log) {}
  int run(std::function<void()> startHook) override;
  void setSecondLaunchHandler(std::function<void(const std::string& link)> handler) override;

  // A further launch handed over to this run, with its kvx: link (empty when none). UI
  // thread.
  void secondLaunch(const std::string& link);

  // Work that the first page does not need: run on the UI thread once the first window's
  // page has loaded (or failed to), so that it never delays the page. Before run().
  void afterFirstLoad(std::function<void()> work) { afterFirstLoad_.push_back(std::move(work)); }

 private:
  void runAfterFirstLoad();

  LoopWindows& windows_;
  Log& log_;
  std::function<void(const std::string& link)> secondLaunch_;
  std::vector<std::function<void()>> afterFirstLoad_;
};

}  // namespace kvx::qt
