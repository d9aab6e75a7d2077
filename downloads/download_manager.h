#pragma once
// The registry of running downloads and the progress panel that shows it in the page.
// All methods may be called from any thread but the UI thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kvx {

struct DownloadEntry {
  std::string name;
  std::int64_t percent = 0;
  double loaded_mb = 0.0;
  double total_mb = 0.0;
  std::string status = "Starting...";
};

class DownloadManager {
 public:
  DownloadManager() = default;
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Wakes the delayed removals still waiting, which then do nothing, and waits until every
  // one of them has let go of this object and of its window system.
  ~DownloadManager();

  // Puts a fresh entry under `id`; an entry already there is reset and keeps its place.
  void create(const std::string& id, const std::string& name);
  // Replaces the fields given; an unknown id changes nothing.
  void update(const std::string& id, std::optional<std::int64_t> percent = std::nullopt,
              std::optional<double> loaded_mb = std::nullopt,
              std::optional<double> total_mb = std::nullopt,
              std::optional<std::string> status = std::nullopt);
  void remove(const std::string& id);
  // The panel script for the registry's present content.
  std::string render() const;
  // The panel refresh: renders and evaluates the script in the current window, holding
  // the registry mutex until the evaluation has returned. Errors go to the caller.
  void refresh(WindowSystem& windows);

  // The delayed removal: returns at once; a thread of its own waits `delay` seconds (not
  // at all for zero or less), then removes `id` and refreshes. Errors of that step are
  // dropped. `windows` must outlive this object.
  void removeLater(const std::string& id, double delay, WindowSystem& windows);

  std::vector<std::pair<std::string, DownloadEntry>> snapshot() const;

  // Called after every create, update and remove, on the caller's thread, with the
  // registry mutex released. Set once, before the first download.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  // Precondition: registry_mutex_ is held by the caller.
  std::string renderLocked() const;

  void changed() const {
    if (observer_) observer_();
  }

  std::function<void()> observer_;
  mutable std::mutex registry_mutex_;
  // Insertion order is the order of the items on the panel; a registry holds a handful
  // of entries, so a linear search is the fastest map here.
  std::vector<std::pair<std::string, DownloadEntry>> active_;

  // The timers of delayed removals; never taken together with registry_mutex_ held.
  std::mutex timers_mutex_;
  std::condition_variable timers_changed_;
  int pending_timers_ = 0;
  bool closing_ = false;
};

}  // namespace kvx
