#pragma once
// The web engine's own downloads (QWebEngineProfile::downloadRequested): the save dialog
// in the engine's callback, the engine writing under a partial name in the chosen folder,
// and the core told of it all. UI thread only.

class QWebEngineProfile;

namespace kvx::qt {

// Watches every download of the profile, whatever page or origin started it. Running
// downloads are cancelled and their partial files deleted when the application ends.
void watchEngineDownloads(QWebEngineProfile* profile);

}  // namespace kvx::qt
