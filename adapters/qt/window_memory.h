#pragma once
// Where the program's last window was when the program ended, kept in the settings by the
// rules of policy/placement.h, and given to the main window at the next start. UI thread
// only.

#include <QRect>
#include <optional>

#include "policy/placement.h"

class QWidget;

namespace kvx::qt {

struct KeptPlacement {
  QRect client;  // device pixels
  bool maximized = false;
};

// What the last run kept; no value when it kept nothing usable.
std::optional<KeptPlacement> keptPlacement();
void keepPlacement(QWidget* window);

// `kept` made fit for the screens there are now (kvx::restoredPlacement); the size is
// fitted later, with the frame, by keepOnScreen.
struct Restored {
  std::optional<QPoint> devicePosition;
  QSize logicalSize;
  bool maximized = false;
};
Restored restoredPlacement(const KeptPlacement& kept);

}  // namespace kvx::qt
