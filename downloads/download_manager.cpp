/*
 * Keeps the list of downloads and turns it into the panel's script. Methods that change an entry
 * do so under registry_mutex_, count the change with changedLocked(), release the lock and then
 * call notify(). Callers address an entry by its id, whereas cancel() and savedPath() take its
 * key, which put() makes anew each time. Stop callbacks live in a separate list under their own
 * mutex, and a StopOffer takes its callback out again when it ends.
 */
#include "downloads/download_manager.h"

#include <algorithm>

#include "downloads/download_id.h"
#include "downloads/panel_script.h"

namespace kvx {

namespace {

// A template so that it serves const and non-const lists; it returns end() for an unknown id.
template <typename Entries>
auto findEntry(Entries& entries, const std::string& id) {
  return std::find_if(entries.begin(), entries.end(),
                      [&id](const auto& item) { return item.first == id; });
}

}  // namespace

void DownloadManager::create(const std::string& id, const std::string& name, DownloadKind kind) {
  Download fresh;
  fresh.name = name;
  fresh.kind = kind;
  put(id, std::move(fresh));
}

void DownloadManager::put(const std::string& id, Download fresh) {
  // With a new key for each put, a control drawn for an earlier entry under the same id no longer
  // matches anything in cancel() or savedPath().
  fresh.key = newDownloadId();
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findEntry(active_, id);
    if (it != active_.end()) {
      it->second = std::move(fresh);
    } else {
      active_.emplace_back(id, std::move(fresh));
    }
    changedLocked(true);
  }
  notify();
}

void DownloadManager::update(const std::string& id, std::optional<DownloadState> state,
                             std::optional<std::int64_t> received,
                             std::optional<std::int64_t> announced) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findEntry(active_, id);
    if (it == active_.end()) return;
    Download& download = it->second;
    if (received) download.received = *received;
    if (announced)
      download.announced = *announced > 0 ? std::optional<std::int64_t>(*announced) : std::nullopt;
    // Giving the state an entry already has is no layout change. Bytes alone, as in update(id,
    // std::nullopt, 4096), raise only changes(), while a move from Connecting to Running raises
    // both counts.
    const bool newState = state && *state != download.state;
    if (newState) {
      download.state = *state;
      // An entry that no longer runs loses its stop control in the same change, so cancel()
      // refuses it from then on.
      if (!isRunning(download.state)) download.stoppable = false;
    }
    changedLocked(newState);
  }
  notify();
}

void DownloadManager::markFailed(const std::string& id, const std::string& error) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findEntry(active_, id);
    if (it == active_.end()) return;
    // A second failure replaces the error text but leaves the layout count as it is.
    const bool newState = it->second.state != DownloadState::Failed;
    it->second.state = DownloadState::Failed;
    it->second.error = error;
    it->second.stoppable = false;
    changedLocked(newState);
  }
  notify();
}

void DownloadManager::markSaved(const std::string& id, const std::string& path) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findEntry(active_, id);
    if (it == active_.end()) return;
    it->second.state = DownloadState::Saved;
    it->second.savedPath = path;
    it->second.stoppable = false;
    changedLocked(true);
  }
  notify();
}

std::optional<std::string> DownloadManager::savedPath(const std::string& key) const {
  std::lock_guard lock(registry_mutex_);
  // The state is checked as well as the key, so an entry that is still running or has failed gives
  // no path.
  for (const auto& [id, download] : active_)
    if (download.key == key && download.state == DownloadState::Saved) return download.savedPath;
  return std::nullopt;
}

void DownloadManager::remove(const std::string& id) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findEntry(active_, id);
    if (it == active_.end()) return;
    active_.erase(it);
    changedLocked(true);
  }
  notify();
}

void DownloadManager::notify() const {
  // Must run without registry_mutex_: an observer that calls render() or downloads() would
  // otherwise lock the same mutex twice and hang.
  if (observer_) observer_();
}

