/*
 * Asks and tells the window system about a top-level window in device pixels: its size, place and
 * frame, the mouse button, and a move or resize in progress. Each function first tries x11(); when
 * that yields a window, it talks to the X server over Qt's own connection, and otherwise it takes
 * its fallback, which for geometry is Qt's logical numbers scaled by ratioOf(). Queries block
 * until the server replies, while changes are only sent off, so a size read straight after
 * setDeviceSize() may still be the old one if a window manager handles the request. Nothing is
 * remembered between calls.
 */
#include "adapters/qt/native_geometry.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <xcb/xcb.h>
#endif
#ifdef _WIN32
#include "adapters/win32/frameless_windows.h"
#endif

namespace kvx::qt {

namespace {

// The setters divide by this, so a ratio of zero or less becomes 1.
qreal ratioOf(QWidget* w) {
  const qreal r = w->devicePixelRatioF();
  return r > 0 ? r : 1.0;
}

#if defined(__linux__)
// The connection is borrowed from Qt and must not be closed here. An empty value tests false and
// sends the caller to its fallback.
struct X11Window {
  xcb_connection_t* connection = nullptr;
  xcb_window_t id = 0;
  explicit operator bool() const { return connection && id; }
};

// Empty when Qt runs on another platform plugin, such as Wayland, or while the widget has no
// window handle yet.
X11Window x11(QWidget* w) {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  QWindow* handle = w->windowHandle();
  if (!app || !handle) return {};
  // The window handle's id, not the widget's: changing the window flags (the on-top flag
  // of a return from the tray) gives the window a new native window, and QWidget::winId()
  // keeps naming the old, unmapped one.
  return {app->connection(), static_cast<xcb_window_t>(handle->winId())};
}
#endif

}  // namespace

QSize deviceSize(QWidget* w) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    auto cookie = xcb_get_geometry(win.connection, win.id);
    // A failed request gives a null reply and falls through to Qt's numbers. A reply belongs to
    // the caller and is released with free().
    if (auto* reply = xcb_get_geometry_reply(win.connection, cookie, nullptr)) {
      const QSize size(reply->width, reply->height);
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
    // A window manager may put the window inside a frame window, and plain geometry would then be
    // relative to that frame. Translating the window's own corner (0, 0) to the root gives its
    // place on the screen.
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
  // X refuses a width or height of 0, and a negative one would turn into a huge unsigned number.
  if (auto win = x11(w); win && width > 0 && height > 0) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(win.connection, win.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(win.connection);
    return;
  }
#endif
  const qreal r = ratioOf(w);
  // Rounds to whole logical pixels: 601 at a ratio of 1.5 is 400.67, so 401.
  w->resize(qRound(width / r), qRound(height / r));
}

void setDevicePosition(QWidget* w, int x, int y) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    // Negative coordinates survive the cast, as the server reads the low bits as a signed number.
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(win.connection, win.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(win.connection);
    return;
  }
#endif
  const qreal r = ratioOf(w);
  w->move(static_cast<int>(x / r), static_cast<int>(y / r));
}

std::optional<QMargins> deviceFrameExtents(QWidget* w) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    // The 1 asks only for an existing atom; none means that no program has used the name yet, so
    // there is no announcement to read.
    auto atomCookie = xcb_intern_atom(win.connection, 1, sizeof kName - 1, kName);
    auto* atom = xcb_intern_atom_reply(win.connection, atomCookie, nullptr);
    if (!atom) return std::nullopt;
    const xcb_atom_t name = atom->atom;
    std::free(atom);
    if (name == XCB_ATOM_NONE) return std::nullopt;
    auto cookie = xcb_get_property(win.connection, 0, win.id, name, XCB_ATOM_CARDINAL, 0, 4);
    auto* reply = xcb_get_property_reply(win.connection, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<QMargins> extents;
    // Four 32-bit values make 16 bytes. A property that is not set comes back with format 0 and
    // leaves the result empty.
    if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
      const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      // left, right, top, bottom
      extents = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                         static_cast<int>(v[3]));
    }
    std::free(reply);
    return extents;
  }
#endif
  // A frame of zero width on all sides counts as not announced here. Otherwise the margins are
  // scaled: 4 logical pixels at 1.5 give 6.
  const QRect frame = w->frameGeometry();
  const QRect inner = w->geometry();
  const QMargins logical(inner.left() - frame.left(), inner.top() - frame.top(),
                         frame.right() - inner.right(), frame.bottom() - inner.bottom());
  if (logical.isNull() || logical.left() < 0 || logical.top() < 0 || logical.right() < 0 ||
      logical.bottom() < 0)
    return std::nullopt;
  const qreal r = ratioOf(w);
  return QMargins(qRound(logical.left() * r), qRound(logical.top() * r),
                  qRound(logical.right() * r), qRound(logical.bottom() * r));
}

bool primaryButtonHeld(QWidget* w) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(win.connection)).data->root;
    auto* reply =
        xcb_query_pointer_reply(win.connection, xcb_query_pointer(win.connection, root), nullptr);
    if (!reply) return true;
    const bool held = reply->mask & XCB_BUTTON_MASK_1;
    std::free(reply);
    return held;
  }
#endif
  (void)w;
#ifdef _WIN32
  return win32::primaryButtonHeld();
#else
  return true;
#endif
}

void cancelSystemMoveResize(QWidget* w) {
#if defined(__linux__)
  if (auto win = x11(w)) {
    static constexpr char kName[] = "_NET_WM_MOVERESIZE";
    auto* atom = xcb_intern_atom_reply(
        win.connection, xcb_intern_atom(win.connection, 0, sizeof kName - 1, kName), nullptr);
    if (!atom) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(win.connection)).data->root;
    constexpr std::uint32_t kCancel = 11;  // _NET_WM_MOVERESIZE_CANCEL
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = win.id;
    message.type = atom->atom;
    message.data.data32[2] = kCancel;
    message.data.data32[3] = 1;  // the primary button
    message.data.data32[4] = 1;  // asked by an ordinary program
    std::free(atom);
    // Goes to the root window with the two substructure masks, because that is where a window
    // manager listens; the window concerned is named inside the message.
    xcb_send_event(win.connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(win.connection);
  }
#endif
  (void)w;
}

}  // namespace kvx::qt
