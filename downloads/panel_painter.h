#pragma once
// The one painter of the progress panel. It observes the registry: each change asks for a
// refresh and the download that made it goes on at once; the painter's own thread renders the
// registry's latest state and evaluates it in the current window, one evaluation at a time, so a
// slow, loading or replaced page never holds up a transfer. Requests that arrive during a paint
// fold into the next one; scripts reach the page in the order of the states they show, and the last
// one painted is the latest state.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "downloads/download_registry.h"
#include "platform/platform.h"
#include "platform/taskbar.h"

namespace kvx {

// The panel script for the registry's present content.
std::string renderPanel(const DownloadRegistry& registry);

class PanelPainter : public DownloadObserver {
 public:
  // Paints that show only new figures (no entry added or removed, no new status) go out
  // at most once per `progressInterval`; the others at the next opportunity.
  static constexpr std::chrono::milliseconds kProgressInterval{33};
  // A paint that fails (no window, a window going away during a frame toggle) is tried
  // again after this pause, as long as the failures in a row stay below kRetries.
  static constexpr std::chrono::milliseconds kRetryPause{100};
  static constexpr int kRetries = 30;

  // `registry`, `windows` and `taskbar` (which may be null) must outlive this object (or
  // its stop()). Each paint shows the overall progress on the task bar too.
  // It paints when asked (request()); as the registry's observer, every change asks.
  PanelPainter(const DownloadRegistry& registry, WindowSystem& windows, Taskbar* taskbar = nullptr,
               std::chrono::milliseconds progressInterval = kProgressInterval);
  PanelPainter(const PanelPainter&) = delete;
  PanelPainter& operator=(const PanelPainter&) = delete;
  ~PanelPainter() override;

  // Whatever changed, the whole panel is painted anew: each asks for a paint.
  void added(const std::string&) override { request(); }
  void updated(const std::string&) override { request(); }
  void removed(const std::string&) override { request(); }

  // Asks for the registry's present state to be painted; returns at once. Any thread
  // but the UI thread; after stop() it does nothing.
  void request();

  // The page in the current window may have lost the panel (a reload, a new current
  // window): paints again at once if the panel is up, and shows the task bar entry again
  // with the next paint. Any thread, the UI thread too: it
  // only takes the painter's own lock, which no thread holds while it waits.
  void pageChanged();

  // Waits until the latest state of the registry has been painted, or painting it has
  // failed for good, or `timeout` passed. True when the page shows the latest state.
  // For tests and benchmarks.
  bool settle(std::chrono::milliseconds timeout);

  // Ends the painter's thread once its present evaluation returns. Idempotent.
  void stop();

  // Paints that reached the page so far.
  std::uint64_t paints() const;

 private:
  void run();
  bool settledLocked() const;

  const DownloadRegistry& registry_;
  WindowSystem& windows_;
  Taskbar* const taskbar_;
  const std::chrono::milliseconds progressInterval_;

  mutable std::mutex mutex_;  // the painter's own state below; never held while painting
  std::condition_variable wake_;
  std::condition_variable painted_;
  std::thread thread_;  // started by the first request
  bool requested_ = false;
  bool repaintNow_ = false;  // skips the pace once
  bool panelShown_ = false;  // the last paint built the panel
  bool painting_ = false;
  bool stopping_ = false;
  bool forgetTaskbar_ = false;  // the next paint shows the task bar entry whatever it was
  int failuresInARow_ = 0;
  std::optional<TaskbarProgress> shownTaskbar_;  // the painter's thread only
  std::uint64_t paints_ = 0;
  std::uint64_t shownChanges_ = 0;  // the change counts of the state last painted
  std::uint64_t shownLayout_ = 0;
  std::chrono::steady_clock::time_point lastPaint_{};
};

}  // namespace kvx
