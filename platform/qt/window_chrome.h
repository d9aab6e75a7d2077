#pragma once
// What a window frame gives and a frameless window must give itself: edges and corners
// that resize it through the system's own resize, with the resize cursors; and for every
// window F11 to toggle full screen and Esc to leave it. UI thread only.

class QWidget;

namespace kvx::qt {

// Call once the window's content is in place; the grips go above it.
void addWindowChrome(QWidget* window, bool frameless);

// Full screen on and off, as the page's toggleFullscreen does it.
void toggleFullScreen(QWidget* window);

}  // namespace kvx::qt
