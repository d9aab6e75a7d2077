#include "downloads/download_manager.h"

#include <algorithm>

#include "downloads/download_status.h"
#include "downloads/panel_script.h"
#include "downloads/transfer.h"

namespace kvx {

namespace {

template <typename Entries>
auto findEntry(Entries& entries, const std::string& id) {
  return std::find_if(entries.begin(), entries.end(),
                      [&id](const auto& item) { return item.first == id; });
}

}  // namespace

void DownloadManager::create(const std::string& id, const std::string& name) {
  DownloadEntry fresh;
  fresh.name = name;
  fresh.key = newDownloadId();
  std::lock_guard lock(registry_mutex_);
  auto it = findEntry(active_, id);
  if (it != active_.end()) {
    it->second = std::move(fresh);
  } else {
    active_.emplace_back(id, std::move(fresh));
  }
  changedLocked(true);
}

void DownloadManager::update(const std::string& id, std::optional<std::int64_t> percent,
                             std::optional<double> loaded_mb, std::optional<double> total_mb,
                             std::optional<std::string> status) {
  std::lock_guard lock(registry_mutex_);
  auto it = findEntry(active_, id);
  if (it == active_.end()) return;
  DownloadEntry& entry = it->second;
  if (percent) entry.percent = *percent;
  if (loaded_mb) entry.loaded_mb = *loaded_mb;
  if (total_mb) entry.total_mb = *total_mb;
  const bool newStatus = status && *status != entry.status;
  if (newStatus) {
    entry.status = std::move(*status);
    if (!statusLook(entry.status).running) entry.stoppable = false;
  }
  changedLocked(newStatus);
}

void DownloadManager::markSaved(const std::string& id, const std::string& path) {
  std::lock_guard lock(registry_mutex_);
  auto it = findEntry(active_, id);
  if (it == active_.end()) return;
  it->second.status = kSavedStatus;
  it->second.savedPath = path;
  it->second.stoppable = false;
  changedLocked(true);
}

std::optional<std::string> DownloadManager::savedPath(const std::string& key) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& [id, entry] : active_)
    if (entry.key == key && statusLook(entry.status).saved) return entry.savedPath;
  return std::nullopt;
}

void DownloadManager::remove(const std::string& id) {
  std::lock_guard lock(registry_mutex_);
  auto it = findEntry(active_, id);
  if (it == active_.end()) return;
  active_.erase(it);
  changedLocked(true);
}

void DownloadManager::changedLocked(bool layout) {
  changes_.fetch_add(1, std::memory_order_release);
  if (!layout) return;
  layoutChanges_.fetch_add(1, std::memory_order_release);
  running_.store(static_cast<std::size_t>(std::count_if(
                     active_.begin(), active_.end(),
                     [](const auto& item) { return statusLook(item.second.status).running; })),
                 std::memory_order_release);
}

DownloadManager::StopOffer DownloadManager::allowStop(const std::string& id,
                                                      std::function<void()> stop) {
  {
    std::lock_guard lock(stops_mutex_);
    stops_.emplace_back(id, std::move(stop));
  }
  std::lock_guard lock(registry_mutex_);
  auto it = findEntry(active_, id);
  if (it != active_.end() && statusLook(it->second.status).running) {
    it->second.stoppable = true;
    changedLocked(true);
  }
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
    auto it = std::find_if(active_.begin(), active_.end(),
                           [&key](const auto& item) { return item.second.key == key; });
    if (it == active_.end() || !it->second.stoppable) return std::nullopt;
    id = it->first;
    name = it->second.name;
    active_.erase(it);
    changedLocked(true);
  }
  std::lock_guard lock(stops_mutex_);
  for (auto& [stopId, stop] : stops_)
    if (stopId == id && stop) std::exchange(stop, nullptr)();
  return name;
}

std::string DownloadManager::render() const {
  std::lock_guard lock(registry_mutex_);
  return renderLocked();
}

std::string DownloadManager::renderLocked() const { return panelScript(active_); }

DownloadManager::Rendered DownloadManager::renderWithChanges() const {
  std::lock_guard lock(registry_mutex_);
  return {renderLocked(), changes(), layoutChanges(), active_.empty()};
}

std::vector<std::pair<std::string, DownloadEntry>> DownloadManager::snapshot() const {
  std::lock_guard lock(registry_mutex_);
  return active_;
}

}  // namespace kvx
