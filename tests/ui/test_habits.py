"""What every application window does, in the real program under a window manager (openbox)
with a tray (trayer) and a notification daemon (dunst): the window comes back where the user
left it, a click on a notification brings the window, the launcher entry carries the badge's
count, and "Start at login" writes and removes the autostart entry."""
import ctypes
import os
import re
import unittest

import harness
from harness import Client, Desktop, PageServer, wait_until, watch_bus

SCREEN = (1920, 1080)
SMALL = (1024, 768)
MINIMIZE_TO_TRAY = "window.kvx.api.minimizeToTray(); return 1;"


def setUpModule():
    global desktop, server
    desktop = Desktop(*SCREEN, window_manager=True)
    server = PageServer()
    server.pages["/kvx"] = "<!doctype html><html><body style='margin:0'><p>habits</p></body></html>"


def tearDownModule():
    server.stop()
    desktop.stop()


def client_area(on, wid):
    """X, Y, WIDTH, HEIGHT of the window's client area in root coordinates."""
    out = on.run("xwininfo", "-id", wid).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", out)[1])
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))


def net_state(on, wid):
    return on.run("xprop", "-id", wid, "_NET_WM_STATE").stdout


def maximise(on, wid):
    """Asks the window manager to maximise the window, as its title bar's button would."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    display = x11.XOpenDisplay(on.display.encode())
    atom = lambda name: x11.XInternAtom(display, name, 0)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(wid)
    event.xclient.message_type = atom(b"_NET_WM_STATE")
    event.xclient.format = 32
    for i, value in enumerate([1, atom(b"_NET_WM_STATE_MAXIMIZED_VERT"), atom(b"_NET_WM_STATE_MAXIMIZED_HORZ"), 1]):
        event.xclient.data[i] = value
    x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, (1 << 19) | (1 << 20), ctypes.byref(event))
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay(display)


def tray_icon():
    """Our icon in the tray as X, Y, WIDTH, HEIGHT and id, or None."""
    icons = harness.tray_icons(desktop)
    return icons[0] if icons else None


def menu_popup():
    """Geometry of our visible pop-up menu, or None."""
    icon = tray_icon()
    for wid in desktop.run("xdotool", "search", "--onlyvisible", "--class", "^kvx$").stdout.split():
        if (icon and int(wid) == int(icon["id"], 16)) or \
                "Override Redirect State: yes" not in desktop.run("xwininfo", "-id", wid).stdout:
            continue
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" not in desktop.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE").stdout:
            return harness.geometry(desktop, wid)
    return None


def open_menu(icon):
    """Right-clicks the icon until its menu shows (a click on a busy machine can come
    before the icon is ready for it); returns the menu's geometry."""
    for _ in range(3):
        desktop.run("xdotool", "mousemove", *centre(icon), "click", "3")
        try:
            return wait_until(menu_popup, timeout=5, what="tray menu")
        except AssertionError:
            pass
    return wait_until(menu_popup, timeout=5, what="tray menu")


