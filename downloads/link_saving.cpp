#include <optional>
#include <string>

#include "downloads/download_status.h"
#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "downloads/resuming_get.h"
#include "downloads/transfer.h"

namespace kvx {

namespace {

constexpr const char* kNoImagePath = "Не выбран путь для сохранения изображения";
constexpr const char* kImageSaved = "Изображение сохранено в ";

HttpRequest linkRequest(const std::string& url) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.followRedirects = true;
  request.waitTimeoutSeconds = kWaitTimeoutSeconds;
  return request;
}

// The entry of a link download on the panel, as its tries go; a stop from the panel
// ends the transfer at its next chunk.
class EntryProgress : public ResumeObserver {
 public:
  EntryProgress(DownloadsService& downloads, const std::string& id, const StopSwitch& stop)
      : downloads_(downloads), id_(id), stop_(stop) {}

  void answered(std::int64_t from, std::int64_t total) override {
    total_ = total;
    downloads_.registry().update(id_, percentOf(from), toMb(from), toMb(total), kDownloading);
    downloads_.refreshPanel();
  }
  // The status stays as it is, so the chunk updates leave it out.
  void received(std::int64_t bytes) override {
    if (stop_.stopped()) throw HttpError("cancelled", "the transfer was cancelled");
    downloads_.registry().update(id_, percentOf(bytes), toMb(bytes));
    downloads_.refreshPanel();
  }
  void reconnecting() override {
    downloads_.registry().update(id_, std::nullopt, std::nullopt, std::nullopt, kReconnecting);
    downloads_.refreshPanel();
  }

 private:
  std::int64_t percentOf(std::int64_t bytes) const { return total_ > 0 ? bytes * 100 / total_ : 0; }
  DownloadsService& downloads_;
  const std::string& id_;
  const StopSwitch& stop_;
  std::int64_t total_ = 0;
};

}  // namespace

void DownloadsService::saveImage(const std::string& imageUrl) {
  auto path = askSavePath(platform_.windows, imageSuggestedName(imageUrl));
  if (!path) {
    platform_.log.line(kNoImagePath);
    return;
  }
  auto hold = transfers_.hold();
  std::optional<PartialFile> file;
  ResumeObserver quiet;
  fetchResuming(platform_.http, transfers_, resumePolicy_, linkRequest(imageUrl), *path, file,
                quiet);
  file->commit();
  platform_.log.line(kImageSaved + *path);
}

void DownloadsService::saveObject(const std::string& url) {
  auto id = newDownloadId();
  auto name = linkSuggestedName(url, platform_.log);
  auto path = askSavePath(platform_.windows, name);
  if (!path) return;
  auto hold = transfers_.hold();

  const std::string shown = chosenFileName(*path);
  registry_.create(id, shown);
  registry_.update(id, std::nullopt, std::nullopt, std::nullopt, kConnecting);
  const StopSwitch stop;
  const auto stopOffer = registry_.allowStop(id, stop.trigger());
  refreshPanel();

  std::optional<PartialFile> file;
  try {
    auto request = linkRequest(url);
    request.stop = stop.flag();
    EntryProgress progress(*this, id, stop);
    fetchResuming(platform_.http, transfers_, resumePolicy_, std::move(request), *path, file,
                  progress);
    file->commit();
  } catch (const std::exception& e) {
    if (file) file->close();
    if (stop.stopped()) {
      // The entry left the panel with the click; the older file at the path stays.
      if (file) file->discard();
      platform_.log.line(kDownloadCancelled + shown);
      throw DownloadFailed(kCancelledByUser);
    }
    const std::string failure = kDownloadFailed + oneLine(e.what());
    platform_.log.line(failure);
    if (file) file->discard();
    registry_.update(id, std::nullopt, std::nullopt, std::nullopt, kFailedStatus);
    refreshPanel();
    removeDownloadLater(id, kFailedRemovalDelay);
    throw DownloadFailed(failure);
  }
  registry_.markSaved(id, *path);
  refreshPanel();
  removeDownloadLater(id, kSavedRemovalDelay);
}

}  // namespace kvx
