#include "downloads/downloads_service.h"

namespace kvx {

DownloadsService::DownloadsService(Platform& platform) : platform_(platform) {
  // Every change of the registry reaches the panel; nobody asks for a paint by hand.
  registry_.observe([this] { panelPainter_.request(); });
  platform_.windows.setPageChangedHandler([this] { panelPainter_.pageChanged(); });
  platform_.windows.setQuitQuestion([this] { return quitQuestion(); });
}

DownloadsService::~DownloadsService() {
  platform_.windows.setPageChangedHandler(nullptr);
  platform_.windows.setQuitQuestion(nullptr);
  // The delayed removals refresh through the painter, so they end first.
  registry_.stopTimers();
  panelPainter_.stop();
}

void DownloadsService::refreshPanel() { panelPainter_.request(); }

bool DownloadsService::endTransfers(std::chrono::milliseconds patience) {
  const bool ended = transfers_.cancelAll(platform_.http, patience);
  registry_.stopTimers();
  panelPainter_.stop();
  return ended;
}

}  // namespace kvx
