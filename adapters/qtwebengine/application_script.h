#pragma once
// Scripts that the program puts into every page of the application itself: the main
// frame of pages of the start origin, in every window, at every load.

#include <QString>
#include <QWebEngineScript>

namespace kvx::qt {

// `source`, to run once the document has been parsed, and only where the page's origin
// (scheme, host, port, as BridgeTransport::originOf gives it) is `startOrigin`: the offline
// page (a data: address) and pages of other origins are left alone.
QWebEngineScript applicationScript(const QString& startOrigin, const QString& source);

}  // namespace kvx::qt
