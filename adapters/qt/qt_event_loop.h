#pragma once
#include <functional>
#include <vector>

#include "platform/event_loop.h"
#include "platform/platform.h"

namespace kvx::qt {

class QtWindowSystem;

// The Qt event loop. Also runs the local HTTP server on 127.0.0.1 that offers no content.
class QtEventLoop : public EventLoop {
 public:
  QtEventLoop(QtWindowSystem& windows, Log& log) : windows_(windows), log_(log) {}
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

  QtWindowSystem& windows_;
  Log& log_;
  std::function<void(const std::string& link)> secondLaunch_;
  std::vector<std::function<void()>> afterFirstLoad_;
};

}  // namespace kvx::qt
