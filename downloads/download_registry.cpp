/*
 * Holds downloads in panel order and tells a list of observers which entry was added, updated or
 * removed. A changing method edits the entry and its counts under registry_mutex_ and reports
 * after releasing it, so an observer may read the registry back. Transfers name an entry by id,
 * the page by key. Stop callbacks are handed to a separate object: offered before the entry
 * becomes stoppable, and called only after a cancelled entry has been removed and reported.
 */
#include "downloads/download_registry.h"

#include <algorithm>

#include "downloads/download_id.h"

namespace kvx {

DownloadRegistry::Entries::iterator DownloadRegistry::findLocked(const std::string& id) {
  auto found = byId_.find(id);
  return found == byId_.end() ? active_.end() : found->second;
}

void DownloadRegistry::eraseLocked(Entries::iterator it) {
  byKey_.erase(it->second.key);
  byId_.erase(it->first);
  active_.erase(it);
}

void DownloadRegistry::create(const std::string& id, const std::string& name, DownloadKind kind) {
  Download fresh;
  fresh.name = name;
  fresh.kind = kind;
  put(id, std::move(fresh));
}

void DownloadRegistry::put(const std::string& id, Download fresh) {
  fresh.key = newDownloadId();
  // A reset is reported as Updated because the entry keeps its list node and place; only a new
  // node turns this into Added.
  Change change = Change::Updated;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it != active_.end()) {
      byKey_.erase(it->second.key);
      it->second = std::move(fresh);
    } else {
      it = active_.emplace(active_.end(), id, std::move(fresh));
      byId_.emplace(id, it);
      change = Change::Added;
    }
    byKey_[it->second.key] = it;
    changedLocked(true);
  }
  notify(change, id);
}

void DownloadRegistry::update(const std::string& id, std::optional<DownloadState> state,
                              std::optional<std::int64_t> received,
                              std::optional<std::int64_t> announced) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it == active_.end()) return;
    Download& download = it->second;
    if (received) download.received = *received;
    // An announced size of 0 or -1 clears an earlier one, whereas leaving the argument out keeps
    // it.
    if (announced)
      download.announced = *announced > 0 ? std::optional<std::int64_t>(*announced) : std::nullopt;
    const bool newState = state && *state != download.state;
    if (newState) {
      download.state = *state;
      // Once cleared, the flag does not come back with a later running state; it takes allowStop()
      // or start() to set it again.
      if (!isRunning(download.state)) download.stoppable = false;
    }
    changedLocked(newState);
  }
  notify(Change::Updated, id);
}

void DownloadRegistry::markFailed(const std::string& id, const std::string& error) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it == active_.end()) return;
    const bool newState = it->second.state != DownloadState::Failed;
    it->second.state = DownloadState::Failed;
    it->second.error = error;
    it->second.stoppable = false;
    changedLocked(newState);
  }
  notify(Change::Updated, id);
}

void DownloadRegistry::markSaved(const std::string& id, const std::string& path) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it == active_.end()) return;
    it->second.state = DownloadState::Saved;
    it->second.savedPath = path;
    it->second.stoppable = false;
    changedLocked(true);
  }
  notify(Change::Updated, id);
}

std::optional<std::string> DownloadRegistry::savedPath(const std::string& key) const {
  std::lock_guard lock(registry_mutex_);
  auto found = byKey_.find(key);
  if (found == byKey_.end() || found->second->second.state != DownloadState::Saved)
    return std::nullopt;
  return found->second->second.savedPath;
}

void DownloadRegistry::remove(const std::string& id) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    // Returning here skips the notification too, so a delayed removal whose entry was cancelled in
    // the meantime tells the observers nothing.
    if (it == active_.end()) return;
    eraseLocked(it);
    changedLocked(true);
  }
  notify(Change::Removed, id);
}

// The loop reads observers_ without a lock, which relies on the list being fixed before use. Other
// threads may have changed the entry again by now, so an observer that looks up `id` may find a
// newer state or no entry at all.
void DownloadRegistry::notify(Change change, const std::string& id) const {
  for (DownloadObserver* observer : observers_) {
    switch (change) {
      case Change::Added:
        observer->added(id);
        break;
      case Change::Updated:
        observer->updated(id);
        break;
      case Change::Removed:
        observer->removed(id);
        break;
    }
  }
}

// Must be called after the edit, because the recount reads the list as it now stands: with two
// running downloads and a failed one, cancelling a running one stores 1.
void DownloadRegistry::changedLocked(bool layout) {
  changes_.fetch_add(1, std::memory_order_release);
  if (!layout) return;
  layoutChanges_.fetch_add(1, std::memory_order_release);
  running_.store(static_cast<std::size_t>(
                     std::count_if(active_.begin(), active_.end(),
                                   [](const auto& item) { return isRunning(item.second.state); })),
                 std::memory_order_release);
}

StopOffer DownloadRegistry::allowStop(const std::string& id, std::function<void()> stop) {
  StopOffer offer = stops_.offer(id, std::move(stop));
  // Stays false for an unknown or ended download: the offer is still returned, but no control
  // appears and no observer is told.
  bool offered = false;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it != active_.end() && isRunning(it->second.state)) {
      it->second.stoppable = true;
      changedLocked(true);
      offered = true;
    }
  }
  if (offered) notify(Change::Updated, id);
  return offer;
}

StopOffer DownloadRegistry::start(const std::string& id, const std::string& name, DownloadKind kind,
                                  DownloadState state, std::function<void()> stop) {
  // The stop is there before the entry shows its control.
  StopOffer offer = stops_.offer(id, std::move(stop));
  Download fresh;
  fresh.name = name;
  fresh.kind = kind;
  fresh.state = state;
  // An entry started as Saved or Failed gets no stop control, and cancel() refuses it.
  fresh.stoppable = isRunning(state);
  put(id, std::move(fresh));
  return offer;
}

std::optional<std::string> DownloadRegistry::cancel(const std::string& key) {
  std::string id;
  std::string name;
  {
    std::lock_guard lock(registry_mutex_);
    auto found = byKey_.find(key);
    if (found == byKey_.end() || !found->second->second.stoppable) return std::nullopt;
    id = found->second->first;
    name = found->second->second.name;
    // The list iterator is passed by value, which matters because eraseLocked() erases the index
    // node that `found` points to.
    eraseLocked(found->second);
    changedLocked(true);
  }
  notify(Change::Removed, id);
  stops_.stop(id);
  return name;
}

std::vector<std::pair<std::string, Download>> DownloadRegistry::downloads() const {
  std::lock_guard lock(registry_mutex_);
  return {active_.begin(), active_.end()};
}

std::vector<std::pair<std::string, DownloadEntry>> DownloadRegistry::snapshot() const {
  return panelEntries(downloads());
}

DownloadRegistry::Snapshot DownloadRegistry::snapshotWithChanges() const {
  Snapshot shown;
  std::lock_guard lock(registry_mutex_);
  // The copy and both counts are taken in one hold of the lock. The two count methods only load
  // atomics, so calling them here does not lock again.
  shown.downloads.assign(active_.begin(), active_.end());
  shown.changes = changes();
  shown.layoutChanges = layoutChanges();
  return shown;
}

}  // namespace kvx
