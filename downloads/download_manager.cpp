#include "downloads/download_manager.h"

#include <algorithm>

#include "downloads/panel_script.h"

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
  if (newStatus) entry.status = std::move(*status);
  changedLocked(newStatus);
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
  if (layout) layoutChanges_.fetch_add(1, std::memory_order_release);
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
