#pragma once
// Where the program's last window was when the program ended, kept under "window/x",
// "window/y", "window/width", "window/height" (the client area in device pixels, as it is
// when neither maximised nor full screen) and "window/maximized", and where it may go at
// the next start.

#include <optional>
#include <vector>

#include "base/window_placement.h"
#include "platform/settings_store.h"

namespace kvx {

struct KeptPlacement {
  Rect client;  // device pixels
  bool maximized = false;
  bool operator==(const KeptPlacement&) const = default;
};

// What the last run kept; no value when it kept nothing usable (a missing or damaged
// figure, one beyond any screen, an empty size).
std::optional<KeptPlacement> keptPlacement(SettingsStore& store);
// An empty client is not kept.
void keepPlacement(SettingsStore& store, const KeptPlacement& placement);

// The window as it is when the program ends.
struct WindowNow {
  bool maximized = false;
  bool fullScreen = false;
  bool minimized = false;
  bool visible = true;
  double ratio = 1.0;            // device pixels per logical pixel
  Rect normal{};                 // logical: the place it goes back to from those states
  Rect geometry{};               // logical: where the toolkit last saw it
  std::optional<Rect> device{};  // device pixels, the window system's own word while visible
};
// What to keep of it: the normal place when maximised, full screen or minimised; else the
// window system's place when shown; else (hidden to the tray) as it was last seen.
KeptPlacement placementToKeep(const WindowNow& window);

struct ScreenArea {
  Rect available;  // logical
  double ratio = 1.0;
};
struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};
struct RestoredPlacement {
  std::optional<Position> devicePosition;  // none: the toolkit's own place
  int width = 1;                           // logical
  int height = 1;
  bool maximized = false;
};
// `kept` made fit for the screens there are now (the primary first): the position stays
// only when some screen's usable area holds the client's centre; a screen that is gone
// means the primary one, at the toolkit's own place. The size is fitted later, with the
// frame, by keepInside.
RestoredPlacement restoredPlacement(const KeptPlacement& kept,
                                    const std::vector<ScreenArea>& screens,
                                    std::optional<ScreenArea> primary);

}  // namespace kvx
