#pragma once
// The page's zoom: Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel in the steps of
// policy/zoom.h, one level for every window of the program, kept in the settings. It is
// the page's zoom only; the display scale stays as it is. UI thread only.

class QKeyEvent;
class QWebEngineView;
class QWidget;

namespace kvx::qt {

// Gives `view` the program's zoom level and takes the zoom keys that come back unhandled
// from its page (and Ctrl+wheel over it) in `window`.
void addPageZoom(QWidget* window, QWebEngineView* view);

}  // namespace kvx::qt
