#pragma once
// What a window frame gives and a frameless window must give itself: edges and corners
// that resize it through the system's own resize, with the resize cursors, and on Windows
// the system's window commands (Win+Up, Win+Down, snapping, the window menu); and for every
// window F11 to toggle full screen and Esc to leave it, and a smallest size for the user's
// resizing. UI thread only.

#include <Qt>

class QWidget;

namespace kvx::qt {

// Call once the window's content is in place; the grips go above it.
void addWindowChrome(QWidget* window, bool frameless);

// Full screen on and off, as the page's toggleFullscreen does it.
void toggleFullScreen(QWidget* window);

// Maximised or back to its size before, as a double-click on a title bar does; nothing in
// full screen.
void toggleMaximized(QWidget* window);

// Leaves the maximised state first, so that a size given next is the window's own.
void leaveMaximized(QWidget* window);

// The system's move of the window (no edges) or its resize by `edges`, for a press of the
// primary button: only while that button is still held, and ended when it is let go, so
// that a press and release with no time between (a touchpad tap) never leaves the window
// following the pointer.
void startUserMoveOrResize(QWidget* window, Qt::Edges edges = {});

// Lets the page's resizeWindow give the window a size below the smallest one the user can
// resize it to. `width`, `height` in device pixels.
void allowPageSize(QWidget* window, int width, int height);

}  // namespace kvx::qt
