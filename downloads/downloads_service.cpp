#include "downloads/downloads_service.h"

namespace kvx {

DownloadsService::DownloadsService(Platform& platform) : platform_(platform) {
  // Every change of the registry reaches the panel; nobody asks for a paint by hand.
  registry_.addObserver(panelPainter_);
  platform_.windows.setPageChangedHandler([this] { panelPainter_.pageChanged(); });
  platform_.windows.setQuitQuestion([this] { return quitQuestion(); });
  if (platform_.engineDownloads) platform_.engineDownloads->setHandler(&engineDownloads_);
  if (platform_.cookies) platform_.cookies->setObserver(&cookieJar_);
}

DownloadsService::~DownloadsService() {
  platform_.windows.setPageChangedHandler(nullptr);
  platform_.windows.setQuitQuestion(nullptr);
  if (platform_.engineDownloads) platform_.engineDownloads->setHandler(nullptr);
  if (platform_.cookies) platform_.cookies->setObserver(nullptr);
  engineDownloads_.stop();
  // The delayed removals refresh through the painter, so they end first.
  registry_.stopTimers();
  panelPainter_.stop();
}

bool DownloadsService::endTransfers(std::chrono::milliseconds patience) {
  const bool ended = transfers_.cancelAll(platform_.http, patience);
  engineDownloads_.stop();
  registry_.stopTimers();
  panelPainter_.stop();
  return ended;
}

void DownloadsService::removeDownloadLater(const std::string& downloadId, double delay) {
  registry_.removeLater(downloadId, delay);
}

}  // namespace kvx