def centre(g, fy=0.5):
    return str(g["X"] + g["WIDTH"] // 2), str(g["Y"] + int(g["HEIGHT"] * fy))


def counts(lines):
    """(count, count-visible) of each launcher-entry Update that carries a count."""
    out = []
    for block in "".join(lines).split("signal ")[1:]:
        if "member=Update" not in block or "application://kvx.desktop" not in block:
            continue
        count = re.search(r'"count"\s+variant\s+int64 (\d+)', block)
        visible = re.search(r'"count-visible"\s+variant\s+boolean (\w+)', block)
        if count and visible:
            out.append((int(count[1]), visible[1] == "true"))
    return out


class Started(unittest.TestCase):
    def start(self, on=None, data_home=None):
        client = Client(on or desktop, server, data_home=data_home)
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        wid = wait_until(lambda: harness.window_ids(on or desktop), what="window")[0]
        return client, wid


class WhereTheUserLeftIt(Started):
    def test_moved_resized_and_maximised_come_back_and_keep_inside_a_smaller_screen(self):
        first, wid = self.start()
        # The very first start: the standard size.
        self.assertEqual(client_area(desktop, wid)[2:], (1500, 900))
        desktop.run("xdotool", "windowsize", wid, "1000", "640")
        desktop.run("xdotool", "windowmove", wid, "230", "170")
        wait_until(lambda: client_area(desktop, wid) == (230, 170, 1000, 640), timeout=10,
                   what=f"moved and resized, at {client_area(desktop, wid)}")
        first.stop()
        self.assertEqual(first.proc.returncode, 0)

        again, wid = self.start(data_home=first.data_home)
        wait_until(lambda: client_area(desktop, wid) == (230, 170, 1000, 640), timeout=10,
                   what=f"back where it was, at {client_area(desktop, wid)}")
        self.assertNotIn("MAXIMIZED", net_state(desktop, wid))
        maximise(desktop, wid)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in net_state(desktop, wid), timeout=10, what="maximised")
        server.run("window.kvx.api.closeApp(); return 1;")  # closed by the page this time
        self.assertEqual(again.wait_exit(), 0)

        # Maximised again; hidden to the tray and quit from there, it keeps the size and place
        # it has when not maximised.
        third, wid = self.start(data_home=first.data_home)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in net_state(desktop, wid), timeout=10,
                   what="maximised after the restart")
        server.run(MINIMIZE_TO_TRAY)
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="hidden to the tray")
        server.run("window.kvx.api.closeApp(); return 1;")
        self.assertEqual(third.wait_exit(), 0)
        with open(os.path.join(first.data_home, "KVX", "settings.ini")) as f:
            kept = dict(line.strip().split("=", 1) for line in f if "=" in line)
        self.assertEqual(kept, {"x": "230", "y": "170", "width": "1000", "height": "640", "maximized": "true"})

        # On a smaller screen, the window kept on the big one's right half opens inside it.
        small = Desktop(*SMALL, tray=False, notifications=False, window_manager=True)
        self.addCleanup(small.stop)
        with open(os.path.join(first.data_home, "KVX", "settings.ini"), "w") as f:
            f.write("[window]\nx=1100\ny=300\nwidth=1000\nheight=640\nmaximized=false\n")
        fourth, wid = self.start(on=small, data_home=first.data_home)

        def inside():
            x, y, w, h = client_area(small, wid)
            return x >= 0 and y >= 0 and x + w <= SMALL[0] and y + h <= SMALL[1]
        wait_until(inside, timeout=10, what=f"inside {SMALL}, at {client_area(small, wid)}")
        self.assertEqual(client_area(small, wid)[2:], (1000, 640))
        shot = os.path.join(fourth.tmp, "small.png")
        small.screenshot(shot)
        fourth.stop()


