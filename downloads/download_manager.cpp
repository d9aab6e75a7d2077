/*
 * Keeps downloads in a list in panel order, with two hash indexes beside it: by id for the
 * transfers and by random key for the page. A change takes the registry lock, finds the entry,
 * alters it, counts the change, releases the lock and then calls the observer. Stop callbacks live
 * apart under a second mutex, and cancelling goes from the entry to its callback by id. Rendering
 * copies the list under the lock and builds the script from the copy.
 */
#include "downloads/download_manager.h"

#include <algorithm>

#include "downloads/download_id.h"
#include "downloads/panel_script.h"

namespace kvx {

DownloadManager::Entries::iterator DownloadManager::findLocked(const std::string& id) {
  auto found = byId_.find(id);
  return found == byId_.end() ? active_.end() : found->second;
}

DownloadManager::Entries::iterator DownloadManager::findByKeyLocked(const std::string& key) {
  auto found = byKey_.find(key);
  return found == byKey_.end() ? active_.end() : found->second;
}

// Both indexes go first because the id and key are read from the list node, which the last line
// destroys. Iterators to the other entries stay valid, as std::list guarantees.
void DownloadManager::eraseLocked(Entries::iterator it) {
  byKey_.erase(it->second.key);
  byId_.erase(it->first);
  active_.erase(it);
}

void DownloadManager::create(const std::string& id, const std::string& name, DownloadKind kind) {
  Download fresh;
  fresh.name = name;
  fresh.kind = kind;
  put(id, std::move(fresh));
}

void DownloadManager::put(const std::string& id, Download fresh) {
  fresh.key = newDownloadId();
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it != active_.end()) {
      // The old key must leave the index before the entry is overwritten, since its text is lost
      // afterwards. From then on the page's old handle finds nothing.
      byKey_.erase(it->second.key);
      it->second = std::move(fresh);
    } else {
      it = active_.emplace(active_.end(), id, std::move(fresh));
      byId_.emplace(id, it);
    }
    byKey_[it->second.key] = it;
    changedLocked(true);
  }
  notify();
}

void DownloadManager::update(const std::string& id, std::optional<DownloadState> state,
                             std::optional<std::int64_t> received,
                             std::optional<std::int64_t> announced) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it == active_.end()) return;
    Download& download = it->second;
    if (received) download.received = *received;
    if (announced)
      download.announced = *announced > 0 ? std::optional<std::int64_t>(*announced) : std::nullopt;
    // A chunk that only raises `received` leaves this false, so it adds to changes_ but not to
    // layoutChanges_ and skips the recount of running entries. Passing the present state again has
    // the same effect.
    const bool newState = state && *state != download.state;
    if (newState) {
      download.state = *state;
      if (!isRunning(download.state)) download.stoppable = false;
    }
    changedLocked(newState);
  }
  notify();
}

void DownloadManager::markFailed(const std::string& id, const std::string& error) {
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
  notify();
}

void DownloadManager::markSaved(const std::string& id, const std::string& path) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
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
  // The index is searched directly because findByKeyLocked() is not const.
  auto found = byKey_.find(key);
  if (found == byKey_.end() || found->second->second.state != DownloadState::Saved)
    return std::nullopt;
  return found->second->second.savedPath;
}

void DownloadManager::remove(const std::string& id) {
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findLocked(id);
    if (it == active_.end()) return;
    eraseLocked(it);
    changedLocked(true);
  }
  notify();
}

// Runs with registry_mutex_ released, so the observer may call render() and other methods that
// lock this non-recursive mutex.
void DownloadManager::notify() const {
  if (observer_) observer_();
}

void DownloadManager::changedLocked(bool layout) {
  changes_.fetch_add(1, std::memory_order_release);
  if (!layout) return;
  layoutChanges_.fetch_add(1, std::memory_order_release);
  // Recounted rather than adjusted, so no caller has to work out which way a state moved: entries
  // in Running, Saved and Reconnecting store 2.
  running_.store(static_cast<std::size_t>(
                     std::count_if(active_.begin(), active_.end(),
                                   [](const auto& item) { return isRunning(item.second.state); })),
                 std::memory_order_release);
}

DownloadManager::StopOffer DownloadManager::allowStop(const std::string& id,
                                                      std::function<void()> stop) {
  {
    // The stop is stored before the entry becomes stoppable. In the other order, a cancel() in
    // between would remove the entry and find nothing to call.
    std::lock_guard lock(stops_mutex_);
    stops_.emplace_back(id, std::move(stop));
  }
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
  if (offered) notify();
  return StopOffer(*this, id);
}

DownloadManager::StopOffer DownloadManager::start(const std::string& id, const std::string& name,
                                                  DownloadKind kind, DownloadState state,
                                                  std::function<void()> stop) {
  {
    std::lock_guard lock(stops_mutex_);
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
  std::erase_if(stops_, [&id](const auto& item) { return item.first == id; });
}

std::optional<std::string> DownloadManager::cancel(const std::string& key) {
  std::string id;
  std::string name;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = findByKeyLocked(key);
    if (it == active_.end() || !it->second.stoppable) return std::nullopt;
    // Copied out before the erase, which destroys the node that `it` refers to.
    id = it->first;
    name = it->second.name;
    eraseLocked(it);
    changedLocked(true);
  }
  notify();
  std::lock_guard lock(stops_mutex_);
  // The slot is emptied before its callback runs, so a stop is called at most once. The callback
  // runs with stops_mutex_ held, so it must not make or destroy a StopOffer on this thread, which
  // would lock the same mutex again. If the transfer has already withdrawn its stop, nothing is
  // called and the name is still returned.
  for (auto& [stopId, stop] : stops_)
    if (stopId == id && stop) std::exchange(stop, nullptr)();
  return name;
}

std::string DownloadManager::render() const { return panelScript(snapshot()); }

DownloadManager::Rendered DownloadManager::renderWithChanges() const {
  // The copy is one consistent state; the script is built from it outside the lock, so no
  // download waits while the panel's markup is made.
  std::vector<std::pair<std::string, Download>> shown;
  Rendered rendered;
  {
    std::lock_guard lock(registry_mutex_);
    shown.assign(active_.begin(), active_.end());
    // The counts are written only under this lock, so they match the copy; a change made while the
    // script is built shows afterwards as a higher changes().
    rendered.changes = changes();
    rendered.layoutChanges = layoutChanges();
  }
  rendered.empty = shown.empty();
  rendered.script = panelScript(panelEntries(shown));
  return rendered;
}

std::vector<std::pair<std::string, Download>> DownloadManager::downloads() const {
  std::lock_guard lock(registry_mutex_);
  return {active_.begin(), active_.end()};
}

std::vector<std::pair<std::string, DownloadEntry>> DownloadManager::snapshot() const {
  return panelEntries(downloads());
}

}  // namespace kvx
