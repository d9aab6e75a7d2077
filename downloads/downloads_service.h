#pragma once
// The downloads of the program: the registry, the panel painter, the transfers under way and
// the tries of a broken transfer, with the page's saving operations and the panel's controls.
// Its saving operations are defined beside their transfers (link_saving.cpp,
// archive_download.cpp, panel_controls.cpp). Every operation runs on a
// worker thread of its own (never the UI thread) and reports failure by throwing an
// exception whose message reaches the page.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "downloads/cookie_jar.h"
#include "downloads/download_registry.h"
#include "downloads/engine_download_tracker.h"
#include "downloads/panel_painter.h"
#include "downloads/resuming_get.h"
#include "downloads/running_transfers.h"
#include "platform/platform_set.h"

namespace kvx {

class DownloadsService {
 public:
  // Answers the window system's quit question and repaints the panel when the page changes.
  explicit DownloadsService(Platform& platform);
  DownloadsService(const DownloadsService&) = delete;
  DownloadsService& operator=(const DownloadsService&) = delete;
  // Only tests destroy the service; the program ends through endTransfers() instead.
  ~DownloadsService();

  // The tries of a broken link, image or engine download. Set before the first transfer
  // starts (tests shorten the waits); read by the transfers' threads.
  void setResumePolicy(const ResumePolicy& policy) { resumePolicy_ = policy; }
  const ResumePolicy& resumePolicy() const { return resumePolicy_; }

  void saveImage(const std::string& imageUrl);
  void removeDownloadLater(const std::string& downloadId, double delay = 2.5);
  void saveObject(const std::string& url);
  void savePostDownload(const Json& payloadJson);
  void cancelDownload(const std::string& key);
  void showDownloadInFolder(const std::string& key);

  // What to ask before the user ends the program while downloads run; no value when none
  // runs. Lock-free: the UI thread asks it.
  std::optional<std::string> quitQuestion() const;

  // Its changes reach the panel by themselves (the painter observes it).
  DownloadRegistry& registry() { return registry_; }
  RunningTransfers& transfers() { return transfers_; }
  // Waits until the panel shows the registry's latest state (tests and benchmarks).
  bool settlePanel(std::chrono::milliseconds timeout) { return panelPainter_.settle(timeout); }
  std::uint64_t panelPaints() const { return panelPainter_.paints(); }
  // The end of the program: cancels the transfers under way, waits (at most `patience`)
  // until each has deleted its partial file, then stops the delayed removals and the
  // panel painter. Call once the event loop has returned; any thread but the UI thread.
  // True when every transfer had cleaned up in time.
  bool endTransfers(std::chrono::milliseconds patience);

 private:
  Platform& platform_;
  DownloadRegistry registry_;
  ResumePolicy resumePolicy_;
  PanelPainter panelPainter_{registry_, platform_.windows, platform_.taskbar};
  RunningTransfers transfers_;
  // The engine's cookies, which link and image downloads send.
  CookieJar cookieJar_;
  // The web engine's own downloads, handed to the platform's engine where it has one.
  EngineDownloadTracker engineDownloads_{registry_, transfers_, resumePolicy_, platform_.log};
};

}  // namespace kvx
