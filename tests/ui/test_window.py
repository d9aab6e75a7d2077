"""Window controls, the frame toggle, the window icon and closing, in the real program."""
import os
import shutil
import tempfile
import threading
import time
import unittest

import harness
from harness import Client, Desktop, PageError, PageServer, wait_until


def setUpModule():
    global desktop, server
    desktop = Desktop(tray=False)
    server = PageServer()
    server.pages["/kvx"] = "<html><body style='margin:0'><p id='p'>window</p></body></html>"


def tearDownModule():
    server.stop()
    desktop.stop()


def geometry(window_id):
    out = desktop.run("xdotool", "getwindowgeometry", "--shell", window_id).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def net_wm_icon(window_id):
    """The window's icon property as plain numbers (xprop's own picture of a large icon is empty)."""
    return desktop.run("xprop", "-id", window_id, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON").stdout


def motif_decorated(window_id):
    """False when the window asks the window manager for no frame."""
    out = desktop.run("xprop", "-id", window_id, "_MOTIF_WM_HINTS").stdout
    if "not found" in out or "=" not in out:
        return True
    fields = [int(v.strip(), 0) for v in out.split("=", 1)[1].split(",")]
    return not (fields[0] & 2) or fields[2] != 0


class Scaling(unittest.TestCase):
    def test_resize_uses_device_pixels_at_each_scale(self):
        for scale, expected in (("1", (401, 301)), ("1.25", (501, 376)), ("1.5", (601, 451))):
            with self.subTest(scale=scale):
                client = Client(desktop, server, env={"QT_SCALE_FACTOR": scale})
                try:
                    client.wait_line("Start application")
                    server.call("resizeWindow", 401, 301)
                    wid = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
                    wait_until(lambda: (geometry(wid)["WIDTH"], geometry(wid)["HEIGHT"]) == expected,
                               timeout=5, what=f"size {expected}, got {geometry(wid)}")
                    with self.assertRaises(PageError):
                        server.call("resizeWindow", "401", 301)
                    self.assertEqual((geometry(wid)["WIDTH"], geometry(wid)["HEIGHT"]), expected)
                finally:
                    client.cleanup()


class Controls(unittest.TestCase):
    def setUp(self):
        self.client = Client(desktop, server)
        self.client.wait_line("Start application")

    def tearDown(self):
        self.client.cleanup()

    def test_toggle_replaces_the_window_at_its_place(self):
        old = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
        self.assertFalse(motif_decorated(old))
        server.call("resizeWindow", 800, 600)
        desktop.run("xdotool", "windowmove", old, "120", "80")
        wait_until(lambda: geometry(old)["X"] == 120, timeout=5, what="moved")
        # The calling page goes away with its window, so its call never reports back.
        server.run("window.kvx.api.toggleFrameless(); return 1;")
        self.client.wait_line("Width and height changed")
        self.assertIn("Scaled width: 826, Scaled height: 671", self.client.log())
        self.assertIn("Width change: 674, Height change: 229", self.client.log())
        self.assertIn("Width and height changed differently.", self.client.log())
        new = wait_until(lambda: [w for w in harness.window_ids(desktop) if w != old], what="new window")[0]
        wait_until(lambda: old not in harness.window_ids(desktop), what="old window gone")
        g = geometry(new)
        # The log carries the creation size; the window keeps the old one's client size.
        self.assertEqual((g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]), (120, 80, 800, 600))
        self.assertTrue(motif_decorated(new))
        self.assertIsNone(self.client.proc.poll())
        # The new page has the bridge and the context menu.
        wait_until(lambda: server.run("return typeof window.kvx") == "object", what="new page")
        self.assertEqual(server.run("return document.querySelectorAll('#contextMenu').length"), 1)
        server.run("window.kvx.api.toggleFrameless(); return 1;")
        wait_until(lambda: "Scaled width: 813, Scaled height: 636" in self.client.log(), what="second toggle")
        wait_until(lambda: len(harness.window_ids(desktop)) == 1 and new not in harness.window_ids(desktop),
                   what="back to one frameless window")
        self.assertFalse(motif_decorated(harness.window_ids(desktop)[0]))

    def test_create_window_alone_adds_a_window_and_operations_stay_on_the_first(self):
        first = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
        server.call("create_window", False)
        wait_until(lambda: len(harness.window_ids(desktop)) == 2, what="second window")
        server.call("resizeWindow", 500, 400, )
        wait_until(lambda: geometry(first)["WIDTH"] == 500, timeout=5, what="first resized")
        second = [w for w in harness.window_ids(desktop) if w != first][0]
        self.assertNotEqual(geometry(second)["WIDTH"], 500)
        # Either page may take the command; closeApp closes the first window whichever runs it.
        server.run("setTimeout(() => window.kvx.api.closeApp(), 100); return 1;")  # answer first
        wait_until(lambda: harness.window_ids(desktop) == [second], what="first closed")
        self.assertIsNone(self.client.proc.poll())
        # The remaining window's page closes the program.
        wait_until(lambda: server.run("return typeof window.kvx") == "object", what="bridge in second window")
        server.run("setTimeout(() => window.kvx.api.closeApp(), 100); return 1;")  # answer first
        self.assertEqual(self.client.wait_exit(), 0)

    def test_a_right_click_shows_the_menu_in_every_application_page(self):
        def right_click_shows_menu(where, page):
            """A real right-click at `where` (root coordinates) opens the menu in the page that
            answers `page` (a condition in script), where it is the only one."""
            wait_until(lambda: server.run(f"return ({page}) && !!document.getElementById('contextMenu')"),
                       what="menu in the page")
            server.run("const m = document.getElementById('contextMenu'); if (m) m.style.display = 'none'; return 1;")
            desktop.run("xdotool", "mousemove", *map(str, where), "click", "3")
            return wait_until(lambda: server.run(f"return ({page}) ? [document.getElementById('contextMenu')"
                                                 ".style.display, document.querySelectorAll('#contextMenu').length]"
                                                 " : null") == ["block", 1], timeout=5, what="menu shown")

        right_click_shows_menu((600, 400), "true")
        self.assertEqual(self.client.log().count("Start application"), 1)

        server.run("setTimeout(() => location.reload(), 0); return 1;")
        wait_until(lambda: server.run("return performance.getEntriesByType('navigation')[0].type") == "reload",
                   what="reloaded page")
        right_click_shows_menu((600, 400), "true")

        old = harness.window_ids(desktop)[0]
        server.run("window.kvx.api.toggleFrameless(); return 1;")
        wait_until(lambda: harness.window_ids(desktop) and old not in harness.window_ids(desktop), what="toggled")
        wait_until(lambda: server.run("return typeof window.kvx") == "object", what="new page")
        right_click_shows_menu((600, 400), "true")

        # A further window: either page may take a command, so the first one is marked.
        server.run("window.__first = true; return 1;")
        server.call("create_window", True)
        wait_until(lambda: len(harness.window_ids(desktop)) == 2, what="second window")
        wait_until(lambda: server.run("return window.__first ? null : typeof window.kvx") == "object",
                   what="page of the second window")
        right_click_shows_menu((600, 400), "!window.__first")  # the newer window lies on top
        self.assertEqual(self.client.log().count("Start application"), 1)

    def test_script_dialogs_carry_the_program_name(self):
        for script, answer in (("alert('a note')", None), ("confirm('sure?')", True), ("prompt('name?', 'x')", "x")):
            with self.subTest(script=script):
                server.run(f"window.__answer = 'none'; setTimeout(() => {{ window.__answer = {script}; }}, 0); return 1;")
                dialog = wait_until(lambda: [w for w in harness.window_ids(desktop)
                                             if "window id" in desktop.run("xprop", "-id", w, "WM_TRANSIENT_FOR").stdout],
                                    timeout=10, what="a dialog titled KVX")[0]
                self.assertEqual(desktop.run("xdotool", "search", "--onlyvisible", "--name", "^Javascript").stdout, "")

                def answered():  # the first key may come before the dialog takes keys
                    desktop.run("xdotool", "windowfocus", dialog)
                    desktop.run("xdotool", "key", "Return")
                    time.sleep(0.3)
                    return len(harness.window_ids(desktop)) == 1
                wait_until(answered, timeout=10, what="dialog answered")
                wait_until(lambda: server.run("return window.__answer") != "none", what="the page goes on")
                self.assertEqual(server.run("return window.__answer"), answer)

    def test_close_app_ends_the_program(self):
        server.run("setTimeout(() => window.kvx.api.closeApp(), 100); return 1;")  # answer first
        self.assertEqual(self.client.wait_exit(), 0)

    def test_window_icon(self):
        wid = harness.window_ids(desktop)[0]
        before = net_wm_icon(wid)
        server.call("set_window_icon", "icon_dark.ico")
        wait_until(lambda: net_wm_icon(wid) not in ("", before),
                   timeout=5, what="icon changed")
        dark = net_wm_icon(wid)
        self.assertIn("_NET_WM_ICON(CARDINAL)", dark)
        src = os.path.join(os.path.dirname(harness.BINARY), "src")
        for name in ("", "a/b", "a\\b", ".", "..", "missing.ico", "../src/icon.ico"):
            with self.subTest(name=name):
                with self.assertRaises(PageError) as caught:
                    server.call("set_window_icon", name)
                self.assertEqual(str(caught.exception), f"Иконка '{name}' не найдена в пути: {src}/{name}")
        self.assertEqual(net_wm_icon(wid), dark)

        # The icon at start was the program's own (the build tree has no installed theme
        # icon, so src/icon.ico), not the toolkit's generic one; a new window starts with it too.
        server.call("set_window_icon", "icon.ico")
        wait_until(lambda: net_wm_icon(wid) == before,
                   timeout=5, what="the program's icon again")
        server.call("set_window_icon", "icon_dark.ico")
        wait_until(lambda: net_wm_icon(wid) == dark, timeout=5, what="dark")
        server.run("window.kvx.api.toggleFrameless(); return 1;")
        new = wait_until(lambda: [w for w in harness.window_ids(desktop) if w != wid], what="new window")[0]
        wait_until(lambda: net_wm_icon(new) == before,
                   timeout=5, what="the program's icon in the new window")


