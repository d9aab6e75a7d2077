#pragma once
// The toolkit's event loop, as the start-up of the program drives it.

#include <functional>
#include <string>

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
  // further launch of the program for the same user hands over to this run, with the
  // kvx: link that launch was given (empty when none).
  virtual void setSecondLaunchHandler(std::function<void(const std::string& link)> handler) = 0;
};

}  // namespace kvx
