#include <optional>
#include <string>

#include "base/thread_priority.h"
#include "downloads/download_lifecycle.h"
#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "downloads/http_answer.h"
#include "downloads/log_line.h"
#include "downloads/resuming_get.h"
#include "downloads/save_path.h"

namespace kvx {

namespace {

constexpr const char* kNoImagePath = "Не выбран путь для сохранения изображения";
constexpr const char* kImageSaved = "Изображение сохранено в ";

// Carries the session of the page: the engine's cookies as they are at each try.
HttpRequest linkRequest(const std::string& url, CookieJar& cookies) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.followRedirects = true;
  request.waitTimeoutSeconds = kWaitTimeoutSeconds;
  request.cookies = [&cookies] { return cookies.current(); };
  return request;
}

// The entry of a link download on the panel, as its tries go; a stop from the panel
// ends the transfer at its next chunk.
class EntryProgress : public ResumeObserver {
 public:
  explicit EntryProgress(DownloadLifecycle& download) : download_(download) {}

  void answered(std::int64_t from, std::int64_t total) override { download_.running(from, total); }
  void received(std::int64_t bytes) override {
    // Checked before the count is passed on, so a stopped download leaves by exception without
    // reporting this chunk.
    download_.throwIfStopped();
    download_.received(bytes);
  }
  void reconnecting() override { download_.reconnecting(); }

 private:
  DownloadLifecycle& download_;
};

}  // namespace

void DownloadsService::saveImage(const std::string& imageUrl) {
  auto path = askSavePath(platform_.windows, imageSuggestedName(imageUrl));
  if (!path) {
    platform_.log.line(kNoImagePath);
    return;
  }
  auto hold = transfers_.hold();
  lowerThreadPriority();  // the page's frames come before the transfer's bytes
  std::optional<PartialFile> file;
  ResumeObserver quiet;
  fetchResuming(platform_.http, transfers_, resumePolicy_, linkRequest(imageUrl, cookieJar_), *path,
                file, quiet);
  file->commit();
  platform_.log.line(kImageSaved + *path);
}

void DownloadsService::saveObject(const std::string& url) {
  auto name = linkSuggestedName(url, platform_.log);
  auto path = askSavePath(platform_.windows, name);
  if (!path) return;
  auto hold = transfers_.hold();
  lowerThreadPriority();  // the page's frames come before the transfer's bytes

  DownloadLifecycle download(registry_, platform_.log, chosenFileName(*path));
  try {
    auto request = linkRequest(url, cookieJar_);
    request.stop = download.stop().flag();
    EntryProgress progress(download);
    fetchResuming(platform_.http, transfers_, resumePolicy_, std::move(request), *path,
                  download.file(), progress);
    download.commit(*path);
  } catch (const std::exception& e) {
    throw DownloadFailed(download.failed(kDownloadFailed + oneLine(e.what())));
  }
  download.saved(*path);
}

}  // namespace kvx
