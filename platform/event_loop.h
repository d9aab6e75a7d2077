#pragma once
// The toolkit's event loop, as the start-up of the program drives it.

#include <functional>

namespace kvx {

// The event loop of the toolkit. run() starts it on the calling thread (which becomes
// the UI thread), calls startHook on a thread of its own once the loop runs, and
// returns when the last window has been destroyed or the loop was told to quit; every
// window is closed by then.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual int run(std::function<void()> startHook) = 0;
  // Before run(): `handler` runs on a thread of its own (never the UI thread) each time a
  // further launch of the program for the same user hands over to this run.
  virtual void setSecondLaunchHandler(std::function<void()> handler) = 0;
};

}  // namespace kvx
