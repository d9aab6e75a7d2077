/*
 * Turns downloads into the values drawn for them: panelEntries applies panelEntry to each pair,
 * and panelEntry asks statusText for the wording. No state is kept between calls, so an entry is a
 * snapshot that later changes to its download don't reach.
 */
#include "downloads/download_view.h"

namespace kvx {

namespace {
constexpr const char* kStarting = "Starting...";
constexpr const char* kConnecting = "Connecting...";
constexpr const char* kDownloading = "Downloading...";
constexpr const char* kPreparing = "Preparing archive...";
constexpr const char* kDownloadingArchive = "Downloading archive...";
constexpr const char* kReconnecting = "Reconnecting...";
constexpr const char* kSavedStatus = "Saved";
constexpr const char* kFailedStatus = "Failed";
}  // namespace

// The view points at a string literal, so it outlives `download`.
std::string_view statusText(const Download& download) {
  const bool archive = download.kind == DownloadKind::Archive;
  switch (download.state) {
    case DownloadState::Starting:
      return kStarting;
    case DownloadState::Connecting:
      return archive ? kPreparing : kConnecting;
    case DownloadState::Running:
      return archive ? kDownloadingArchive : kDownloading;
    case DownloadState::Reconnecting:
      return kReconnecting;
    case DownloadState::Saved:
      return kSavedStatus;
    case DownloadState::Failed:
      return kFailedStatus;
  }
  return kStarting;
}

DownloadEntry panelEntry(const Download& download) {
  DownloadEntry entry;
  entry.name = download.name;
  // An unannounced size becomes 0, which skips the division and leaves percent and total_mb at 0.
  const std::int64_t total = download.announced.value_or(0);
  if (total > 0) {
    // Multiplied before the integer division: 50 of 200 bytes gives 5000 / 200 = 25, where 50 /
    // 200 would already be 0.
    entry.percent = download.received * 100 / total;
    entry.total_mb = toMb(total);
  }
  entry.loaded_mb = toMb(download.received);
  entry.status = statusText(download);
  entry.state = download.state;
  entry.key = download.key;
  entry.stoppable = download.stoppable && isRunning(download.state);
  entry.savedPath = download.savedPath;
  return entry;
}

std::vector<std::pair<std::string, DownloadEntry>> panelEntries(
    const std::vector<std::pair<std::string, Download>>& downloads) {
  std::vector<std::pair<std::string, DownloadEntry>> entries;
  entries.reserve(downloads.size());
  // Input order is kept, each id staying with its entry.
  for (const auto& [id, download] : downloads) entries.emplace_back(id, panelEntry(download));
  return entries;
}

}  // namespace kvx
