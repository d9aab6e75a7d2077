/*
 * Counts the transfers under way and lets the end of the program stop them. Each Hold adds one to
 * held_ until it is destroyed; cancelAll() sets ending_, which turns new holds away and wakes
 * paused transfers, then waits for the count to reach zero. One mutex guards both values.
 */
#include "downloads/running_transfers.h"

#include <algorithm>

namespace kvx {

RunningTransfers::Hold::~Hold() {
  std::lock_guard lock(owner_.mutex_);
  --owner_.held_;
  owner_.released_.notify_all();
}

RunningTransfers::Hold RunningTransfers::hold() {
  std::lock_guard lock(mutex_);
  if (ending_) throw HttpError("cancelled", kEndingError);
  ++held_;
  return Hold(*this);
}

bool RunningTransfers::pause(std::chrono::milliseconds time, const std::function<bool()>& stopped) {
  constexpr auto kStopLook = std::chrono::milliseconds(100);
  const auto until = std::chrono::steady_clock::now() + time;
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (stopped && stopped()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // Nothing signals a change of `stopped`, so with one given the wait is cut into slices of 100
    // ms.
    ending_begun_.wait_until(lock, stopped ? std::min(until, now + kStopLook) : until);
  }
  return false;
}

bool RunningTransfers::cancelAll(HttpClient& http, std::chrono::milliseconds patience) {
  {
    std::lock_guard lock(mutex_);
    // Set before the client cancels, so no new hold can be taken after that.
    ending_ = true;
  }
  ending_begun_.notify_all();
  http.cancelAll();
  std::unique_lock lock(mutex_);
  return released_.wait_for(lock, patience, [this] { return held_ == 0; });
}

}  // namespace kvx
