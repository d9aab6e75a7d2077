#pragma once
// Script writes to the clipboard (execCommand('copy'/'cut'), navigator.clipboard.write and
// writeText) only in frames of the application's origin. The engine allows them only on
// the user's click in the frame itself (its clipboard setting, one per page, stays off);
// this script, run in every frame before the frame's own, takes those calls away from
// frames of any other origin and lets the application's frames' writeText copy through
// the page bridge. UI thread only.

#include <QString>

class QWebEnginePage;

namespace kvx::qt {

// Adds the script to `page`'s scripts; `startOrigin` as BridgeTransport::originOf gives it.
void guardClipboard(QWebEnginePage* page, const QString& startOrigin);

}  // namespace kvx::qt
