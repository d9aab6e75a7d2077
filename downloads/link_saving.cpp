#include <optional>
#include <string>

#include "bridge/api.h"
#include "downloads/download_status.h"
#include "downloads/file_names.h"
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

// "Content-Length": missing or empty gives 0; anything but a decimal number is an error.
std::int64_t declaredLength(const HttpResponse& response) {
  auto value = response.header("Content-Length");
  if (!value || value->empty()) return 0;
  auto length = parseDecimal(*value);
  if (!length) throw HttpError("protocol", "the Content-Length of the answer is not a number");
  return *length;
}

}  // namespace

void Api::saveImage(const std::string& image_url) {
  auto path = askSavePath(platform_.windows, imageSuggestedName(image_url));
  if (!path) {
    platform_.log.line(kNoImagePath);
    return;
  }
  auto hold = transfers_.hold();
  auto response = platform_.http.send(linkRequest(image_url));
  requireSuccess(*response);
  auto declared = declaredLength(*response);
  PartialFile file(*path);
  auto received = copyBody(*response, file, [](std::int64_t) {});
  if (received < declared)
    throw HttpError("read", "the answer ended after " + std::to_string(received) + " of " +
                                std::to_string(declared) + " bytes");
  file.commit();
  platform_.log.line(kImageSaved + *path);
}

void Api::saveObject(const std::string& url) {
  auto id = newDownloadId();
  auto name = linkSuggestedName(url, platform_.log);
  auto path = askSavePath(platform_.windows, name);
  if (!path) return;
  auto hold = transfers_.hold();

  const std::string shown = chosenFileName(*path);
  downloadManager.create(id, shown);
  downloadManager.update(id, std::nullopt, std::nullopt, std::nullopt, kConnecting);
  const StopSwitch stop;
  const auto stopOffer = downloadManager.allowStop(id, stop.trigger());
  refreshPanel();

  std::optional<PartialFile> file;
  try {
    auto request = linkRequest(url);
    request.stop = stop.flag();
    auto response = platform_.http.send(request);
    requireSuccess(*response);
    auto size = declaredLength(*response);
    const bool sized = size > 0;
    const double totalMb = sized ? toMb(size) : 0.0;
    downloadManager.update(id, 0, 0.0, totalMb, kDownloading);
    refreshPanel();

    file.emplace(*path);
    // The status stays "Downloading..." from here, so the chunk updates leave it out.
    copyBody(*response, *file, [&](std::int64_t received) {
      if (stop.stopped()) throw HttpError("cancelled", "the transfer was cancelled");
      downloadManager.update(id, sized ? received * 100 / size : 0, toMb(received), totalMb);
      refreshPanel();
    });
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
    downloadManager.update(id, std::nullopt, std::nullopt, std::nullopt, kFailedStatus);
    refreshPanel();
    removeDownloadLater(id, kFailedRemovalDelay);
    throw DownloadFailed(failure);
  }
  downloadManager.markSaved(id, *path);
  refreshPanel();
  removeDownloadLater(id, kSavedRemovalDelay);
}

}  // namespace kvx