void DownloadManager::changedLocked(bool layout) {
  // Precondition: the caller holds registry_mutex_ and has already made its change, since the
  // count of running entries is taken from the list as it stands. Each layout change raises both
  // counters, so layoutChanges() does not outgrow changes().
  changes_.fetch_add(1, std::memory_order_release);
  if (!layout) return;
  layoutChanges_.fetch_add(1, std::memory_order_release);
  // Counted afresh only for layout changes, because bytes and sizes cannot alter how many entries
  // run.
  running_.store(static_cast<std::size_t>(
                     std::count_if(active_.begin(), active_.end(),
                                   [](const auto& item) { return isRunning(item.second.state); })),
                 std::memory_order_release);
}

DownloadManager::StopOffer DownloadManager::allowStop(const std::string& id,
                                                      std::function<void()> stop) {
  {
    std::lock_guard lock(stops_mutex_);
    // Stored before the entry becomes stoppable; otherwise a cancel made in between would remove
    // the entry and find no stop to call.
    stops_.emplace_back(id, std::move(stop));
  }
  bool offered = false;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findEntry(active_, id);
    // When the entry is gone or has ended, no control appears, but the returned offer still owns
    // the stored stop and withdraws it.
    if (it != active_.end() && isRunning(it->second.state)) {
      it->second.stoppable = true;
      changedLocked(true);
      offered = true;
    }
  }
  if (offered) notify();
  return StopOffer(*this, id);
}

DownloadManager::StopOffer DownloadManager::start(const std::string& id, const std::string& name,
                                                  DownloadKind kind, DownloadState state,
                                                  std::function<void()> stop) {
  {
    std::lock_guard lock(stops_mutex_);
    // Comes before put() for the same reason as in allowStop(): the entry can be cancelled as soon
    // as it is visible.
    stops_.emplace_back(id, std::move(stop));
  }
  Download fresh;
  fresh.name = name;
  fresh.kind = kind;
  fresh.state = state;
  fresh.stoppable = isRunning(state);
  put(id, std::move(fresh));
  return StopOffer(*this, id);
}

void DownloadManager::withdrawStop(const std::string& id) {
  std::lock_guard lock(stops_mutex_);
  // Removes all stops stored under the id. A stop must not destroy its own StopOffer, because its
  // thread already holds this mutex while cancel() calls it.
  std::erase_if(stops_, [&id](const auto& item) { return item.first == id; });
}

std::optional<std::string> DownloadManager::cancel(const std::string& key) {
  std::string id;
  std::string name;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = std::find_if(active_.begin(), active_.end(),
                           [&key](const auto& item) { return item.second.key == key; });
    if (it == active_.end() || !it->second.stoppable) return std::nullopt;
    // Copied before the erase, which invalidates `it`; both are needed after the lock is released.
    id = it->first;
    name = it->second.name;
    // Finding and erasing happen under one lock, so of two cancels with the same key only one gets
    // the name and goes on to the stop.
    active_.erase(it);
    changedLocked(true);
  }
  notify();
  std::lock_guard lock(stops_mutex_);
  for (auto& [stopId, stop] : stops_)
    if (stopId == id && stop) std::exchange(stop, nullptr)();
  return name;
}

std::string DownloadManager::render() const {
  std::lock_guard lock(registry_mutex_);
  return renderLocked();
}

std::string DownloadManager::renderLocked() const { return panelScript(panelEntries(active_)); }

DownloadManager::Rendered DownloadManager::renderWithChanges() const {
  std::lock_guard lock(registry_mutex_);
  // The counts are written only under this lock, so they belong exactly to the state in the
  // script; read after unlocking, they could include a change the script does not show.
  return {renderLocked(), changes(), layoutChanges(), active_.empty()};
}

std::vector<std::pair<std::string, Download>> DownloadManager::downloads() const {
  std::lock_guard lock(registry_mutex_);
  return active_;
}

std::vector<std::pair<std::string, DownloadEntry>> DownloadManager::snapshot() const {
  // Works on the copy from downloads(), so the texts are made without holding the lock.
  return panelEntries(downloads());
}

}  // namespace kvx
