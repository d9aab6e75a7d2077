#pragma once
// The registry of running downloads and the progress panel that shows it in the page.
// It holds each download's state as data (download_state.h) and tells its observer of
// every change itself. All methods may be called from any thread but the UI thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "downloads/download_state.h"
#include "downloads/download_view.h"

namespace kvx {

class DownloadManager {
 public:
  DownloadManager() = default;
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  // Wakes the delayed removals still waiting, which then do nothing, and waits until every
  // one of them has let go of this object (stopTimers()).
  ~DownloadManager();

  // The panel script together with the change counts of the state it shows.
  struct Rendered {
    std::string script;
    std::uint64_t changes = 0;
    std::uint64_t layoutChanges = 0;
    bool empty = true;  // the script removes the panel
  };

  // Called after every change, outside the registry's lock, on the thread that made it
  // (never the UI thread). Set once, before the registry is used; it must stay callable
  // until stopTimers() has returned.
  void observe(std::function<void()> changed) { observer_ = std::move(changed); }

  // Puts a fresh entry under `id`; an entry already there is reset and keeps its place.
  void create(const std::string& id, const std::string& name,
              DownloadKind kind = DownloadKind::File);
  // Replaces what is given: the state, the bytes received, the size announced (0 or less:
  // none). An unknown id changes nothing.
  void update(const std::string& id, std::optional<DownloadState> state,
              std::optional<std::int64_t> received = std::nullopt,
              std::optional<std::int64_t> announced = std::nullopt);
  // The download failed: the entry shows "Failed" and keeps `error`, its log line.
  void markFailed(const std::string& id, const std::string& error);
  void remove(const std::string& id);
  // The panel script for the registry's present content.
  std::string render() const;
  Rendered renderWithChanges() const;

  // Counts of the changes made so far: every change, and those that add or remove an
  // entry or change a status (what the panel must show without delay). Lock-free reads.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  std::uint64_t layoutChanges() const { return layoutChanges_.load(std::memory_order_acquire); }

  // The delayed removal: returns at once; a thread of its own waits `delay` seconds (not
  // at all for zero or less), then removes `id`. Errors of that step are dropped.
  void removeLater(const std::string& id, double delay);
  // Wakes the waiting delayed removals, which then do nothing, and waits for every one
  // of them to end. Later removals do nothing either.
  void stopTimers();

  // The downloads in the panel's order, as data.
  std::vector<std::pair<std::string, Download>> downloads() const;
  // The same as the panel draws them: status texts and figures in MB.
  std::vector<std::pair<std::string, DownloadEntry>> snapshot() const;

  // Withdraws the stop of allowStop() when it ends; once destroyed, that stop is neither
  // running nor ever called.
  class StopOffer {
   public:
    StopOffer(DownloadManager& owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    StopOffer(const StopOffer&) = delete;
    StopOffer& operator=(const StopOffer&) = delete;
    ~StopOffer() { owner_.withdrawStop(id_); }

   private:
    DownloadManager& owner_;
    std::string id_;
  };
  // The entry `id` gets the stop control; cancel() calls `stop` (on the canceller's
  // thread, holding no registry lock) to make the transfer end soon.
  [[nodiscard]] StopOffer allowStop(const std::string& id, std::function<void()> stop);
  // create() and allowStop() in one change: the entry appears in `state` with its stop
  // control, so the panel never shows it half made.
  [[nodiscard]] StopOffer start(const std::string& id, const std::string& name, DownloadKind kind,
                                DownloadState state, std::function<void()> stop);
  // The panel's stop control: removes the running entry under `key` at once and calls its
  // stop. Its name, or no value when `key` names no running entry that can be stopped.
  std::optional<std::string> cancel(const std::string& key);

  // The download ended well: the entry shows "Saved" and offers "Show in folder" for
  // `path` until it is removed. An unknown id changes nothing.
  void markSaved(const std::string& id, const std::string& path);
  // The file of the saved entry under `key`, or no value.
  std::optional<std::string> savedPath(const std::string& key) const;

  // Entries that still run (not failed, not saved). Lock-free: the UI thread may
  // read it.
  std::size_t running() const { return running_.load(std::memory_order_acquire); }

 private:
  using Entries = std::list<std::pair<std::string, Download>>;
  // Precondition for the *Locked members: registry_mutex_ is held by the caller.
  Entries::iterator findLocked(const std::string& id);
  Entries::iterator findByKeyLocked(const std::string& key);
  void eraseLocked(Entries::iterator it);
  void changedLocked(bool layout);
  void notify() const;
  // Puts `fresh` (with a new key) under `id` in one change; an entry there keeps its place.
  void put(const std::string& id, Download fresh);
  void withdrawStop(const std::string& id);

  mutable std::mutex registry_mutex_;
  // Insertion order is the order of the items on the panel. Each chunk of every download
  // finds its entry under the lock, so entries are found by id and by key, not searched.
  Entries active_;
  std::unordered_map<std::string, Entries::iterator> byId_;
  std::unordered_map<std::string, Entries::iterator> byKey_;
  std::function<void()> observer_;
  // Written under registry_mutex_, read without it.
  std::atomic<std::uint64_t> changes_{0};
  std::atomic<std::uint64_t> layoutChanges_{0};
  std::atomic<std::size_t> running_{0};

  // The stops offered, by download id; a stop runs with stops_mutex_ held, so that
  // withdrawing it waits for a call under way. Never taken together with registry_mutex_.
  std::mutex stops_mutex_;
  std::vector<std::pair<std::string, std::function<void()>>> stops_;

  // The timers of delayed removals; never taken together with registry_mutex_ held.
  std::mutex timers_mutex_;
  std::condition_variable timers_changed_;
  int pending_timers_ = 0;
  bool closing_ = false;
};

}  // namespace kvx
