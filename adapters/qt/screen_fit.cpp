#include "adapters/qt/screen_fit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "adapters/qt/native_geometry.h"
#include "base/window_placement.h"

namespace kvx::qt {

namespace {

// The window manager frames and places a window soon after its first show (on a busy
// machine, seconds later). The watch ends a moment after the window first stands framed
// inside the screen, or at the latest after kLongestWatchMs; later moves and resizes are
// the user's or the page's and are left alone.
constexpr qint64 kLongestWatchMs = 20000;
constexpr qint64 kGraceMs = 1000;
constexpr int kPollMs = 200;

// The frame that framed windows got last, in device pixels; the estimate for the next
// one. UI thread.
FrameMargins lastFrame;

Rect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QRect scaled(const QRect& r, qreal ratio) {
  return QRect(static_cast<int>(r.x() * ratio), static_cast<int>(r.y() * ratio),
               static_cast<int>(r.width() * ratio), static_cast<int>(r.height() * ratio));
}

// Puts a shown window where it was wanted (or where it is) and inside the usable area.
// The true client geometry comes from the window system, since Qt's own may lag behind the
// manager's moves. True when the window stands where it should.
bool fitShown(QWidget* w, const std::optional<QPoint>& wanted, bool framed) {
  if (w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
    return true;
  const qreal ratio = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  // The window manager's own word on the frame: Qt does not always learn it (seen on a
  // busy machine). Until it is there, the frame of the framed windows before stands in.
  FrameMargins margins = framed ? lastFrame : FrameMargins{};
  if (const auto extents = deviceFrameExtents(w); extents && !extents->isNull()) {
    margins = {extents->left(), extents->top(), extents->right(), extents->bottom()};
    lastFrame = margins;
  }
  const QRect frame = w->frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = w->screen();
  if (!screen) return true;
  const QPoint position = devicePosition(w);
  const QSize size = deviceSize(w);
  const Rect now{position.x(), position.y(), size.width(), size.height()};
  Rect client = now;
  if (wanted) {
    client.x = wanted->x();
    client.y = wanted->y();
  }
  const Rect placed =
      keepInside(client, margins, toRect(scaled(screen->availableGeometry(), ratio)));
  if (placed == now) return true;
  if (placed.width != now.width || placed.height != now.height)
    setDeviceSize(w, placed.width, placed.height);
  setDevicePosition(w, placed.x, placed.y);
  return false;
}

constexpr char kWatchName[] = "kvx-keep-on-screen";

class ShowWatch : public QObject {
 public:
  // `wanted`: the client position asked for, held until the window stands there (with its
  // frame, when `framed`).
  ShowWatch(QWidget* window, std::optional<QPoint> wanted, bool framed)
      : QObject(window), window_(window), wanted_(wanted), framed_(framed) {
    setObjectName(QString::fromLatin1(kWatchName));
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        if (!shown_.isValid()) {
          shown_.start();
          // A window manager that frames without moving sends nothing to react to.
          poll();
        }
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (shown_.isValid()) QTimer::singleShot(0, this, [this] { check(); });
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void poll() {
    QTimer::singleShot(kPollMs, this, [this] {
      check();
      if (shown_.isValid() && shown_.elapsed() <= kLongestWatchMs) poll();
    });
  }

  void check() {
    if (!window_ || !window_->isVisible()) return;
    if (shown_.elapsed() > kLongestWatchMs ||
        (settled_.isValid() && settled_.elapsed() > kGraceMs)) {
      window_->removeEventFilter(this);
      deleteLater();
      return;
    }
    const auto extents = deviceFrameExtents(window_);
    const bool hasFrame = extents && !extents->isNull();
    if (fitShown(window_, wanted_, framed_) && (hasFrame || !framed_)) {
      wanted_.reset();
      if (!settled_.isValid()) settled_.start();
    } else {
      settled_.invalidate();
    }
  }

  QPointer<QWidget> window_;
  std::optional<QPoint> wanted_;
  bool framed_;
  QElapsedTimer shown_;
  QElapsedTimer settled_;  // since the window first stood where it should
};

}  // namespace

void keepOnScreen(QWidget* w, std::optional<QPoint>& devicePosition, bool framed) {
  const qreal ratio = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  QScreen* screen = nullptr;
  if (devicePosition)
    screen = QGuiApplication::screenAt(QPoint(static_cast<int>(devicePosition->x() / ratio),
                                              static_cast<int>(devicePosition->y() / ratio)));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = scaled(screen->availableGeometry(), ratio);
    const FrameMargins frame = framed ? lastFrame : FrameMargins{};
    Rect client{devicePosition ? devicePosition->x() : area.x() + frame.left,
                devicePosition ? devicePosition->y() : area.y() + frame.top,
                static_cast<int>(w->width() * ratio), static_cast<int>(w->height() * ratio)};
    const Rect placed = keepInside(client, frame, toRect(area));
    if (placed.width != client.width || placed.height != client.height)
      w->resize(static_cast<int>(placed.width / ratio), static_cast<int>(placed.height / ratio));
    if (devicePosition) {
      devicePosition = QPoint(placed.x, placed.y);
      // Placed through the window's own geometry, a position names the client's corner to
      // the window manager (static gravity), not the frame's: the frame does not push it.
      w->winId();
      if (QWindow* handle = w->windowHandle())
        handle->setGeometry(
            QRect(qRound(placed.x / ratio), qRound(placed.y / ratio), w->width(), w->height()));
    }
  }
  w->installEventFilter(new ShowWatch(w, devicePosition, framed));
}

void stopKeepingOnScreen(QWidget* w) {
  const auto watches =
      w->findChildren<QObject*>(QString::fromLatin1(kWatchName), Qt::FindDirectChildrenOnly);
  for (QObject* watch : watches) {
    w->removeEventFilter(watch);
    delete watch;
  }
}

}  // namespace kvx::qt
