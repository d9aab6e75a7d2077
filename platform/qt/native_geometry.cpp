/*
 * Reads and sets a widget's size and position in device pixels. Where Qt runs on X11, each
 * function talks to the X server about the native window; elsewhere, or when a query brings no
 * reply, it converts Qt's logical values with the widget's pixel ratio. The setters send their
 * request without checking its outcome.
 */
#include "platform/qt/native_geometry.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#if defined(__linux__)
#include <xcb/xcb.h>
#endif

namespace kvx::qt {

namespace {

qreal ratioOf(QWidget* w) {
  const qreal r = w->devicePixelRatioF();
  return r > 0 ? r : 1.0;
}

#if defined(__linux__)
struct X11Window {
  xcb_connection_t* connection = nullptr;
  xcb_window_t id = 0;
  explicit operator bool() const { return connection && id; }
};

X11Window x11(QWidget* w) {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Tested before winId(), which would otherwise create a native window as a side effect; the
  // empty result sends the caller down the Qt path.
  if (!app || !w->windowHandle()) return {};
  return {app->connection(), static_cast<xcb_window_t>(w->winId())};
}
#endif

}  // namespace

QSize deviceSize(QWidget* w) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    auto cookie = xcb_get_geometry(win.connection, win.id);
    if (auto* reply = xcb_get_geometry_reply(win.connection, cookie, nullptr)) {
      const QSize size(reply->width, reply->height);
      // xcb allocates replies with malloc and leaves them to the caller to free.
      std::free(reply);
      return size;
    }
  }
#endif
  const qreal r = ratioOf(w);
  return {static_cast<int>(w->width() * r), static_cast<int>(w->height() * r)};
}

QPoint devicePosition(QWidget* w) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    const xcb_setup_t* setup = xcb_get_setup(win.connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The window's own x and y are relative to its parent, which may be a window manager's frame,
    // so its origin is translated to root coordinates.
    auto cookie = xcb_translate_coordinates(win.connection, win.id, root, 0, 0);
    if (auto* reply = xcb_translate_coordinates_reply(win.connection, cookie, nullptr)) {
      const QPoint position(reply->dst_x, reply->dst_y);
      std::free(reply);
      return position;
    }
  }
#endif
  const qreal r = ratioOf(w);
  return {static_cast<int>(w->x() * r), static_cast<int>(w->y() * r)};
}

void setDeviceSize(QWidget* w, int width, int height) {
#if defined(__linux__)
  // X refuses a window of zero width or height, so such sizes go through Qt instead.
  if (auto win = x11(w); win && width > 0 && height > 0) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(win.connection, win.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // xcb only queues the request, and no reply is awaited here that would push it out.
    xcb_flush(win.connection);
    return;
  }
#endif
  const qreal r = ratioOf(w);
  // Rounded, so that at ratio 1.5 a width of 1000 becomes 667 and deviceSize() computes 1000
  // again; cutting off would give 666 and then 999.
  w->resize(qRound(width / r), qRound(height / r));
}

void setDevicePosition(QWidget* w, int x, int y) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    // A negative coordinate, left of or above the root's origin, keeps its two's complement bits
    // in the cast, and the server reads it as signed again.
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(win.connection, win.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(win.connection);
    return;
  }
#endif
  const qreal r = ratioOf(w);
  w->move(static_cast<int>(x / r), static_cast<int>(y / r));
}

}  // namespace kvx::qt
