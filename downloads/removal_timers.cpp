#include "downloads/removal_timers.h"

#include <chrono>
#include <thread>

namespace kvx {

namespace {

// Longer waits than this (about 30 years) wait until the timers stop; converting them to
// the clock's nanoseconds would overflow.
constexpr double kLongestWait = 1e9;

}  // namespace

void RemovalTimers::later(const std::string& id, double delay) {
  {
    std::lock_guard lock(timers_mutex_);
    if (closing_) return;
    ++pendingTimers_;
  }
  try {
    std::thread([this, id, delay] {
      bool closing;
      {
        std::unique_lock lock(timers_mutex_);
        auto woken = [this] { return closing_; };
        if (delay >= kLongestWait) {
          timers_changed_.wait(lock, woken);
        } else if (delay > 0) {
          timers_changed_.wait_for(lock, std::chrono::duration<double>(delay), woken);
        }
        closing = closing_;
      }
      if (!closing) {
        try {
          remove_(id);
        } catch (...) {
          // A failed download's panel may well have no window left to show it in.
        }
      }
      std::lock_guard lock(timers_mutex_);
      --pendingTimers_;
      timers_changed_.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(timers_mutex_);
    --pendingTimers_;
    throw;
  }
}

void RemovalTimers::stop() {
  std::unique_lock lock(timers_mutex_);
  closing_ = true;
  timers_changed_.notify_all();
  // Checked again now and then as well as on every wake-up: winpthreads (the Windows
  // build's threads) has been seen to lose a wake-up here, which hung the end for ever.
  while (!timers_changed_.wait_for(lock, std::chrono::milliseconds(100),
                                   [this] { return pendingTimers_ == 0; })) {
  }
}

}  // namespace kvx
