#pragma once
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

 private:
  QtWindowSystem& windows_;
  Log& log_;
  std::function<void(const std::string& link)> secondLaunch_;
};

}  // namespace kvx::qt
