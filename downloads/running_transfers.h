#pragma once
// The transfers under way, so that the end of the program can cancel them and wait until
// each has cleaned up (its partial file deleted) before the process exits.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/http.h"

namespace kvx {

inline constexpr const char* kEndingError = "the program is ending";

class RunningTransfers {
 public:
  // Held by one transfer from its first request until its cleanup is done.
  class Hold {
   public:
    explicit Hold(RunningTransfers& owner) : owner_(owner) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    RunningTransfers& owner_;
  };

  // Any worker thread. Throws HttpError of kind "cancelled" once the end has begun.
  [[nodiscard]] Hold hold();

  // Waits `time` unless the end begins meanwhile (false then) or `stopped` (looked at every
  // tenth of a second) turns true. Worker threads only.
  bool pause(std::chrono::milliseconds time, const std::function<bool()>& stopped = nullptr);

  // Refuses new transfers, cancels those of `http` under way and waits until every hold
  // is released or `patience` has passed. True when none is left. Any thread but the UI
  // thread (the transfers' cleanup may ask for the panel).
  bool cancelAll(HttpClient& http, std::chrono::milliseconds patience);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable ending_begun_;
  int held_ = 0;
  bool ending_ = false;
};

}  // namespace kvx
