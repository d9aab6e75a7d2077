#include "platform/qt/screen_fit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "app/window_placement.h"

namespace kvx::qt {

namespace {

// The window manager frames and places a window within this time of its first show;
// later moves and resizes are the user's or the page's and are left alone.
constexpr qint64 kSettleMs = 2000;

// The frame that framed windows got last; the estimate for the next one. UI thread.
FrameMargins lastFrame;

Rect toRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QRect scaled(const QRect& r, qreal ratio) {
  return QRect(static_cast<int>(r.x() * ratio), static_cast<int>(r.y() * ratio),
               static_cast<int>(r.width() * ratio), static_cast<int>(r.height() * ratio));
}

FrameMargins scaled(const FrameMargins& m, qreal ratio) {
  return {qRound(m.left * ratio), qRound(m.top * ratio), qRound(m.right * ratio),
          qRound(m.bottom * ratio)};
}

// Moves and shrinks a shown window whose frame lies outside the usable area.
void fitShown(QWidget* w) {
  if (w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
    return;
  const QRect frame = w->frameGeometry();
  const QRect client = w->geometry();
  const FrameMargins margins{client.left() - frame.left(), client.top() - frame.top(),
                             frame.right() - client.right(), frame.bottom() - client.bottom()};
  if (margins != FrameMargins{}) lastFrame = margins;
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = w->screen();
  if (!screen) return;
  const Rect placed = keepInside(toRect(client), margins, toRect(screen->availableGeometry()));
  if (placed == toRect(client)) return;
  if (placed.width != client.width() || placed.height != client.height())
    w->resize(placed.width, placed.height);
  w->move(placed.x - margins.left, placed.y - margins.top);  // move() places the frame
}

class ShowWatch : public QObject {
 public:
  explicit ShowWatch(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::Show:
        if (!shown_.isValid()) {
          shown_.start();
          // A window manager that frames without moving sends nothing more to react to.
          QTimer::singleShot(kSettleMs / 4, this, [this] { check(); });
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
  void check() {
    if (!window_ || !window_->isVisible()) return;
    if (shown_.elapsed() > kSettleMs) {
      window_->removeEventFilter(this);
      deleteLater();
      return;
    }
    fitShown(window_);
  }

  QPointer<QWidget> window_;
  QElapsedTimer shown_;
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
    const FrameMargins frame = framed ? scaled(lastFrame, ratio) : FrameMargins{};
    Rect client{devicePosition ? devicePosition->x() : area.x() + frame.left,
                devicePosition ? devicePosition->y() : area.y() + frame.top,
                static_cast<int>(w->width() * ratio), static_cast<int>(w->height() * ratio)};
    const Rect placed = keepInside(client, frame, toRect(area));
    if (placed.width != client.width || placed.height != client.height)
      w->resize(static_cast<int>(placed.width / ratio), static_cast<int>(placed.height / ratio));
    if (devicePosition) devicePosition = QPoint(placed.x, placed.y);
  }
  w->installEventFilter(new ShowWatch(w));
}

}  // namespace kvx::qt
