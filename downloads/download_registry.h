#pragma once
// The registry of running downloads: each download's state as data (download_state.h), in
// the panel's order, found by its id and by the key the page holds. It tells its observers
// what changed; the panel painter is one of them. The stop controls (stop_offers.h) and the
// delayed removals (removal_timers.h) are jobs of their own that it holds. All methods may
// be called from any thread but the UI thread.

#include <atomic>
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
#include "downloads/removal_timers.h"
#include "downloads/stop_offers.h"

namespace kvx {

// Told of every change of the registry, after it is made and outside the registry's lock,
// on the thread that made it (never the UI thread); several changes may be told at once
// on different threads.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  // An entry was made under `id`, at the end of the order.
  virtual void added(const std::string& id) = 0;
  // The entry `id` changed in place: its state, its figures, its stop control, or a reset.
  virtual void updated(const std::string& id) = 0;
  // The entry `id` has left the registry (removed, or stopped from the panel).
  virtual void removed(const std::string& id) = 0;
};

class DownloadRegistry {
 public:
  DownloadRegistry() = default;
  DownloadRegistry(const DownloadRegistry&) = delete;
  DownloadRegistry& operator=(const DownloadRegistry&) = delete;
  // Wakes the delayed removals still waiting, which then do nothing, and waits until every
  // one of them has let go of this object.
  ~DownloadRegistry() = default;

  // One consistent state: the downloads in the panel's order with the change counts that
  // led to it.
  struct Snapshot {
    std::vector<std::pair<std::string, Download>> downloads;
    std::uint64_t changes = 0;
    std::uint64_t layoutChanges = 0;
  };

  // Adds an observer of every later change. Add them before the registry is used; each
  // must stay callable until stopTimers() has returned.
  void addObserver(DownloadObserver& observer) { observers_.push_back(&observer); }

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
  // The download ended well: the entry shows "Saved" and offers "Show in folder" for
  // `path` until it is removed. An unknown id changes nothing.
  void markSaved(const std::string& id, const std::string& path);
  void remove(const std::string& id);

  // The file of the saved entry under `key`, or no value.
  std::optional<std::string> savedPath(const std::string& key) const;
  // The downloads in the panel's order, as data.
  std::vector<std::pair<std::string, Download>> downloads() const;
  // The same as the panel draws them: status texts and figures in MB.
  std::vector<std::pair<std::string, DownloadEntry>> snapshot() const;
  // The downloads with their change counts, copied under the lock in one piece.
  Snapshot snapshotWithChanges() const;

  // Counts of the changes made so far: every change, and those that add or remove an
  // entry or change a state (what the panel must show without delay). Lock-free reads.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  std::uint64_t layoutChanges() const { return layoutChanges_.load(std::memory_order_acquire); }
  // Entries that still run (not failed, not saved). Lock-free: the UI thread may read it.
  std::size_t running() const { return running_.load(std::memory_order_acquire); }

  // The delayed removal: returns at once; a thread of its own waits `delay` seconds (not
  // at all for zero or less), then removes `id`. Errors of that step are dropped.
  void removeLater(const std::string& id, double delay) { timers_.later(id, delay); }
  // Wakes the waiting delayed removals, which then do nothing, and waits for every one
  // of them to end. Later removals do nothing either.
  void stopTimers() { timers_.stop(); }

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

 private:
  using Entries = std::list<std::pair<std::string, Download>>;
  enum class Change { Added, Updated, Removed };
  // Precondition for the *Locked members: registry_mutex_ is held by the caller.
  Entries::iterator findLocked(const std::string& id);
  void eraseLocked(Entries::iterator it);
  void changedLocked(bool layout);
  void notify(Change change, const std::string& id) const;
  // Puts `fresh` (with a new key) under `id` in one change; an entry there keeps its place.
  void put(const std::string& id, Download fresh);

  mutable std::mutex registry_mutex_;
  // Insertion order is the order of the items on the panel. Each chunk of every download
  // finds its entry under the lock, so entries are found by id and by key, not searched.
  Entries active_;
  std::unordered_map<std::string, Entries::iterator> byId_;
  std::unordered_map<std::string, Entries::iterator> byKey_;
  std::vector<DownloadObserver*> observers_;  // fixed before the first change
  // Written under registry_mutex_, read without it.
  std::atomic<std::uint64_t> changes_{0};
  std::atomic<std::uint64_t> layoutChanges_{0};
  std::atomic<std::size_t> running_{0};

  StopOffers stops_;
  // Last, so that it goes first: its timers remove entries from the members above.
  RemovalTimers timers_{[this](const std::string& id) { remove(id); }};
};

}  // namespace kvx
