#pragma once
// Keeps a new top-level window inside the usable area of the screen it opens on: before
// it is shown (with the frame it will likely get) and again once the window manager has
// framed and placed it. UI thread only.

#include <QPoint>
#include <optional>

class QWidget;

namespace kvx::qt {

// `window` is not shown yet; `devicePosition` is where it is to open (device pixels), or
// no value for the toolkit's placement. Shrinks the window and moves the position so that
// they fit, and watches the window for a short while after it is first shown.
void keepOnScreen(QWidget* window, std::optional<QPoint>& devicePosition, bool framed);

// Ends that watch: a size that the page asks for stands as asked, even beyond the screen.
void stopKeepingOnScreen(QWidget* window);

}  // namespace kvx::qt
