#pragma once
// The delayed removals of entries: each call starts a thread of its own that waits, then
// removes one entry. Any thread but the UI thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace kvx {

class RemovalTimers {
 public:
  // `remove` is called on a timer's thread with the id given to later(); its errors are
  // dropped. It must stay callable until stop() has returned.
  explicit RemovalTimers(std::function<void(const std::string&)> remove)
      : remove_(std::move(remove)) {}
  RemovalTimers(const RemovalTimers&) = delete;
  RemovalTimers& operator=(const RemovalTimers&) = delete;
  // stop(): no timer outlives this object.
  ~RemovalTimers() { stop(); }

  // Returns at once; a thread of its own waits `delay` seconds (not at all for zero or
  // less), then removes `id`. Timers are never cancelled one by one.
  void later(const std::string& id, double delay);
  // Wakes the waiting timers, which then remove nothing, and waits for every one of them
  // to end. Later timers remove nothing either. Idempotent.
  void stop();

 private:
  const std::function<void(const std::string&)> remove_;
  std::mutex timers_mutex_;  // never taken with the registry mutex held
  std::condition_variable timers_changed_;
  int pendingTimers_ = 0;
  bool closing_ = false;
};

}  // namespace kvx
