"""Hiding to the tray, the tray menu, desktop notifications and the count badge, in the real
program under a virtual desktop with a system tray (trayer) and a notification daemon (dunst)."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness
from harness import NOTIFY, Client, Desktop, PageServer, wait_until, watch_bus

# Starts the hide without awaiting it and records when its promise settles.
MINIMIZE = """window.__trayDone = null;
window.kvx.api.minimizeToTray().then(() => { window.__trayDone = 'resolved'; },
                                     (e) => { window.__trayDone = 'rejected: ' + e.message; });
return 1;"""


def setUpModule():
    global desktop, server
    desktop = Desktop()
    server = PageServer()
    server.pages["/kvx"] = "<html><body><p>tray</p></body></html>"


def tearDownModule():
    server.stop()
    desktop.stop()


def tray_icons():
    """Our windows embedded in the tray, as dicts of id, X, Y (root), WIDTH, HEIGHT."""
    return harness.tray_icons(desktop)


def popup(tooltip=False):
    """Geometry of our visible pop-up window (the menu, or with `tooltip` the tooltip), or None."""
    icons = {int(icon["id"], 16) for icon in tray_icons()}
    for wid in desktop.run("xdotool", "search", "--onlyvisible", "--class", "^kvx$").stdout.split():
        if int(wid) in icons or "Override Redirect State: yes" not in desktop.run("xwininfo", "-id", wid).stdout:
            continue
        types = desktop.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE").stdout
        if ("_NET_WM_WINDOW_TYPE_TOOLTIP" in types) == tooltip:
            return harness.geometry(desktop, wid)
    return None


def is_red(c):
    return c[0] >= 200 and c[1] <= 80 and c[2] <= 80


painted = harness.tray_icon_painted


def shown_icon():
    """The one tray icon, once it is drawn."""
    return harness.shown_tray_icon(desktop)


def centre(g, fy=0.5):
    return str(g["X"] + g["WIDTH"] // 2), str(g["Y"] + int(g["HEIGHT"] * fy))


def open_menu(icon):
    """Right-clicks the tray icon; returns the geometry of its menu. A click that comes while
    the tray still takes down the menu before is lost: it is given again."""
    for _ in range(3):
        desktop.run("xdotool", "mousemove", *centre(icon), "click", "3")
        try:
            return wait_until(popup, timeout=4, what="tray menu")
        except AssertionError:
            pass
    return wait_until(popup, timeout=4, what="tray menu")


def read_until(g, expected):
    """What OCR reads in the window of geometry `g`, polled until it reads `expected`
    (a pop-up may not be painted yet)."""
    seen = []

    def read():
        seen[:] = desktop.read_text(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"])
        return seen == expected

    try:
        wait_until(read, timeout=10)
    except AssertionError:
        pass
    return seen


def read_menu_until(g, expected):
    """read_until for a menu, with the check mark before a checked entry (which OCR reads
    as a "v" or a sign) left out."""
    seen = []

    def read():
        text = desktop.read_text(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"])
        seen[:] = [re.sub(r"^(?:[vV✓✔]|[^\w\s]+)\s+", "", line) for line in text]
        return seen == expected

    try:
        wait_until(read, timeout=10)
    except AssertionError:
        pass
    return seen


def settled():
    return server.run("return window.__trayDone")


class TrayIcon(unittest.TestCase):
    def setUp(self):
        self.client = Client(desktop, server)
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")
        wait_until(lambda: harness.window_ids(desktop), what="window")
        server.run(MINIMIZE)
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="window hidden")
        self.icon = shown_icon()

    def test_hide_and_restore_through_the_menu(self):
        self.assertEqual(len(tray_icons()), 1)
        desktop.run("xdotool", "mousemove", *centre(self.icon))
        tip = wait_until(lambda: popup(tooltip=True), timeout=10, what="tooltip")
        self.assertEqual(read_until(tip, ["KVX"]), ["KVX"])

        # A second hide while the icon runs returns at once and adds no icon.
        server.call("minimizeToTray", timeout=10)
        self.assertEqual(len(tray_icons()), 1)
        self.assertEqual(harness.window_ids(desktop), [])
        self.assertIsNone(settled())

        # "Reset permissions" forgets the answers kept in the settings file, and nothing else.
        settings = os.path.join(self.client.data_home, "KVX", "settings.ini")
        with open(settings, "w") as f:
            f.write("[permissions]\nkept%20answer=allow\n\n[saveDialog]\nfolder=/tmp\n")
        entries = ["Restore", "Start at login", "Use hardware acceleration", "Reset permissions", "Quit"]
        menu = open_menu(self.icon)
        self.assertEqual(read_menu_until(menu, entries), entries)
        desktop.run("xdotool", "mousemove", *centre(menu, 0.7), "click", "1")
        wait_until(lambda: "permissions" not in open(settings).read(), timeout=10, what="answers forgotten")
        self.assertIn("folder=/tmp", open(settings).read())
        self.assertEqual(harness.window_ids(desktop), [])

        menu = open_menu(self.icon)
        desktop.run("xdotool", "mousemove", *centre(menu, 0.1), "click", "1")
        wait_until(lambda: len(harness.window_ids(desktop)) == 1, timeout=10, what="window shown")
        wait_until(lambda: settled() is not None, timeout=10, what="first hide returned")
        self.assertEqual(settled(), "resolved")
        wait_until(lambda: not tray_icons(), timeout=10, what="icon gone")
        self.assertIsNone(self.client.proc.poll())

    def test_the_window_takes_page_sizes_after_each_return(self):
        # A return from the tray gives the window a new native window; the resize must
        # reach that one, not the one it had before.
        for trip, (width, height) in enumerate(((800, 500), (640, 420))):
            with self.subTest(trip=trip + 1):
                if trip:
                    server.run(MINIMIZE)
                    wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="window hidden")
                    shown_icon()
                server.call("restore_app")
                wid = wait_until(lambda: harness.window_ids(desktop), timeout=10, what="window shown")[0]
                server.call("resizeWindow", width, height)
                size = lambda: (harness.geometry(desktop, wid)["WIDTH"], harness.geometry(desktop, wid)["HEIGHT"])
                wait_until(lambda: size() == (width, height), timeout=5, what=f"{width}x{height}, got {size()}")

    def test_quit_through_the_menu_ends_the_program(self):
        menu = open_menu(self.icon)
        desktop.run("xdotool", "mousemove", *centre(menu, 0.9), "click", "1")
        self.assertEqual(self.client.wait_exit(), 0)


def runs_in(data_home):
    """The program's runs with `data_home` for their data, by pid: a run that the program
    started itself is no child of the test."""
    binary = os.path.realpath(harness.BINARY)
    mark = f"XDG_DATA_HOME={data_home}".encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") != binary:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue  # ended meanwhile, or not ours to read
    return found


def end_runs(data_home):
    for pid in runs_in(data_home):
        os.kill(pid, signal.SIGTERM)
    wait_until(lambda: not runs_in(data_home), timeout=20, what="runs ended")


class SoftwareRendering(unittest.TestCase):
    def test_a_first_frame_that_never_comes_starts_again_in_software_and_keeps_it(self):
        client = Client(desktop, server, env={"KVX_TEST_NO_FIRST_FRAME": "1", "KVX_TEST_FIRST_FRAME_MS": "1500"})
        self.addCleanup(client.cleanup)
        self.addCleanup(end_runs, client.data_home)  # before the client's own cleanup
        settings = os.path.join(client.data_home, "KVX", "settings.ini")

        def kept():
            with open(settings) as f:
                return "softwareRendering=true" in f.read()

        client.wait_line("The window's first frame did not come within 1500 ms after the page loaded: "
                         "starting again in software rendering")
        self.assertEqual(client.wait_exit(), 0)
        self.assertTrue(kept())

        # The run it started draws in software (the seam still ignores its frames: it must
        # not start again), keeps the log's stream and serves the page.
        second = wait_until(lambda: runs_in(client.data_home), what="the second run")
        self.assertEqual(len(second), 1)
        client.wait_line('Software rendering: hardware acceleration is off on this machine (the tray menu\'s '
                         '"Use hardware acceleration" turns it on for the next start)')
        self.assertEqual(server.run("return document.querySelector('p').textContent"), "tray")

        # The tray entry, unchecked now, turns hardware acceleration on for the next start,
        # and a second choice off again.
        server.run(MINIMIZE)
        icon = shown_icon()
        entries = ["Restore", "Start at login", "Use hardware acceleration", "Reset permissions", "Quit"]
        for line, on in (("Hardware acceleration: on from the next start", True),
                         ("Hardware acceleration: off from the next start (software rendering)", False)):
            menu = open_menu(icon)
            if on:
                self.assertEqual(read_until(menu, entries), entries)
            else:  # the menu shows it checked now (a picture to look at)
                desktop.grab(menu["X"], menu["Y"], menu["WIDTH"], menu["HEIGHT"],
                             keep=os.path.join(client.tmp, "hardware-acceleration-menu.png"))
            desktop.run("xdotool", "mousemove", *centre(menu, 0.5), "click", "1")
            client.wait_line(line, timeout=10)
            wait_until(lambda: kept() != on, timeout=10, what=f"kept choice {line}")
            wait_until(lambda: popup() is None, timeout=10, what="menu closed")
        self.assertEqual(runs_in(client.data_home), second)
        self.assertEqual(sum("starting again in software rendering" in l for l in client.log()), 1)


class QuitAsksThePage(unittest.TestCase):
    def test_quit_asks_a_page_with_unsaved_work_stay_then_leave(self):
        server.pages["/edited"] = """<html><body><p><input id='cell' autofocus></p>
          <script>addEventListener('beforeunload', e => { if (cell.value) { e.preventDefault(); e.returnValue = ''; } });
          </script></body></html>"""
        answers = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
        answers.write("stay\nleave\n")
        answers.close()
        self.addCleanup(os.unlink, answers.name)
        self.addCleanup(lambda: os.path.exists(answers.name + ".asked") and os.unlink(answers.name + ".asked"))
        client = Client(desktop, server, path="/edited", env={"KVX_TEST_LEAVE_DIALOG": answers.name})
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        window = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
        desktop.run("xdotool", "windowactivate", "--sync", window)
        x, y = server.run("const r = cell.getBoundingClientRect(); return [r.left + 10, r.top + r.height / 2];")
        desktop.run("xdotool", "mousemove", "--window", window, str(int(x)), str(int(y)), "click", "1")
        # The user's own typing: a page may ask before it is left only after the user acted in it.
        wait_until(lambda: desktop.run("xdotool", "type", "--delay", "30", "e") and server.run("return cell.value"),
                   timeout=10, what="the edit")
        server.run(MINIMIZE)
        icon = shown_icon()
        asked = lambda: open(answers.name + ".asked").read().splitlines() if os.path.exists(answers.name + ".asked") else []
        for answer in ("stay", "leave"):
            menu = open_menu(icon)
            desktop.run("xdotool", "mousemove", *centre(menu, 0.9), "click", "1")
            wait_until(lambda: popup() is None, timeout=10, what="menu closed")
            if answer == "stay":
                wait_until(lambda: asked(), timeout=10, what="the leave question")
                self.assertIsNone(client.proc.poll())
                self.assertTrue(server.run("return cell.value"))
        self.assertEqual(client.wait_exit(), 0)
        self.assertEqual(asked(), ["Leave this page? Changes that you made may not be saved."] * 2)


class Notifications(unittest.TestCase):
    def setUp(self):
        self.client = Client(desktop, server)
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")

    def test_notification_reaches_the_daemon(self):
        lines = watch_bus(self, desktop, NOTIFY)

        title, message = "Новое письмо", 'From "Anna": <b>hi</b> & bye'
        server.call("show_notification", title, message)

        def notify_args():
            text = "".join(lines)
            if "member=Notify\n" not in text:
                return None
            block = []
            for line in text.split("member=Notify\n", 1)[1].splitlines():
                if not line.startswith(" "):
                    break
                block.append(line)
            args = re.findall(r"^   (string|uint32|int32) (.*)$", "\n".join(block), re.M)
            return args if args and args[-1][0] == "int32" else None  # complete once the last one came

        args = wait_until(notify_args, timeout=10, what="Notify call")
        icon = os.path.join(os.path.dirname(harness.BINARY), "src", "icon.ico")
        self.assertEqual(args[2:5], [("string", f'"{icon}"'), ("string", f'"{title}"'), ("string", f'"{message}"')])
        self.assertEqual(args[-1], ("int32", "5000"))

    def test_badge_counts_notifications_shown_before_the_icon(self):
        shots = tempfile.mkdtemp(prefix="kvx-tray-shots-")
        for i in range(3):
            server.call("show_notification", f"note {i + 1}", "shown with no tray icon")

        def red(p):
            return p.count(is_red)

        def red_top_right(p):
            # The badge lies in the right two thirds and the upper three quarters of the icon.
            return p.count(is_red, x0=p.width // 3, y1=p.height * 3 // 4)

        def shot(icon, name, accept):
            path = os.path.join(shots, name)
            p = desktop.grab(icon["X"], icon["Y"], icon["WIDTH"], icon["HEIGHT"], keep=path)
            return p if painted(p) and accept(p) else None

        def badge_at_once(name):
            # The first picture of the new icon that is drawn at all already has the badge.
            icon = shown_icon()
            first = wait_until(lambda: shot(icon, name, lambda p: True), timeout=10, what="icon drawn " + where)
            self.assertGreater(red_top_right(first), 20, where)
            self.assertEqual(red_top_right(first), red(first), where)
            return icon, first

        where = f"(pictures in {shots})"
        server.run(MINIMIZE)
        icon, three = badge_at_once("three.png")

        server.call("show_notification", "note 4", "shown with the tray icon")
        four = wait_until(lambda: shot(icon, "four.png", lambda p: red(p) > 0 and p.rgb != three.rgb), timeout=10,
                          what="badge 4 " + where)
        self.assertEqual(red_top_right(four), red(four), where)

        # Back and to the tray again: the count is kept, and the new icon shows it at once.
        server.call("restore_app")
        wait_until(lambda: settled() is not None, timeout=10, what="first hide returned")
        wait_until(lambda: not tray_icons(), timeout=10, what="icon gone")
        server.run(MINIMIZE)
        icon, again = badge_at_once("again.png")
        self.assertEqual(again.rgb, four.rgb, where)

        server.call("reset_tray_badge")
        wait_until(lambda: shot(icon, "reset.png", lambda p: red(p) == 0), timeout=10, what="plain again " + where)
        shutil.rmtree(shots)  # kept only when a check failed


class Updates(unittest.TestCase):
    """A signed feed offering a newer version: on Linux the program only tells (one
    notification, a tray entry) and installs nothing; the policy file turns it off."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kvx-updates-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        script = os.path.join(harness.SOURCE_DIR, "scripts", "sign-release.sh")
        key = os.path.join(self.tmp, "key.pem")
        self.public = subprocess.run(["bash", script, "keygen", key], capture_output=True, text=True,
                                     check=True).stdout.strip()
        installer = os.path.join(self.tmp, "KVX-9.0.0-setup.exe")
        with open(installer, "wb") as f:
            f.write(os.urandom(4096))
        feed = os.path.join(self.tmp, "feed")
        subprocess.run(["bash", script, "sign", key, installer, "https://127.0.0.1:9/KVX-9.0.0-setup.exe",
                        "9.0.0", "1.0.0", feed], capture_output=True, check=True)
        for name in ("feed.json", "feed.json.sig"):
            with open(os.path.join(feed, name), "rb") as f:
                body = f.read()
            server.routes["/update/" + name] = lambda h, url, b, body=body: h.reply(200, body, "application/json")
        self.addCleanup(server.routes.clear)
        self.policy = os.path.join(self.tmp, "policy.json")
        self.data_home = os.path.join(self.tmp, "data")
        self.first_request = len(server.requests)

    def start(self):
        client = Client(desktop, server, data_home=self.data_home, env={
            "KVX_TEST_UPDATE_URL": server.url("/update/feed.json"),
            "KVX_TEST_UPDATE_KEY": self.public,
            "KVX_TEST_POLICY_FILE": self.policy,
        })
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        return client

    def tray_menu(self, expected):
        wait_until(lambda: harness.window_ids(desktop), what="window")
        server.run(MINIMIZE)
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="window hidden")
        menu = open_menu(shown_icon())
        self.assertEqual(read_menu_until(menu, expected), expected)
        desktop.run("xdotool", "key", "Escape")

    def feed_requests(self):
        return [path for _, path, *_ in server.requests[self.first_request:] if path.startswith("/update/")]

    def test_a_newer_version_is_told_and_nothing_installed(self):
        lines = watch_bus(self, desktop, NOTIFY)

        client = self.start()
        client.wait_line("Update available: version 9.0.0 (the package manager installs it)")
        wait_until(lambda: '"Version 9.0.0 is available"' in "".join(lines), timeout=10, what="notification")
        self.tray_menu(["Restore", "Start at login", "Use hardware acceleration", "Reset permissions",
                        "Version 9.0.0 is available", "Quit"])
        self.assertEqual(self.feed_requests(), ["/update/feed.json", "/update/feed.json.sig"])
        self.assertEqual(os.listdir(os.path.join(self.data_home, "KVX", "updates")), [])
        self.assertEqual("".join(lines).count('"Version 9.0.0 is available"'), 1)

        # The next start within the hour asks nothing.
        client.stop()
        client = self.start()
        client.wait_line("Update check skipped: the last one began less than an hour ago")
        self.assertEqual(len(self.feed_requests()), 2)

    def test_the_policy_file_turns_updates_off(self):
        with open(self.policy, "w") as f:
            f.write('{"updates": false}')
        client = self.start()
        client.wait_line("Update check: updates are turned off by your organisation")
        self.tray_menu(["Restore", "Start at login", "Use hardware acceleration", "Reset permissions",
                        "Updates are turned off by your organisation", "Quit"])
        self.assertEqual(self.feed_requests(), [])


if __name__ == "__main__":
    unittest.main()