class PageBackground(unittest.TestCase):
    """The window's dark colour shows only until the page first paints; a page that paints no
    background of its own is on white, as in a browser."""

    DARK = (35, 35, 40)
    WHITE = (255, 255, 255)

    def pixel(self, window_id):
        g = geometry(window_id)
        return desktop.grab(g["X"] + g["WIDTH"] // 2, g["Y"] + g["HEIGHT"] - 40, 1, 1).pixel(0, 0)

    def test_dark_before_the_first_paint_then_white_for_plain_pages_and_popups(self):
        release = threading.Event()

        def held(handler, url, body):
            release.wait(30)
            page = ("<!doctype html><html><body><p>plain</p><button id='open' style='position:fixed;left:0;top:0;"
                    "width:200px;height:100px' onclick=\"window.open('/no-such-page', 'signin', "
                    "'width=420,height=320')\">sign in</button>" + harness.CONTROL_SCRIPT + "</body></html>")
            handler.reply(200, page.encode(), "text/html; charset=utf-8")
        server.routes["/held"] = held
        client = Client(desktop, server, path="/held")
        try:
            wid = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
            wait_until(lambda: self.pixel(wid) == self.DARK, timeout=10, what="the window's colour")
            release.set()
            client.wait_line("Start application")
            wait_until(lambda: self.pixel(wid) == self.WHITE, timeout=10, what="white behind the plain page")
            if os.environ.get("KVX_SHOTS"):
                desktop.screenshot(os.path.join(os.environ["KVX_SHOTS"], "plain-page.png"))
            # A script's popup (as sign-in pages open, from a click) whose answer is a text/plain
            # 404 body.
            g = geometry(wid)
            desktop.run("xdotool", "mousemove", str(g["X"] + 100), str(g["Y"] + 50), "click", "1")
            popup = wait_until(lambda: [w for w in harness.window_ids(desktop, ".*KVX") if w != wid], what="popup")[0]
            wait_until(lambda: any(r[1] == "/no-such-page" for r in server.requests), what="the 404 asked for")
            wait_until(lambda: self.pixel(popup) == self.WHITE, timeout=10, what="white behind the 404 body")
        finally:
            release.set()
            server.routes.pop("/held", None)
            client.cleanup()


class UnderAWindowManager(unittest.TestCase):
    """Minimising and full screen are the window manager's to carry out."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(tray=False, notifications=False, window_manager=True)
        cls.server = server
        cls.client = Client(cls.desktop, server)
        cls.client.wait_line("Start application")

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        cls.desktop.stop()

    def test_minimize_and_fullscreen(self):
        wid = harness.window_ids(self.desktop)[0]
        self.server.call("toggleFullscreen")
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in self.desktop.run("xprop", "-id", wid, "_NET_WM_STATE").stdout,
                   timeout=5, what="full screen state")
        self.server.call("toggleFullscreen")
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.desktop.run("xprop", "-id", wid, "_NET_WM_STATE").stdout,
                   timeout=5, what="normal state")
        self.server.call("minimize")
        wait_until(lambda: "Iconic" in self.desktop.run("xprop", "-id", wid, "WM_STATE").stdout
                   or "_NET_WM_STATE_HIDDEN" in self.desktop.run("xprop", "-id", wid, "_NET_WM_STATE").stdout,
                   timeout=5, what="minimised")


class Maximised(unittest.TestCase):
    """A frameless window that starts maximised, as the last run left it, leaves that state and
    comes back to it as a framed one does: through the window manager, a double-click on the
    page and resizeWindow."""

    MAXIMISED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")

    def test_a_maximised_frameless_window_can_be_restored_and_maximised_again(self):
        on = Desktop(tray=False, notifications=False, window_manager=True)
        self.addCleanup(on.stop)
        data = os.path.join(tempfile.mkdtemp(prefix="kvx-maximised-"), "data")
        self.addCleanup(shutil.rmtree, os.path.dirname(data), True)
        os.makedirs(os.path.join(data, "KVX"))
        with open(os.path.join(data, "KVX", "settings.ini"), "w") as f:
            f.write("[window]\nx=230\ny=170\nwidth=1000\nheight=640\nmaximized=true\n")
        client = Client(on, server, data_home=data)
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        wid = harness.window_ids(on)[0]
        self.assertIn("_MOTIF_WM_HINTS", on.run("xprop", "-id", wid, "_MOTIF_WM_HINTS").stdout)  # frameless

        def maximised():
            state = on.run("xprop", "-id", wid, "_NET_WM_STATE").stdout
            return all(s in state for s in self.MAXIMISED)

        def client_area():
            g = harness.geometry(on, wid)
            return (g["X"], g["Y"], g["WIDTH"], g["HEIGHT"])

        def double_click():
            x, y, w, h = client_area()
            on.run("xdotool", "mousemove", str(x + w // 2), str(y + h * 3 // 4))
            on.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")

        def expect(is_maximised, area=None, how=""):
            wait_until(lambda: maximised() == is_maximised and (area is None or client_area() == area),
                       timeout=10, what=f"{'maximised' if is_maximised else area} {how}, at {client_area()}")

        expect(True, how="at the start")
        harness.change_net_wm_state(on, wid, 2, *self.MAXIMISED)  # the window manager's key
        expect(False, (230, 170, 1000, 640), "by the window manager")
        harness.change_net_wm_state(on, wid, 2, *self.MAXIMISED)
        expect(True, how="by the window manager")
        double_click()
        expect(False, (230, 170, 1000, 640), "by a double-click")
        double_click()
        expect(True, how="by a double-click")
        server.call("resizeWindow", 800, 600)
        expect(False, (230, 170, 800, 600), "by resizeWindow")


if __name__ == "__main__":
    unittest.main()