class NotificationClick(Started):
    def click_notification(self):
        desktop.run("dunstctl", "close-all")  # those of earlier tests, so ours is the first
        wait_until(lambda: desktop.run("dunstctl", "count", "displayed").stdout.strip() == "0", timeout=10,
                   what="no notification shown")
        server.call("show_notification", "Новое письмо", "click me")
        wait_until(lambda: desktop.run("dunstctl", "count", "displayed").stdout.strip() not in ("", "0"),
                   timeout=10, what="notification shown")
        desktop.run("dunstctl", "action", "0")

    def front_window(self):
        """The one window of ours, once it is shown, not minimised, and has the focus. (Raising
        it sets and clears "stay on top", which gives it a new native window.)"""
        def front():
            ids = harness.window_ids(desktop)
            if len(ids) != 1 or "_NET_WM_STATE_HIDDEN" in net_state(desktop, ids[0]):
                return None
            return ids[0] if desktop.run("xdotool", "getactivewindow").stdout.strip() == ids[0] else None
        return wait_until(front, timeout=10, what="window shown, in front and focused")

    def test_a_click_brings_the_minimised_window_to_the_front(self):
        client, wid = self.start()
        server.call("minimize")
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_state(desktop, wid), timeout=10, what="minimised")
        self.click_notification()
        self.front_window()

    def test_a_click_on_a_web_notification_reaches_its_onclick_and_raises_the_window(self):
        client, wid = self.start()
        self.assertEqual(server.run("return await Notification.requestPermission()"), "granted")
        server.call("minimize")
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_state(desktop, wid), timeout=10, what="minimised")
        desktop.run("dunstctl", "close-all")
        wait_until(lambda: desktop.run("dunstctl", "count", "displayed").stdout.strip() == "0", timeout=10,
                   what="no notification shown")
        server.run("window.clicks = []; window.note = new Notification('Web note', {body: 'click me'});"
                   " note.onclick = (e) => clicks.push(e.type); return 1;")
        wait_until(lambda: desktop.run("dunstctl", "count", "displayed").stdout.strip() not in ("", "0"),
                   timeout=10, what="notification shown")
        desktop.run("dunstctl", "action", "0")
        self.front_window()
        wait_until(lambda: server.run("return window.clicks") == ["click"], timeout=10, what="the page's onclick")

    def test_a_click_brings_the_window_back_from_the_tray(self):
        client, wid = self.start()
        server.run(MINIMIZE_TO_TRAY)
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="hidden to the tray")
        wait_until(tray_icon, timeout=10, what="tray icon")
        self.click_notification()
        self.front_window()
        wait_until(lambda: tray_icon() is None, timeout=10, what="tray icon gone")


class LauncherCount(Started):
    def test_the_launcher_entry_follows_the_badge(self):
        lines = watch_bus(self, desktop, "interface='com.canonical.Unity.LauncherEntry'")
        client, wid = self.start()
        server.call("show_notification", "one", "first")
        server.call("show_notification", "two", "second")
        wait_until(lambda: len(counts(lines)) >= 2, timeout=10, what="two counts")
        server.call("reset_tray_badge")
        wait_until(lambda: len(counts(lines)) >= 3, timeout=10, what="cleared")
        self.assertEqual(counts(lines), [(1, True), (2, True), (0, False)])


class StartAtLogin(Started):
    def test_the_tray_entry_writes_and_removes_the_autostart_entry(self):
        client, wid = self.start()
        entry = os.path.join(client.env["XDG_CONFIG_HOME"], "autostart", "kvx.desktop")
        server.run(MINIMIZE_TO_TRAY)
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="hidden to the tray")
        icon = harness.shown_tray_icon(desktop)

        def choose():
            menu = open_menu(icon)
            # Restore, Start at login, Use hardware acceleration, Reset permissions, Quit: the second.
            desktop.run("xdotool", "mousemove", *centre(menu, 0.3), "click", "1")
            wait_until(lambda: menu_popup() is None, timeout=10, what="menu closed")

        self.assertFalse(os.path.exists(entry))  # off by default
        choose()
        wait_until(lambda: os.path.exists(entry), timeout=10, what="autostart entry written")
        with open(entry) as f:
            text = f.read()
        self.assertIn("[Desktop Entry]\n", text)
        self.assertIn("Type=Application\n", text)
        self.assertIn(f'Exec="{os.path.realpath(harness.BINARY)}"\n', text)

        # The menu shows it checked now (a picture to look at), and a second choice removes it.
        menu = open_menu(icon)
        desktop.grab(menu["X"], menu["Y"], menu["WIDTH"], menu["HEIGHT"],
                     keep=os.path.join(client.tmp, "start-at-login-menu.png"))
        desktop.run("xdotool", "key", "Escape")
        wait_until(lambda: menu_popup() is None, timeout=10, what="menu closed")
        choose()
        wait_until(lambda: not os.path.exists(entry), timeout=10, what="autostart entry removed")
        self.assertIsNone(client.proc.poll())


if __name__ == "__main__":
    unittest.main()
