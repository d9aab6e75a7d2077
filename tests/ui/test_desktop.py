"""Desktop conventions in the real program under a window manager (openbox): windows kept
on the screen, the frameless window's edges, F11 and Esc, a click on the tray icon."""
import json
import os
import tempfile
import re
import socket
import struct
import time
import unittest

import harness
from harness import Client, Desktop, PageServer, wait_until, watch_bus

SCREEN = (1920, 1080)
TOGGLE = "window.kvx.api.toggleFrameless(); return 1;"


def setUpModule():
    global desktop, server
    desktop = Desktop(notifications=False, window_manager=True)
    server = PageServer()
    server.pages["/kvx"] = "<!doctype html><html><body style='margin:0'><p>desktop</p></body></html>"


def tearDownModule():
    server.stop()
    desktop.stop()


def frame_extents(wid):
    out = desktop.run("xprop", "-id", wid, "_NET_FRAME_EXTENTS").stdout
    if "=" not in out:
        return (0, 0, 0, 0)
    return tuple(int(v) for v in out.split("=", 1)[1].split(","))  # left, right, top, bottom


def client(wid):
    """X, Y, WIDTH, HEIGHT of the client area in root coordinates (xdotool's position of a
    framed window counts the frame twice)."""
    out = desktop.run("xwininfo", "-id", wid).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", out)[1])
    return {"X": field("Absolute upper-left X"), "Y": field("Absolute upper-left Y"),
            "WIDTH": field("Width"), "HEIGHT": field("Height")}


def outer(wid):
    """The window with its frame: left, top, right, bottom in root coordinates."""
    g = client(wid)
    left, right, top, bottom = frame_extents(wid)
    return (g["X"] - left, g["Y"] - top, g["X"] + g["WIDTH"] + right, g["Y"] + g["HEIGHT"] + bottom)


def outer_now(wid):
    """outer(wid), or None while the window system gives no geometry for it (a window just
    made, under load)."""
    try:
        return outer(wid)
    except (TypeError, IndexError):
        return None


def inside_screen(wid):
    box = outer_now(wid)
    if box is None:
        return False
    x0, y0, x1, y1 = box
    return x0 >= 0 and y0 >= 0 and x1 <= SCREEN[0] and y1 <= SCREEN[1]


def net_state(wid):
    return desktop.run("xprop", "-id", wid, "_NET_WM_STATE").stdout


class Started(unittest.TestCase):
    def setUp(self):
        self.client = Client(desktop, server)
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")
        self.window = wait_until(lambda: harness.window_ids(desktop), what="window")[0]

    def toggle(self):
        """One frame toggle from the page; returns the new window once the old one is gone
        and the new page answers."""
        old = self.window
        server.run(TOGGLE)
        new = wait_until(lambda: [w for w in harness.window_ids(desktop) if w != old], what="new window")[0]
        wait_until(lambda: old not in harness.window_ids(desktop), what="old window gone")
        wait_until(lambda: server.run("return typeof window.kvx") == "object", what="new page")
        self.window = new
        return new


