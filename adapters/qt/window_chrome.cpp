#include "adapters/qt/window_chrome.h"

#include <QEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>

#include "adapters/qt/native_geometry.h"

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "adapters/win32/frameless_windows.h"
#include "base/windows_api.h"
#endif

namespace kvx::qt {

namespace {

// Width of the resize edges in logical pixels; corners are a little larger to be found.
constexpr int kEdge = 5;
constexpr int kCorner = 12;
// The smallest size the user can resize a window to, in logical pixels: the page still
// has room to show something. The page's own resizeWindow may go below it.
constexpr int kUserMinimumWidth = 400;
constexpr int kUserMinimumHeight = 300;
// How often a running system move or resize looks whether the button is still held.
constexpr int kButtonPollMs = 40;

// Cancels the window manager's move or resize once the primary button is up. After a
// drag the window manager has ended it already and ignores the cancel; after a tap whose
// release came before the move began, only the cancel ends it.
class ButtonWatch : public QObject {
 public:
  explicit ButtonWatch(QWidget* window) : QObject(window), window_(window) {
    timer_.setInterval(kButtonPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (primaryButtonHeld(window_)) return;
      timer_.stop();
      cancelSystemMoveResize(window_);
      deleteLater();
    });
    timer_.start();
  }

 private:
  QWidget* window_;
  QTimer timer_;
};

// One strip along an edge or one corner square, above the web view.
class ResizeGrip : public QWidget {
 public:
  ResizeGrip(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
      const bool falling =
          edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
      setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else {
      setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
  }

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
    raise();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    startUserMoveOrResize(window(), edges_);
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
    update();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange ||
         event->type() == QEvent::Show))
      update();
    return false;
  }

 private:
  void update() {
    const bool fills = window_->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
    for (auto* grip : grips_) {
      grip->setVisible(!fills);
      if (!fills) grip->place(window_->size());
    }
  }

  QWidget* window_;
  std::array<ResizeGrip*, 8> grips_;
};

#ifdef _WIN32
// The window's own native window once it exists (none before it is first shown).
void* nativeWindow(QWidget* window) {
  QWindow* handle = window->windowHandle();
  return handle && handle->handle() ? reinterpret_cast<void*>(handle->winId()) : nullptr;
}

// Hands every native window's messages to the Win32 side first, which answers those of
// frameless windows that would give them a frame again.
class FramelessMessages : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type != "windows_generic_MSG") return false;
    const auto* msg = static_cast<const MSG*>(message);
    std::intptr_t answer = 0;
    if (!win32::answerFramelessMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam, &answer))
      return false;
    *result = answer;
    return true;
  }
};

// A frameless window keeps the system's window commands (its keys, the window menu),
// given again to each native window the widget gets.
class SystemCommands : public QObject {
 public:
  explicit SystemCommands(QWidget* window) : QObject(window), window_(window) {
    static auto* const messages = [] {
      auto* filter = new FramelessMessages;
      QCoreApplication::instance()->installNativeEventFilter(filter);
      return filter;
    }();
    (void)messages;
    // What the window menu offers follows these flags; the toolkit keeps their styles.
    window->setWindowFlags(window->windowFlags() | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ &&
        (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show))
      if (void* native = nativeWindow(window_)) win32::keepSystemCommands(native);
    return false;
  }

 private:
  QWidget* window_;
};
#endif

}  // namespace

void toggleFullScreen(QWidget* window) {
  if (window->isFullScreen())
    window->showNormal();
  else
    window->showFullScreen();
}

void toggleMaximized(QWidget* window) {
  if (window->isFullScreen()) return;
#ifdef _WIN32
  // The system's maximised state, which its keys and menus also change; the toolkit's own
  // maximising of a frameless window is a move to the work area that they do not see.
  if (void* native = nativeWindow(window); native && win32::toggleMaximized(native)) return;
#endif
  window->setWindowState(window->windowState() ^ Qt::WindowMaximized);
}

void leaveMaximized(QWidget* window) {
#ifdef _WIN32
  if (void* native = nativeWindow(window); native && win32::leaveMaximized(native)) return;
#endif
  if (window->windowState() & Qt::WindowMaximized)
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
}

void startUserMoveOrResize(QWidget* window, Qt::Edges edges) {
  QWindow* handle = window->windowHandle();
  // The press reached us late: it is over already, and the window stays where it is.
  if (!handle || !primaryButtonHeld(window)) return;
  const bool started = edges ? handle->startSystemResize(edges) : handle->startSystemMove();
  if (started) new ButtonWatch(window);
}

void allowPageSize(QWidget* window, int width, int height) {
  const qreal ratio = window->devicePixelRatioF() > 0 ? window->devicePixelRatioF() : 1.0;
  const QSize floor = window->minimumSize();
  const QSize asked(static_cast<int>(width / ratio), static_cast<int>(height / ratio));
  if (asked.width() < floor.width() || asked.height() < floor.height())
    window->setMinimumSize(floor.boundedTo(asked.expandedTo(QSize(1, 1))));
}

void addWindowChrome(QWidget* window, bool frameless) {
  // Never above the size the window opens with (a toggle of a window the page made smaller).
  window->setMinimumSize(QSize(kUserMinimumWidth, kUserMinimumHeight).boundedTo(window->size()));

  auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), window);
  f11->setContext(Qt::WindowShortcut);
  QObject::connect(f11, &QShortcut::activated, window, [window] { toggleFullScreen(window); });
  // Esc belongs to the page except in full screen: even a disabled shortcut would keep
  // the key from it, so this one exists only while the window fills the screen.
  struct EscWhileFull : QObject {
    explicit EscWhileFull(QWidget* w) : QObject(w), window(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched != window || event->type() != QEvent::WindowStateChange) return false;
      if (window->isFullScreen() && !esc) {
        esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        esc->setContext(Qt::WindowShortcut);
        QObject::connect(esc, &QShortcut::activated, window, [w = window] { w->showNormal(); });
      } else if (!window->isFullScreen() && esc) {
        esc->deleteLater();
        esc = nullptr;
      }
      return false;
    }
    QWidget* window;
    QShortcut* esc = nullptr;
  };
  window->installEventFilter(new EscWhileFull(window));

  if (!frameless) return;
#ifdef _WIN32
  new SystemCommands(window);
#endif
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
