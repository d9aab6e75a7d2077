#include "adapters/qt/window_memory.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "adapters/qt/native_geometry.h"
#include "adapters/qt/settings_store.h"

namespace kvx::qt {

namespace {
const QString kX = QStringLiteral("window/x");
const QString kY = QStringLiteral("window/y");
const QString kWidth = QStringLiteral("window/width");
const QString kHeight = QStringLiteral("window/height");
const QString kMaximized = QStringLiteral("window/maximized");
// Beyond any screen of today: a figure past it is a damaged file, not a placement.
constexpr int kLargest = 100'000;

QRect roundedScale(const QRect& r, qreal ratio) {
  return QRect(qRound(r.x() * ratio), qRound(r.y() * ratio), qRound(r.width() * ratio),
               qRound(r.height() * ratio));
}

std::optional<int> number(const QSettings& settings, const QString& key, int low) {
  bool ok = false;
  const int value = settings.value(key).toInt(&ok);
  if (!ok || value < low || value > kLargest) return std::nullopt;
  return value;
}
}  // namespace

std::optional<KeptPlacement> keptPlacement() {
  const QSettings settings = settingsStore();
  const auto x = number(settings, kX, -kLargest);
  const auto y = number(settings, kY, -kLargest);
  const auto width = number(settings, kWidth, 1);
  const auto height = number(settings, kHeight, 1);
  if (!x || !y || !width || !height) return std::nullopt;
  return KeptPlacement{QRect(*x, *y, *width, *height), settings.value(kMaximized).toBool()};
}

void keepPlacement(QWidget* w) {
  const qreal ratio = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  const Qt::WindowStates state = w->windowState();
  const bool maximized = state & Qt::WindowMaximized;
  QRect client;
  if (state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    client = roundedScale(w->normalGeometry(), ratio);
  else if (w->isVisible())
    client = QRect(devicePosition(w), deviceSize(w));  // the window system's own word
  else
    client = roundedScale(w->geometry(), ratio);  // hidden (to the tray): as it was last seen
  if (client.width() <= 0 || client.height() <= 0) return;
  QSettings settings = settingsStore();
  settings.setValue(kX, client.x());
  settings.setValue(kY, client.y());
  settings.setValue(kWidth, client.width());
  settings.setValue(kHeight, client.height());
  settings.setValue(kMaximized, maximized);
}

Restored restoredPlacement(const KeptPlacement& kept) {
  Restored restored;
  restored.maximized = kept.maximized;
  const QPoint centre = kept.client.center();
  QScreen* home = nullptr;
  for (QScreen* screen : QGuiApplication::screens())
    if (roundedScale(screen->availableGeometry(), screen->devicePixelRatio()).contains(centre)) {
      home = screen;
      break;
    }
  if (home) restored.devicePosition = kept.client.topLeft();
  QScreen* screen = home ? home : QGuiApplication::primaryScreen();
  const qreal ratio = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
  restored.logicalSize = QSize(qMax(1, qRound(kept.client.width() / ratio)),
                               qMax(1, qRound(kept.client.height() / ratio)));
  return restored;
}

}  // namespace kvx::qt
