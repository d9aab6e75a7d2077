/*
 * Gives a window its full-screen keys and, when it is frameless, eight invisible grips along its
 * border. A press on a grip hands the resize to the window system, while one event filter on the
 * window moves or hides the grips as its size and state change. A second filter creates and
 * removes the Esc shortcut with full screen. Grips, filters and shortcuts are children of the
 * window and go away with it.
 */
#include "platform/qt/window_chrome.h"

#include <QEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>
#include <QWindow>
#include <array>

namespace kvx::qt {

namespace {

// Width of the resize edges in logical pixels; corners are a little larger to be found.
constexpr int kEdge = 5;
constexpr int kCorner = 12;

// One strip along an edge or one corner square, above the web view.
class ResizeGrip : public QWidget {
 public:
  ResizeGrip(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
      // The top left and bottom right corners share the diagonal that falls to the right; the
      // other two share the rising one.
      const bool falling =
          edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
      setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else {
      setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
  }

  // Puts the grip in its place in a window of the given logical size. In 800 x 600 the right edge
  // gets x 795, y 12 and 5 x 576, and the bottom right corner gets 788, 588 and 12 x 12. Edge
  // strips stop short of the corners, so no two grips overlap.
  void place(const QSize& size) {
    const int w = size.width();
    const int h = size.height();
    const int left = edges_ & Qt::LeftEdge ? 0 : edges_ & Qt::RightEdge ? w - kEdge : kCorner;
    const int top = edges_ & Qt::TopEdge ? 0 : edges_ & Qt::BottomEdge ? h - kEdge : kCorner;
    const bool corner =
        (edges_ & (Qt::LeftEdge | Qt::RightEdge)) && (edges_ & (Qt::TopEdge | Qt::BottomEdge));
    if (corner) {
      setGeometry(edges_ & Qt::LeftEdge ? 0 : w - kCorner, edges_ & Qt::TopEdge ? 0 : h - kCorner,
                  kCorner, kCorner);
    } else if (edges_ & (Qt::LeftEdge | Qt::RightEdge)) {
      setGeometry(left, kCorner, kEdge, h - 2 * kCorner);
    } else {
      setGeometry(kCorner, top, w - 2 * kCorner, kEdge);
    }
    // Siblings stacked above the grip would take its mouse events.
    raise();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // From here the window system follows the mouse and resizes the window itself; without a
    // native window there is nothing to resize.
    if (auto* handle = window()->windowHandle()) handle->startSystemResize(edges_);
    event->accept();
  }

 private:
  Qt::Edges edges_;
};

// Keeps the grips along the window's edges; none while the window fills the screen.
class GripLayout : public QObject {
 public:
  GripLayout(QWidget* window, std::array<ResizeGrip*, 8> grips)
      : QObject(window), window_(window), grips_(grips) {
    // The window may already have its size, in which case no event would come to place the grips.
    update();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange ||
         event->type() == QEvent::Show))
      update();
    // The filter only watches; returning true would keep the event from the window.
    return false;
  }

 private:
  void update() {
    // A window that fills the screen has no edge to drag, and visible grips would take clicks
    // meant for the page's border.
    const bool fills = window_->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
    for (auto* grip : grips_) {
      grip->setVisible(!fills);
      if (!fills) grip->place(window_->size());
    }
  }

  QWidget* window_;
  std::array<ResizeGrip*, 8> grips_;
};

}  // namespace

void toggleFullScreen(QWidget* window) {
  if (window->isFullScreen())
    window->showNormal();
  else
    window->showFullScreen();
}

void addWindowChrome(QWidget* window, bool frameless) {
  auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), window);
  f11->setContext(Qt::WindowShortcut);
  QObject::connect(f11, &QShortcut::activated, window, [window] { toggleFullScreen(window); });
  // Esc belongs to the page except in full screen: even a disabled shortcut would keep
  // the key from it, so this one exists only while the window fills the screen.
  struct EscWhileFull : QObject {
    explicit EscWhileFull(QWidget* w) : QObject(w), window(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched != window || event->type() != QEvent::WindowStateChange) return false;
      // State changes also arrive for minimising and maximising, so the test of esc keeps a second
      // shortcut from being made while one exists. Two on the same key would be ambiguous, and
      // neither would fire activated.
      if (window->isFullScreen() && !esc) {
        esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        esc->setContext(Qt::WindowShortcut);
        QObject::connect(esc, &QShortcut::activated, window, [w = window] { w->showNormal(); });
      } else if (!window->isFullScreen() && esc) {
        // Esc itself may have led here through showNormal(), with the shortcut still emitting its
        // signal, so it must not be deleted on the spot. Clearing the pointer lets the next full
        // screen make a new one.
        esc->deleteLater();
        esc = nullptr;
      }
      return false;
    }
    QWidget* window;
    QShortcut* esc = nullptr;
  };
  window->installEventFilter(new EscWhileFull(window));

  // A framed window is resized by the system's frame and needs only the keys.
  if (!frameless) return;
  std::array<ResizeGrip*, 8> grips{
      new ResizeGrip(window, Qt::LeftEdge),
      new ResizeGrip(window, Qt::RightEdge),
      new ResizeGrip(window, Qt::TopEdge),
      new ResizeGrip(window, Qt::BottomEdge),
      new ResizeGrip(window, Qt::TopEdge | Qt::LeftEdge),
      new ResizeGrip(window, Qt::TopEdge | Qt::RightEdge),
      new ResizeGrip(window, Qt::BottomEdge | Qt::LeftEdge),
      new ResizeGrip(window, Qt::BottomEdge | Qt::RightEdge),
  };
  window->installEventFilter(new GripLayout(window, grips));
}

}  // namespace kvx::qt
