// What the panel's controls and the end of the program ask of the downloads.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/utf8_path.h"
#include "downloads/downloads_service.h"

namespace kvx {

void DownloadsService::cancelDownload(const std::string& key) {
  if (!registry_.cancel(key))
    throw std::invalid_argument("no running download can be cancelled under this key");
}

void DownloadsService::showDownloadInFolder(const std::string& key) {
  // Only a path the registry holds reaches the file manager, never one from the page.
  const auto path = registry_.savedPath(key);
  if (!path) throw std::invalid_argument("no saved download is shown under this key");
  platform_.browser.showFolder(utf8FromPath(pathFromUtf8(*path).parent_path()));
}

std::optional<std::string> DownloadsService::quitQuestion() const {
  const std::size_t running = registry_.running();
  if (running == 0) return std::nullopt;
  if (running == 1) return std::string("1 download is still running. Quit and cancel it?");
  return std::to_string(running) + " downloads are still running. Quit and cancel them?";
}

}  // namespace kvx
