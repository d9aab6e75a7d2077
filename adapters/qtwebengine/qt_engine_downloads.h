#pragma once
// The web engine's own downloads (QWebEngineProfile::downloadRequested): the save dialog
// in the engine's callback, the engine writing under a partial name in the chosen folder,
// and the core told of it all through its handler. UI thread only.

#include "platform/engine_download_source.h"

class QWebEngineProfile;

namespace kvx::qt {

// Watches every download of the profile, whatever page or origin started it. Running
// downloads are cancelled and their partial files deleted when the application ends.
// `profile` must outlive this object.
class QtEngineDownloads : public EngineDownloadSource {
 public:
  explicit QtEngineDownloads(QWebEngineProfile* profile);
  void setHandler(EngineDownloadHandler* handler) override { handler_ = handler; }

 private:
  EngineDownloadHandler* handler_ = nullptr;
};

}  // namespace kvx::qt