class WindowsStayOnScreen(Started):
    def test_ten_toggles_from_near_the_corner_stay_inside_and_keep_their_size(self):
        first = harness.geometry(desktop, self.window)
        # Placed so that a window of its size runs off the right and the bottom.
        desktop.run("xdotool", "windowmove", self.window, "700", "500")
        wait_until(lambda: harness.geometry(desktop, self.window)["X"] != first["X"], timeout=5, what="moved")
        sizes = set()
        for i in range(10):
            with self.subTest(toggle=i + 1):
                wid = self.toggle()
                wait_until(lambda: inside_screen(wid), timeout=8, what=f"window {wid} inside {SCREEN}")
                time.sleep(0.5)  # and it stays there
                self.assertTrue(inside_screen(wid), f"{outer_now(wid)} on {SCREEN}")
                g = client(wid)
                sizes.add((g["WIDTH"], g["HEIGHT"]))
        # The client area keeps its size, toggle after toggle.
        self.assertEqual(sizes, {(first["WIDTH"], first["HEIGHT"])})
        # The log lines still carry the creation sizes with the frame allowance.
        scaled = [line for line in self.client.log() if line.startswith("Scaled width: ")]
        self.assertEqual(scaled, ["Scaled width: 1526, Scaled height: 971",
                                  "Scaled width: 1513, Scaled height: 936"] * 5)

    def test_a_page_resize_right_after_opening_stands_beyond_the_screen(self):
        # The new window is still watched while the window manager frames it; the size that
        # its page asks for ends the watch rather than being shrunk to the screen.
        wid = self.toggle()
        server.call("resizeWindow", 2200, 1300)
        wait_until(lambda: (client(wid)["WIDTH"], client(wid)["HEIGHT"]) == (2200, 1300),
                   timeout=5, what=f"asked size, got {client(wid)}")
        time.sleep(1.5)  # past the watch's grace time
        self.assertEqual((client(wid)["WIDTH"], client(wid)["HEIGHT"]), (2200, 1300))

    def test_create_window_near_the_bottom_opens_inside(self):
        desktop.run("xdotool", "windowmove", self.window, "300", "900")
        wait_until(lambda: harness.geometry(desktop, self.window)["Y"] >= 100, timeout=5, what="moved")
        server.run(TOGGLE)  # records the far-down position for create_window
        self.window = wait_until(lambda: len(harness.window_ids(desktop)) == 1 and harness.window_ids(desktop),
                                 what="toggled")[0]
        wait_until(lambda: server.run("return typeof window.kvx") == "object", what="new page")
        server.call("create_window", True)
        second = wait_until(lambda: [w for w in harness.window_ids(desktop) if w != self.window],
                            what="second window")[0]
        for wid in (self.window, second):
            try:
                wait_until(lambda: inside_screen(wid), timeout=8, what=f"window {wid} inside {SCREEN}")
            except AssertionError:
                self.fail(f"window {wid} is not inside {SCREEN}: {outer_now(wid)}")


