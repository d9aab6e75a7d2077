#pragma once
// The page's zoom: Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel in browser steps from 25 %
// to 500 %, one level for every window of the program, kept in settings.ini
// ("page/zoom"). It is the page's zoom only; the display scale stays as it is. UI thread
// only.

#include <QtGlobal>

class QKeyEvent;
class QWebEngineView;
class QWidget;

namespace kvx::qt {

// Gives `view` the program's zoom level and takes the zoom keys that come back unhandled
// from its page (and Ctrl+wheel over it) in `window`.
void addPageZoom(QWidget* window, QWebEngineView* view);

// The level after `current` one step in (+1) or out (-1); 0 gives 100 %.
qreal nextZoomLevel(qreal current, int direction);

}  // namespace kvx::qt
