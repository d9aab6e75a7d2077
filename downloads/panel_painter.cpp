#include "downloads/panel_painter.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "downloads/panel_script.h"
#include "downloads/taskbar_progress.h"

namespace kvx {

std::string renderPanel(const DownloadRegistry& registry) {
  return panelScript(registry.snapshot());
}

PanelPainter::PanelPainter(const DownloadRegistry& registry, WindowSystem& windows,
                           Taskbar* taskbar, std::chrono::milliseconds progressInterval)
    : registry_(registry),
      windows_(windows),
      taskbar_(taskbar),
      progressInterval_(progressInterval) {}

PanelPainter::~PanelPainter() { stop(); }

void PanelPainter::request() {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  // A painter already asked and waiting out its pace needs waking only for a new entry,
  // status or removal; sparing the wake-up per chunk spares a context switch per chunk.
  const bool wake = !requested_ || registry_.layoutChanges() != shownLayout_;
  requested_ = true;
  failuresInARow_ = 0;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&PanelPainter::run, this);
    } catch (const std::system_error&) {
      // No thread to be had: the panel stays as it is; the transfer goes on regardless.
      requested_ = false;
      return;
    }
  }
  if (wake) wake_.notify_one();
}

void PanelPainter::pageChanged() {
  std::lock_guard lock(mutex_);
  // A new current window has a task bar button of its own, which shows nothing yet.
  forgetTaskbar_ = true;
  if (stopping_ || !thread_.joinable() || !panelShown_) return;
  requested_ = true;
  repaintNow_ = true;
  failuresInARow_ = 0;
  wake_.notify_one();
}

void PanelPainter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || requested_; });
    if (stopping_) break;
    if (failuresInARow_ == 0 && !repaintNow_ && registry_.layoutChanges() == shownLayout_) {
      // New figures only: a bar that moves 30 times a second looks smooth, and every
      // paint costs the page a frame.
      wake_.wait_until(lock, lastPaint_ + progressInterval_, [this] {
        return stopping_ || repaintNow_ || registry_.layoutChanges() != shownLayout_;
      });
      if (stopping_) break;
    }
    requested_ = false;
    repaintNow_ = false;
    painting_ = true;
    const bool forgetTaskbar = std::exchange(forgetTaskbar_, false);
    lock.unlock();

    if (forgetTaskbar) shownTaskbar_.reset();
    // The copy is one consistent state; the script is built from it outside the registry's
    // lock, so no download waits while the panel's markup is made.
    const auto shown = registry_.snapshotWithChanges();
    const auto entries = panelEntries(shown.downloads);
    const std::string script = panelScript(entries);
    reportTaskbarProgress(entries, taskbar_, shownTaskbar_);  // at the panel's pace
    bool ok = true;
    try {
      windows_.currentWindow()->evaluate(script);
    } catch (...) {
      ok = false;  // no window, or it went away: tried again below
    }

    lock.lock();
    painting_ = false;
    lastPaint_ = std::chrono::steady_clock::now();
    if (ok) {
      ++paints_;
      failuresInARow_ = 0;
      shownChanges_ = shown.changes;
      shownLayout_ = shown.layoutChanges;
      panelShown_ = !entries.empty();
    } else if (++failuresInARow_ < kRetries) {
      // The frame toggle puts a new window in place of the old one within moments.
      requested_ = true;
      wake_.wait_for(lock, kRetryPause, [this] { return stopping_; });
    }
    painted_.notify_all();
  }
  painting_ = false;
  painted_.notify_all();
}

bool PanelPainter::settledLocked() const { return stopping_ || (!requested_ && !painting_); }

bool PanelPainter::settle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  const auto latestShown = [this] {
    return !requested_ && !painting_ && failuresInARow_ == 0 &&
           shownChanges_ == registry_.changes();
  };
  const auto done = [&] {
    return stopping_ || latestShown() || (settledLocked() && failuresInARow_ > 0);
  };
  // A change of the registry wakes nobody here, and its request may follow it from another
  // thread a moment later, so the registry is looked at again every few milliseconds.
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    painted_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)), done);
  }
  return latestShown();
}

void PanelPainter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::uint64_t PanelPainter::paints() const {
  std::lock_guard lock(mutex_);
  return paints_;
}

}  // namespace kvx
