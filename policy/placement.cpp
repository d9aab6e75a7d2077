/*
 * Saves a window's place at the end of a run and works out where it may stand at the next start.
 * placementToKeep picks the client rectangle and keepPlacement writes it; later keptPlacement
 * reads and checks it, and restoredPlacement fits it to the screens present. The kept rectangle is
 * in device pixels while the screens and the restored size are logical, so logical figures are
 * multiplied by the ratio on the way in and the size is divided by it on the way out.
 */
#include "policy/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "policy/kept_values.h"

namespace kvx {

namespace {

constexpr const char* kX = "window/x";
constexpr const char* kY = "window/y";
constexpr const char* kWidth = "window/width";
constexpr const char* kHeight = "window/height";
constexpr const char* kMaximized = "window/maximized";
// Beyond any screen of today: a figure past it is a damaged file, not a placement.
constexpr int kLargest = 100'000;

int roundedInt(double value) { return static_cast<int>(std::lround(value)); }

// Each figure is rounded by itself, halves away from zero: at 1.5 an x of 101 becomes 152 and one
// of -101 becomes -152.
Rect roundedScale(const Rect& r, double ratio) {
  return {roundedInt(r.x * ratio), roundedInt(r.y * ratio), roundedInt(r.width * ratio),
          roundedInt(r.height * ratio)};
}

std::optional<int> keptFigure(SettingsStore& store, const char* key, int low) {
  const auto value = keptNumber(store.value(key));
  // The range is checked before the cast, so the value fits an int. `low` lets a position be
  // negative, as on a screen left of the primary, while a size starts at 1.
  if (!value || *value < low || *value > kLargest) return std::nullopt;
  return static_cast<int>(*value);
}

// The toolkit's rule: the last pixel of a rectangle is inside it, the centre rounds down.
bool holdsPoint(const Rect& area, int x, int y) {
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

}  // namespace

std::optional<KeptPlacement> keptPlacement(SettingsStore& store) {
  const auto x = keptFigure(store, kX, -kLargest);
  const auto y = keptFigure(store, kY, -kLargest);
  const auto width = keptFigure(store, kWidth, 1);
  const auto height = keptFigure(store, kHeight, 1);
  if (!x || !y || !width || !height) return std::nullopt;
  return KeptPlacement{{*x, *y, *width, *height}, keptFlag(store.value(kMaximized))};
}

void keepPlacement(SettingsStore& store, const KeptPlacement& placement) {
  const Rect& client = placement.client;
  // Turned away before the first write, so the figures kept earlier stay together as a set.
  if (client.width <= 0 || client.height <= 0) return;
  store.setValue(kX, std::to_string(client.x));
  store.setValue(kY, std::to_string(client.y));
  store.setValue(kWidth, std::to_string(client.width));
  store.setValue(kHeight, std::to_string(client.height));
  store.setValue(kMaximized, flagText(placement.maximized));
}

KeptPlacement placementToKeep(const WindowNow& window) {
  const double ratio = window.ratio > 0 ? window.ratio : 1.0;
  KeptPlacement kept;
  kept.maximized = window.maximized;
  // These states are asked about first, because `device` tells where the window is now and not the
  // place it goes back to.
  if (window.maximized || window.fullScreen || window.minimized)
    kept.client = roundedScale(window.normal, ratio);
  else if (window.visible && window.device)
    kept.client = *window.device;
  else
    kept.client = roundedScale(window.geometry, ratio);
  return kept;
}

RestoredPlacement restoredPlacement(const KeptPlacement& kept,
                                    const std::vector<ScreenArea>& screens,
                                    std::optional<ScreenArea> primary) {
  RestoredPlacement restored;
  restored.maximized = kept.maximized;
  const Rect& client = kept.client;
  // Done in 64 bits so that the doubling cannot overflow. With x 100 and width 800 the pixels run
  // from 100 to 899, and (200 + 799) / 2 gives 499.
  const int centreX = static_cast<int>((std::int64_t{client.x} * 2 + client.width - 1) / 2);
  const int centreY = static_cast<int>((std::int64_t{client.y} * 2 + client.height - 1) / 2);
  const auto home = std::find_if(screens.begin(), screens.end(), [&](const ScreenArea& screen) {
    return holdsPoint(roundedScale(screen.available, screen.ratio), centreX, centreY);
  });
  if (home != screens.end()) restored.devicePosition = Position{client.x, client.y};
  // With neither a home screen nor a primary one the ratio falls back to 1, and the size passes
  // unchanged.
  const std::optional<ScreenArea> screen = home != screens.end() ? *home : primary;
  const double ratio = screen && screen->ratio > 0 ? screen->ratio : 1.0;
  // The size follows the ratio of the screen chosen above: 1200 device pixels give 800 at 1.5 and
  // 600 at 2. The max keeps a tiny client from rounding to 0.
  restored.width = std::max(1, roundedInt(client.width / ratio));
  restored.height = std::max(1, roundedInt(client.height / ratio));
  return restored;
}

}  // namespace kvx
