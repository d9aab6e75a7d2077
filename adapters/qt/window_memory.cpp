/*
 * Translates between the toolkit's windows and screens and the plain types of the placement rules,
 * which decide what is stored and how it is fitted. In one direction a snapshot of a live window
 * goes to the settings store. In the other, the stored rectangle is read back, and the caller
 * passes it on to be fitted to the screens connected now.
 */
#include "adapters/qt/window_memory.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "adapters/qt/native_geometry.h"
#include "adapters/qt/settings_store.h"

namespace kvx::qt {

namespace {

Rect fromQRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// The available geometry leaves out task bars and docks. It is in logical pixels, so the screen's
// ratio goes with it.
ScreenArea areaOf(const QScreen* screen) {
  return {fromQRect(screen->availableGeometry()), screen->devicePixelRatio()};
}

}  // namespace

std::optional<KeptPlacement> keptPlacement() {
  const auto kept = kvx::keptPlacement(settingsStore());
  if (!kept) return std::nullopt;
  const Rect& c = kept->client;
  return KeptPlacement{QRect(c.x, c.y, c.width, c.height), kept->maximized};
}

void keepPlacement(QWidget* w) {
  const Qt::WindowStates state = w->windowState();
  WindowNow now;
  now.maximized = state & Qt::WindowMaximized;
  now.fullScreen = state & Qt::WindowFullScreen;
  now.minimized = state & Qt::WindowMinimized;
  now.visible = w->isVisible();
  now.ratio = w->devicePixelRatioF();
  now.normal = fromQRect(w->normalGeometry());
  now.geometry = fromQRect(w->geometry());
  // Only a visible window in its normal state gets a device rectangle. In the other states the
  // native frame is not the one to come back to, and the rules have just the normal geometry and
  // the ratio to work with.
  if (now.visible && !(now.maximized || now.fullScreen || now.minimized)) {
    const QPoint position = devicePosition(w);
    const QSize size = deviceSize(w);
    now.device = Rect{position.x(), position.y(), size.width(), size.height()};
  }
  kvx::keepPlacement(settingsStore(), placementToKeep(now));
}

Restored restoredPlacement(const KeptPlacement& kept) {
  std::vector<ScreenArea> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(areaOf(screen));
  std::optional<ScreenArea> primary;
  // Without a primary screen the optional stays empty, and the rules are told so instead of being
  // given a zero-sized area.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) primary = areaOf(screen);
  const QRect& c = kept.client;
  const RestoredPlacement restored = kvx::restoredPlacement(
      {{c.x(), c.y(), c.width(), c.height()}, kept.maximized}, screens, primary);
  Restored out;
  if (restored.devicePosition)
    out.devicePosition = QPoint(restored.devicePosition->x, restored.devicePosition->y);
  out.logicalSize = QSize(restored.width, restored.height);
  out.maximized = restored.maximized;
  return out;
}

}  // namespace kvx::qt
