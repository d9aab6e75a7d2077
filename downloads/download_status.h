#pragma once
// How the panel draws each status of a download. Statuses not listed here are progress:
// the figures of the display mode, a moving or growing bar, and the stop control. Any
// thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace kvx {

inline constexpr const char* kSavedStatus = "Saved";
// A try broke off and the next one waits; the entry keeps the bytes it has.
inline constexpr const char* kReconnecting = "Reconnecting...";
// Seconds for which a finished download stays on the panel, with "Show in folder".
inline constexpr double kSavedRemovalDelay = 4.0;
// The log line of a download stopped from the panel (followed by its name), and the
// failure its page call ends with.
inline constexpr const char* kDownloadCancelled = "Download cancelled: ";
inline constexpr const char* kCancelledByUser = "Download cancelled by the user";

enum class StatusKind {
  Progress,  // the figures of the display mode
  Notice,    // the status text in every display mode beside a still bar of its colour
};

struct StatusLook {
  std::string_view status;
  StatusKind kind = StatusKind::Progress;
  std::string_view barColour;  // Notice only
  bool running = true;         // still under way: the stop control and the quit question
  bool saved = false;          // the "Show in folder" control
};

// A status that waits to try again goes here too, as a running Notice of its own colour.
inline constexpr StatusLook kStatusLooks[] = {
    {"Failed", StatusKind::Notice, "#e5534b", false, false},
    {kSavedStatus, StatusKind::Notice, "#7bd88f", false, true},
    {kReconnecting, StatusKind::Notice, "#e3b341", true, false},
};

constexpr StatusLook statusLook(std::string_view status) {
  for (const auto& look : kStatusLooks)
    if (look.status == status) return look;
  return {status, StatusKind::Progress, {}, true, false};
}

// The stop of one transfer: the panel's stop control sets it (DownloadManager::allowStop),
// the transfer and its HTTP request look at it. Any thread.
class StopSwitch {
 public:
  bool stopped() const { return flag_->load(std::memory_order_acquire); }
  std::function<void()> trigger() const {
    return [flag = flag_] { flag->store(true, std::memory_order_release); };
  }
  std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kvx