class FramelessLikeAWindow(Started):
    def setUp(self):
        super().setUp()
        server.call("resizeWindow", 800, 600)
        desktop.run("xdotool", "windowmove", self.window, "300", "200")
        wait_until(lambda: harness.geometry(desktop, self.window) == {"X": 300, "Y": 200, "WIDTH": 800, "HEIGHT": 600},
                   timeout=5, what="window placed")

    def drag(self, x, y, dx, dy):
        desktop.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.3)
        desktop.run("xdotool", "mousedown", "1")
        time.sleep(0.4)
        for _ in range(5):
            desktop.run("xdotool", "mousemove_relative", "--", str(dx // 5), str(dy // 5))
            time.sleep(0.05)
        desktop.run("xdotool", "mouseup", "1")
        time.sleep(0.5)

    def test_edges_and_corners_resize_the_window(self):
        cases = (  # where the press lands, the drag, the change of x, y, width, height
            ("right edge", lambda g: (g["X"] + g["WIDTH"] - 2, g["Y"] + 300), (100, 0), (0, 0, 100, 0)),
            ("bottom edge", lambda g: (g["X"] + 400, g["Y"] + g["HEIGHT"] - 2), (0, 60), (0, 0, 0, 60)),
            ("left edge", lambda g: (g["X"] + 1, g["Y"] + 300), (-50, 0), (-50, 0, 50, 0)),
            ("top edge", lambda g: (g["X"] + 400, g["Y"] + 1), (0, -40), (0, -40, 0, 40)),
            ("bottom right corner", lambda g: (g["X"] + g["WIDTH"] - 3, g["Y"] + g["HEIGHT"] - 3), (-100, -50),
             (0, 0, -100, -50)),
        )
        for name, where, (dx, dy), change in cases:
            with self.subTest(edge=name):
                before = harness.geometry(desktop, self.window)
                self.drag(*where(before), dx, dy)
                after = harness.geometry(desktop, self.window)
                got = (after["X"] - before["X"], after["Y"] - before["Y"],
                       after["WIDTH"] - before["WIDTH"], after["HEIGHT"] - before["HEIGHT"])
                for g, e in zip(got, change):
                    self.assertAlmostEqual(g, e, delta=6, msg=f"{name}: {got}")
        # Away from the edges the page still moves the window.
        before = harness.geometry(desktop, self.window)
        self.drag(before["X"] + 500, before["Y"] + 400, 50, 25)
        after = harness.geometry(desktop, self.window)
        self.assertEqual((after["WIDTH"], after["HEIGHT"]), (before["WIDTH"], before["HEIGHT"]))
        self.assertAlmostEqual(after["X"] - before["X"], 50, delta=6)

    def test_edges_stop_at_the_smallest_size_and_the_page_may_go_below(self):
        for name, where, (dx, dy), key, smallest in (
                ("right edge", lambda g: (g["X"] + g["WIDTH"] - 2, g["Y"] + 300), (-600, 0), "WIDTH", 400),
                ("bottom edge", lambda g: (g["X"] + g["WIDTH"] // 2, g["Y"] + g["HEIGHT"] - 2), (0, -500), "HEIGHT", 300)):
            with self.subTest(edge=name):
                self.drag(*where(harness.geometry(desktop, self.window)), dx, dy)
                self.assertAlmostEqual(harness.geometry(desktop, self.window)[key], smallest, delta=6)
        server.call("resizeWindow", 320, 200)
        wait_until(lambda: (harness.geometry(desktop, self.window)["WIDTH"],
                            harness.geometry(desktop, self.window)["HEIGHT"]) == (320, 200),
                   timeout=5, what=f"the page's size, got {harness.geometry(desktop, self.window)}")

    def test_f11_toggles_full_screen_and_esc_leaves_it(self):
        desktop.run("xdotool", "windowactivate", "--sync", self.window)
        # Esc outside full screen stays the page's.
        server.run("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key)); return 1;")
        # The first keys after the click may land before the page has the focus.
        wait_until(lambda: desktop.run("xdotool", "key", "a") and server.run("return window.__keys"),
                   timeout=5, what="keys reach the page")
        desktop.run("xdotool", "key", "Escape")
        wait_until(lambda: "Escape" in server.run("return window.__keys"), timeout=5, what="Esc reached the page")
        for key, full in (("F11", True), ("F11", False), ("F11", True), ("Escape", False)):
            with self.subTest(key=key, full=full):
                desktop.run("xdotool", "key", key)
                wait_until(lambda: ("_NET_WM_STATE_FULLSCREEN" in net_state(self.window)) == full,
                           timeout=5, what=f"{key}: full screen {full}")
        wait_until(lambda: harness.geometry(desktop, self.window)["WIDTH"] == 800, timeout=5, what="size back")


class TrayClick(Started):
    def test_a_click_on_the_tray_icon_restores_the_window(self):
        server.run("window.__trayDone = null; window.kvx.api.minimizeToTray().then(() => { window.__trayDone = 1; });"
                   " return 1;")
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="window hidden")
        icon = harness.shown_tray_icon(desktop)
        desktop.run("xdotool", "mousemove", str(icon["X"] + icon["WIDTH"] // 2), str(icon["Y"] + icon["HEIGHT"] // 2),
                    "click", "1")
        wait_until(lambda: len(harness.window_ids(desktop)) == 1, timeout=10, what="window shown")
        wait_until(lambda: not harness.tray_icons(desktop), timeout=10, what="icon gone")
        wait_until(lambda: server.run("return window.__trayDone") == 1, timeout=10, what="minimizeToTray returned")


if __name__ == "__main__":
    unittest.main()


BODY = bytes(range(256)) * 4096  # 1 MiB


def slow_file(disposition, chunks=8, pause=0.25, length=True):
    """A route sending BODY in `chunks` pieces with pauses, so the panel can be seen."""
    def route(handler, url, body):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        if disposition:
            handler.send_header("Content-Disposition", disposition)
        if length:
            handler.send_header("Content-Length", str(len(BODY)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        step = len(BODY) // chunks
        for i in range(chunks):
            handler.wfile.write(BODY[i * step:(i + 1) * step])
            handler.wfile.flush()
            time.sleep(pause)
        handler.close_connection = True
    return route


def cut_file(whole_after=None):
    """A route that announces BODY, sends half of it and closes the connection; from the
    answer after `whole_after` cut ones on (when given), it sends BODY whole."""
    answers = [0]

    def route(handler, url, body):
        answers[0] += 1
        whole = whole_after is not None and answers[0] > whole_after
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", 'attachment; filename="cut.bin"')
        handler.send_header("Content-Length", str(len(BODY)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        handler.wfile.write(BODY if whole else BODY[:len(BODY) // 2])
        handler.wfile.flush()
        if not whole:
            time.sleep(0.5)
        handler.close_connection = True
    return route


def cut_ignoring_range(requests):
    """A route with a strong ETag that ignores Range: each answer is a 200 announcing BODY
    whole, sends 37 % of it and closes; `requests` gets the time and Range of each."""
    def route(handler, url, body):
        requests.append((time.monotonic(), handler.headers.get("Range")))
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", 'attachment; filename="again.bin"')
        handler.send_header("ETag", '"c1"')
        handler.send_header("Accept-Ranges", "bytes")
        handler.send_header("Content-Length", str(len(BODY)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        handler.wfile.write(BODY[:len(BODY) * 37 // 100])
        handler.wfile.flush()
        handler.close_connection = True
    return route


def reset_file(requests):
    """A route with a strong ETag that honours "Range: bytes=N-" with If-Range: its first
    answer sends half of BODY, then resets the connection; `requests` gets each Range."""
    etag = '"b1"'

    def route(handler, url, body):
        asked = handler.headers.get("Range")
        requests.append(asked)
        start = 0
        if asked and asked.startswith("bytes=") and handler.headers.get("If-Range") == etag:
            start = int(asked[len("bytes="):-1])
        handler.send_response(206 if start else 200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", 'attachment; filename="reset.bin"')
        handler.send_header("ETag", etag)
        handler.send_header("Accept-Ranges", "bytes")
        handler.send_header("Content-Length", str(len(BODY) - start))
        if start:
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(BODY) - 1, len(BODY)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        if len(requests) == 1:
            handler.wfile.write(BODY[:len(BODY) // 2])
            handler.wfile.flush()
            time.sleep(0.3)
            handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            handler.connection.close()
        else:
            handler.wfile.write(BODY[start:])
            handler.wfile.flush()
        handler.close_connection = True
    return route


LINKS = """<!doctype html><html><body>
<a id="reset" href="/reset">reset mid-body</a>
<a id="cut" href="/cut">cut short</a>
<a id="cut-once" href="/cut-once">cut short once</a>
<a id="cut-again" href="/cut-again">cut again and again</a>
<a id="attachment" href="/attachment">attachment</a>
<a id="download" href="/plain.bin" download="chosen-by-page.bin">download attribute</a>
</body></html>"""


class PageDownloads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server.pages["/links"] = LINKS
        server.routes["/attachment"] = slow_file('attachment; filename="report.bin"')
        server.routes["/plain.bin"] = slow_file(None, length=False)
        server.routes["/cut"] = cut_file()
        server.routes["/cut-once"] = cut_file(whole_after=1)
        cls.cut_requests = []
        server.routes["/cut-again"] = cut_ignoring_range(cls.cut_requests)
        cls.reset_requests = []
        server.routes["/reset"] = reset_file(cls.reset_requests)

    def setUp(self):
        self.client = Client(desktop, server, path="/links", env={"HOME": tempfile.mkdtemp(prefix="kvx-home-")})
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")
        self.folder = os.path.join(self.client.tmp, "saved")
        os.makedirs(self.folder)

    def click(self, element):
        server.run(f"document.getElementById('{element}').click(); return 1;")

    def panel(self):
        return server.run("const p = document.getElementById('kvx-download-manager'); return p && p.innerText;")

    def test_attachment_and_download_links_are_saved_through_the_dialog_with_the_panel(self):
        for element, suggested in (("attachment", "report.bin"), ("download", "chosen-by-page.bin")):
            with self.subTest(link=element):
                target = os.path.join(self.folder, "got-" + element)
                with open(target, "wb") as f:
                    f.write(b"older file")
                self.client.answer_dialog(target)
                self.click(element)
                # The panel names the chosen file; the dialog was given the suggestion.
                wait_until(lambda: "got-" + element in (self.panel() or ""), timeout=10,
                           what="panel with the chosen name")
                # Not at the chosen path until complete; the older file stays meanwhile.
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"older file")
                wait_until(lambda: open(target, "rb").read() == BODY, timeout=20, what="complete file")
                wait_until(lambda: self.panel() is None, timeout=10, what="panel gone")
                self.assertEqual(sorted(os.listdir(self.folder)),
                                 sorted(n for n in os.listdir(self.folder) if n.startswith("got-")))
        self.assertEqual(self.client.asked(), ["report.bin", "chosen-by-page.bin"])
        self.assertFalse([l for l in self.client.log() if l.startswith("Download failed:")])

    def test_a_download_cut_short_fails_and_keeps_the_older_file(self):
        target = os.path.join(self.folder, "cut.bin")
        with open(target, "wb") as f:
            f.write(b"older file")
        self.client.answer_dialog(target)
        self.click("cut")
        # The engine tries a broken-off download again a few times by itself, each time
        # as a new request; it stays one download with one dialog.
        line = self.client.wait_line("Download failed: ", timeout=30)
        self.assertEqual(line, "Download failed: the server closed the connection before the whole file arrived")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"older file")
        self.assertEqual(os.listdir(self.folder), ["cut.bin"], line)
        self.assertEqual(self.client.asked(), ["cut.bin"])
        wait_until(lambda: self.panel() is None, timeout=10, what="panel gone")

    def test_a_download_cut_short_once_completes_with_one_dialog(self):
        target = os.path.join(self.folder, "cut.bin")
        self.client.answer_dialog(target)
        self.click("cut-once")
        wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == BODY, timeout=30,
                   what="complete file")
        self.assertEqual(os.listdir(self.folder), ["cut.bin"])
        self.assertEqual(self.client.asked(), ["cut.bin"])
        self.assertFalse([l for l in self.client.log() if l.startswith("Download failed:")])

    def test_an_engine_download_cut_again_and_again_waits_between_tries_and_cleans_up_at_its_end(self):
        # The engine tries again at once by itself after a cut; the program holds each try
        # for its wait, as it does a link download's.
        self.client.stop()
        self.client = Client(desktop, server, path="/links",
                             env={"HOME": self.client.env["HOME"], "KVX_TEST_RESUME_WAIT_MS": "600"})
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")
        target = os.path.join(self.folder, "again.bin")
        with open(target, "wb") as f:
            f.write(b"older file")
        del self.cut_requests[:]
        self.client.answer_dialog(target)
        self.click("cut-again")
        wait_until(lambda: "Reconnecting..." in (self.panel() or ""), timeout=20, what="Reconnecting...")
        line = self.client.wait_line("Download failed: ", timeout=60)
        ended = time.monotonic()
        self.assertEqual(line, "Download failed: the server closed the connection before the whole file arrived")
        # The engine's own partial file goes with the failure, not at the end of the program.
        wait_until(lambda: os.listdir(self.folder) == ["again.bin"], timeout=20,
                   what=f"only the older file left, not {os.listdir(self.folder)}")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"older file")
        times = [t for t, _ in self.cut_requests]
        self.assertLessEqual(len(times), 7, self.cut_requests)
        self.assertGreaterEqual(len(times), 3, self.cut_requests)
        # Five waits of 0.6 s lie between the first answer and the failure; a burst takes
        # well under a second.
        self.assertGreater(ended - times[0], 5 * 0.6 * 0.85, self.cut_requests)
        wait_until(lambda: self.panel() is None, timeout=10, what="panel gone")

    def test_a_download_reset_mid_body_resumes_where_it_stopped(self):
        target = os.path.join(self.folder, "reset.bin")
        self.client.answer_dialog(target)
        self.click("reset")
        wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == BODY, timeout=30,
                   what="complete file")
        self.assertFalse([l for l in self.client.log() if l.startswith("Download failed:")])
        self.assertEqual(os.listdir(self.folder), ["reset.bin"])
        self.assertEqual(self.client.asked(), ["reset.bin"])
        # Resumed from where it stopped, not started over.
        self.assertEqual(len(self.reset_requests), 2, self.reset_requests)
        self.assertIsNone(self.reset_requests[0])
        self.assertRegex(self.reset_requests[1] or "", r"^bytes=[1-9][0-9]*-$")
        wait_until(lambda: self.panel() is None, timeout=10, what="panel gone")

    def test_a_cancelled_dialog_leaves_nothing(self):
        self.client.answer_dialog("")
        self.click("attachment")
        wait_until(lambda: self.client.asked() == ["report.bin"], timeout=10, what="dialog")
        time.sleep(1.5)
        self.assertEqual(os.listdir(self.folder), [])
        self.assertIsNone(self.panel())

    def test_the_dialog_opens_in_home_or_downloads_then_in_the_last_folder_across_a_restart(self):
        home = self.client.env["HOME"]
        folders = lambda client: open(client.dialog + ".folder").read().splitlines()
        # No Downloads folder: the home folder, never the working directory.
        self.client.answer_dialog("")
        self.click("attachment")
        wait_until(lambda: os.path.exists(self.client.dialog + ".folder"), timeout=10, what="first dialog")
        self.assertEqual(folders(self.client), [home])
        os.makedirs(os.path.join(home, "Downloads"))
        target = os.path.join(self.folder, "first.bin")
        self.client.answer_dialog(target)
        self.click("attachment")
        wait_until(lambda: os.path.exists(target), timeout=20, what="first download")
        self.client.stop()
        self.assertEqual(folders(self.client), [home, os.path.join(home, "Downloads")])
        again = Client(desktop, server, path="/links", data_home=self.client.data_home, env={"HOME": home})
        self.addCleanup(again.cleanup)
        again.wait_line("Start application")
        again.answer_dialog("")
        self.click("download")
        wait_until(lambda: os.path.exists(again.dialog + ".folder"), timeout=10, what="second dialog")
        self.assertEqual(folders(again), [self.folder])

    def test_the_stop_control_cancels_an_engine_download(self):
        server.routes["/long"] = slow_file('attachment; filename="long.bin"', chunks=40)
        target = os.path.join(self.folder, "got-long")
        with open(target, "wb") as f:
            f.write(b"older file")
        self.client.answer_dialog(target)
        server.run("const a = document.createElement('a'); a.href = '/long'; document.body.appendChild(a);"
                   " a.click(); return 1;")
        where = wait_until(lambda: server.run("""
            const b = document.querySelector('#kvx-download-manager button[aria-label="Cancel download"]');
            if (!b || !document.getElementById('kvx-download-manager').innerText.includes('%')) return null;
            const r = b.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"""),
            timeout=10, what="the stop control")
        window = harness.window_ids(desktop)[0]
        desktop.run("xdotool", "mousemove", "--sync", "--window", window, *map(str, where), "click", "1")
        self.client.wait_line("Download cancelled: got-long", timeout=10)
        wait_until(lambda: self.panel() is None, timeout=5, what="the entry gone")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"older file")
        self.assertEqual(os.listdir(self.folder), ["got-long"])
        self.assertFalse([l for l in self.client.log() if l.startswith("Download failed:")])

    def test_save_as_on_a_wrapped_link_saves_a_file_that_needs_the_session(self):
        """A real right-click on the name inside a link, then SaveAs: the download sends the
        HttpOnly session cookie that the server set in the page."""
        secret = b"only for the signed-in user\n" * 500

        def sign_in(handler, url, body):
            handler.reply(200, b"signed in",
                          headers=[("Set-Cookie", "kvxsid=s3cret; Path=/; HttpOnly; SameSite=Strict")])

        def private(handler, url, body):
            if "kvxsid=s3cret" in (handler.headers.get("Cookie") or ""):
                handler.reply(200, secret, "application/octet-stream")
            else:
                handler.reply(403, b"sign in first")
        server.routes["/sign-in"] = sign_in
        server.routes["/private/report.bin"] = private
        # Signed in by the page, whose scripts cannot see the cookie.
        self.assertFalse(server.run("await fetch('/sign-in'); return document.cookie.includes('kvxsid');"))
        where = server.run("""
            const a = document.createElement('a');
            a.href = '/private/report.bin';
            a.style = 'position: fixed; left: 200px; top: 200px; font: 24px sans-serif';
            const name = document.createElement('span');
            name.textContent = 'report';
            a.appendChild(name);
            document.body.appendChild(a);
            const r = name.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
        target = os.path.join(self.folder, "report.bin")
        self.client.answer_dialog(target)
        window = harness.window_ids(desktop)[0]
        desktop.run("xdotool", "mousemove", "--sync", "--window", window, *map(str, where), "click", "3")
        save_as = wait_until(lambda: server.run("""
            const m = document.getElementById('contextMenu');
            const e = m && m.style.display === 'block' && [...m.children].find(e => e.textContent === 'SaveAs');
            if (!e) return null;
            const r = e.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"""),
            timeout=10, what="SaveAs in the menu")
        if os.environ.get("KVX_SHOTS"):
            desktop.screenshot(os.path.join(os.environ["KVX_SHOTS"], "menu-on-a-link.png"))
        desktop.run("xdotool", "mousemove", "--sync", "--window", window, *map(str, save_as), "click", "1")
        wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == secret, timeout=20,
                   what="the private file saved")
        self.assertEqual(self.client.asked(), ["report.bin"])
        self.assertFalse([l for l in self.client.log() if "s3cret" in l or l.startswith("Download failed:")])

    def test_a_link_gets_the_same_suggestion_by_a_click_and_by_save_as(self):
        # The engine would call it "x"; the program's rules read the name parameter.
        link = server.url("/x?name=Quarterly%20report.xlsx")
        server.routes["/x"] = slow_file(None, length=False)
        self.client.answer_dialog("")
        server.run(f"const a = document.createElement('a'); a.href = {json.dumps(link)}; a.download = '';"
                   " document.body.appendChild(a); a.click(); return 1;")
        wait_until(lambda: len(self.client.asked()) == 1, timeout=10, what="the engine's dialog")
        self.client.answer_dialog("")
        server.call("handleMenuAction", "saveObject", link)
        self.assertEqual(self.client.asked(), ["Quarterly report.xlsx", "Quarterly report.xlsx"])


class LauncherProgress(unittest.TestCase):
    def test_the_launcher_entry_shows_the_download_and_is_cleared_at_its_end(self):
        server.pages["/links"] = LINKS
        server.routes["/attachment"] = slow_file('attachment; filename="report.bin"')
        lines = watch_bus(self, desktop, "interface='com.canonical.Unity.LauncherEntry'")
        client = Client(desktop, server, path="/links")
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        target = os.path.join(client.tmp, "report.bin")
        client.answer_dialog(target)
        server.run("document.getElementById('attachment').click(); return 1;")
        wait_until(lambda: os.path.exists(target), timeout=20, what="download complete")
        wait_until(lambda: len(updates(lines)) >= 2 and not updates(lines)[-1][0], timeout=5, what="cleared")
        got = updates(lines)
        self.assertTrue(all(uri == "application://kvx.desktop" for _, _, uri in got), got)
        running = [progress for visible, progress, _ in got if visible]
        self.assertTrue(running, got)
        self.assertTrue(any(0.0 < p < 1.0 for p in running), got)  # part of the way, not only 0 or 1
        self.assertEqual(running, sorted(running))
        self.assertEqual(got[-1][:2], (False, 0.0))


def updates(lines):
    """(progress-visible, progress, app uri) of each Update signal in dbus-monitor's text."""
    text = "".join(lines)
    out = []
    for block in text.split("signal ")[1:]:
        if "member=Update" not in block:
            continue
        uri = re.search(r'string "(application://[^"]+)"', block)
        visible = re.search(r'"progress-visible"\s+variant\s+boolean (\w+)', block)
        progress = re.search(r'"progress"\s+variant\s+double ([\d.e+-]+)', block)
        if uri and visible and progress:
            out.append((visible[1] == "true", float(progress[1]), uri[1]))
    return out
