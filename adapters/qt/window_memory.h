#pragma once
// Where the program's last window was when the program ended, kept in settings.ini
// ("window/x", "window/y", "window/width", "window/height": the client area in device
// pixels, as it is when neither maximised nor full screen; "window/maximized") and given
// to the main window at the next start. UI thread only.

#include <QRect>
#include <optional>

class QWidget;

namespace kvx::qt {

struct KeptPlacement {
  QRect client;  // device pixels
  bool maximized = false;
};

// What the last run kept; no value when it kept nothing usable.
std::optional<KeptPlacement> keptPlacement();
void keepPlacement(QWidget* window);

// `kept` made fit for the screens there are now: the position stays only when some
// screen's usable area holds the client's centre (a screen that is gone means the
// primary one, at the toolkit's own place); the size is fitted later, with the frame,
// by keepOnScreen.
struct Restored {
  std::optional<QPoint> devicePosition;
  QSize logicalSize;
  bool maximized = false;
};
Restored restoredPlacement(const KeptPlacement& kept);

}  // namespace kvx::qt
