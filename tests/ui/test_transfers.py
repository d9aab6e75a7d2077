"""Transfers in the real program that never wait on the page: they survive frame toggles,
reloads and slow pages, run many at once, end cleanly when the program quits, and fail
their page call with their message."""
import glob
import hashlib
import json
import os
import random
import shutil
import tempfile
import threading
import time
import unittest

import harness
import test_tray as tray
from harness import Client, Desktop, PageServer, PageError, wait_until

CHUNK = 64 * 1024
PAGE = "<!doctype html><html><head></head><body><p>transfers</p></body></html>"


class Stream:
    """A body of pseudo-random bytes sent in 64 KiB pieces; slow while `slow` is set, and
    silent after `stall_after` bytes until `release` is set."""

    def __init__(self, size, seed=1, pace=0.0, stall_after=None, announce=True):
        self.body = random.Random(seed).randbytes(size)
        self.digest = hashlib.sha256(self.body).hexdigest()
        self.pace = pace
        self.slow = threading.Event()
        self.release = threading.Event()
        self.stall_after = stall_after
        self.announce = announce
        if pace:
            self.slow.set()

    def __call__(self, handler, url, body):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        if self.announce:
            handler.send_header("Content-Length", str(len(self.body)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        try:
            for start in range(0, len(self.body), CHUNK):
                if self.stall_after is not None and start >= self.stall_after:
                    self.release.wait(60)
                if self.slow.is_set():
                    time.sleep(self.pace)
                handler.wfile.write(self.body[start:start + CHUNK])
            handler.wfile.flush()
        except OSError:
            pass
        handler.close_connection = True


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def partials(folder):
    return glob.glob(os.path.join(folder, ".*.kvx-partial-*"))


def panel_names(server):
    return server.run("""
        const p = document.getElementById('kvx-download-manager');
        return p ? [...p.children].slice(1).map(i => i.firstElementChild.textContent) : null;""")


def fire(server, code):
    """Starts a page call without waiting for it (its page may go away meanwhile)."""
    server.run(f"setTimeout(() => {{ {code}; }}, 0); return 1;")


def setUpModule():
    global desktop
    desktop = Desktop(tray=True)
    tray.desktop = desktop  # its helpers find the tray icon and its menu


def tearDownModule():
    desktop.stop()


class TransferCase(unittest.TestCase):
    def setUp(self):
        self.server = PageServer()
        self.server.pages["/kvx"] = PAGE
        self.folder = tempfile.mkdtemp(prefix="kvx-transfers-")
        self.client = Client(desktop, self.server)
        self.client.wait_line("Start application")

    def tearDown(self):
        self.client.cleanup()
        self.server.stop()

    def start(self, route, stream, name):
        self.server.routes[route] = stream
        target = os.path.join(self.folder, name)
        self.client.answer_dialog(target)
        fire(self.server, f"window.kvx.api.saveObject({json.dumps(self.server.url(route))})")
        return target

    def page_ready(self):
        def ready():
            try:
                return self.server.run("return typeof window.kvx", timeout=3) == "object"
            except AssertionError:  # a page on its way out took the command
                return False
        wait_until(ready, timeout=30, what="the page with its bridge")

    def no_failures(self):
        self.assertFalse([l for l in self.client.log() if l.startswith(("Download failed", "ZIP error"))])


class Survival(TransferCase):
    def test_survives_three_toggles_and_a_reload_byte_exact(self):
        stream = Stream(48 << 20, seed=3, pace=0.01, stall_after=40 << 20)
        target = self.start("/files/long.bin", stream, "long.bin")
        wait_until(lambda: panel_names(self.server) == ["long.bin"], what="the panel")
        for _ in range(3):
            before = harness.window_ids(desktop)
            fire(self.server, "window.kvx.api.toggleFrameless()")
            wait_until(lambda: harness.window_ids(desktop) and harness.window_ids(desktop) != before,
                       timeout=30, what="the new window")
            self.page_ready()
            self.no_failures()
        self.server.run("setTimeout(() => location.reload(), 0); return 1;")
        self.page_ready()
        wait_until(lambda: panel_names(self.server) == ["long.bin"], what="the panel after the reload")
        stream.slow.clear()
        stream.release.set()
        wait_until(lambda: os.path.exists(target) and not partials(self.folder), timeout=60,
                   what="the finished file")
        self.assertEqual(digest(target), stream.digest)
        wait_until(lambda: panel_names(self.server) is None, what="the panel gone")
        self.no_failures()

    def test_a_stalled_download_keeps_its_panel_across_a_reload_and_a_toggle(self):
        stream = Stream(4 << 20, seed=5, stall_after=1 << 20)
        target = self.start("/files/stalled.bin", stream, "stalled.bin")
        wait_until(lambda: partials(self.folder) and os.path.getsize(partials(self.folder)[0]) >= 1 << 20,
                   what="the download waiting on its server")
        wait_until(lambda: panel_names(self.server) == ["stalled.bin"], what="the panel")
        # No byte arrives from here on, so no change asks for a refresh.
        self.server.run("setTimeout(() => location.reload(), 0); return 1;")
        self.page_ready()
        wait_until(lambda: panel_names(self.server) == ["stalled.bin"], what="the panel after the reload")
        before = harness.window_ids(desktop)
        fire(self.server, "window.kvx.api.toggleFrameless()")
        wait_until(lambda: harness.window_ids(desktop) and harness.window_ids(desktop) != before,
                   timeout=30, what="the new window")
        self.page_ready()
        wait_until(lambda: panel_names(self.server) == ["stalled.bin"], what="the panel in the new window")
        stream.release.set()
        wait_until(lambda: os.path.exists(target) and not partials(self.folder), timeout=60,
                   what="the finished file")
        self.assertEqual(digest(target), stream.digest)
        self.no_failures()

    def test_runs_on_while_the_page_loads_a_slow_address(self):
        stream = Stream(32 << 20, seed=4, pace=0.01, stall_after=30 << 20)
        target = self.start("/files/during.bin", stream, "during.bin")
        wait_until(lambda: partials(self.folder), what="the partial file")
        answered = threading.Event()

        def slow_page(handler, url, body):
            time.sleep(5)
            html = PAGE.replace("</body>", harness.CONTROL_SCRIPT + "</body>")
            handler.reply(200, html.encode(), "text/html; charset=utf-8")
            answered.set()

        self.server.routes["/slow"] = slow_page
        self.server.run("setTimeout(() => location.href = '/slow', 0); return 1;")
        time.sleep(0.5)
        first = os.path.getsize(partials(self.folder)[0])
        time.sleep(2)
        self.assertFalse(answered.is_set())
        self.assertGreater(os.path.getsize(partials(self.folder)[0]), first + 50 * CHUNK,
                           "the transfer waited on the loading page")
        stream.slow.clear()
        stream.release.set()
        wait_until(lambda: os.path.exists(target) and not partials(self.folder), timeout=60,
                   what="the finished file")
        self.assertEqual(digest(target), stream.digest)
        self.no_failures()

    def test_sixteen_at_once_end_byte_exact_and_the_panel_leaves(self):
        streams = {f"f{i:02}.bin": Stream(4 << 20, seed=10 + i) for i in range(16)}
        for name, stream in streams.items():
            self.server.routes["/files/" + name] = stream
            self.client.answer_dialog(os.path.join(self.folder, "saved-" + name))
        calls = ", ".join(
            f"window.kvx.api.saveObject({json.dumps(self.server.url('/files/' + n + '?name=' + n))})"
            for n in streams)
        self.server.run(f"await Promise.all([{calls}]); return 1;", timeout=120)
        # The n-th dialog was asked for the n-th name and answered with the n-th path.
        for asked, answered in zip(self.client.asked(), streams):
            self.assertEqual(digest(os.path.join(self.folder, "saved-" + answered)), streams[asked].digest)
        self.assertEqual(sorted(self.client.asked()), sorted(streams))
        self.assertFalse(partials(self.folder))
        wait_until(lambda: panel_names(self.server) is None, what="the panel gone")
        self.no_failures()


class Failures(TransferCase):
    def test_failures_fail_the_page_call_with_their_message(self):
        def cut(handler, url, body):
            handler.send_response(200)
            handler.send_header("Content-Length", str(1 << 20))
            handler.end_headers()
            handler.wfile.write(b"x" * 100000)
            handler.wfile.flush()
            handler.connection.shutdown(2)

        def refused(handler, url, body):
            handler.reply(401, b"no")

        self.server.routes["/cut"] = cut
        self.server.routes["/zip"] = refused
        for route, op, arg, start in [
            ("/missing?token=q-secret", "saveObject", None, "Download failed: "),
            ("/cut", "saveObject", None, "Download failed: "),
            ("/zip", "savePostDownload", {"authToken": "t-secret"}, "ZIP error: status error: "),
        ]:
            with self.subTest(route=route):
                self.client.answer_dialog(os.path.join(self.folder, "never.bin"))
                url = self.server.url(route)
                argument = json.dumps(dict(arg, url=url)) if arg else url
                with self.assertRaises(PageError) as failed:
                    self.server.call(op, argument)
                message = str(failed.exception)
                self.assertTrue(message.startswith(start), message)
                self.client.wait_line(message, timeout=10)  # the log line, word for word
                self.assertNotIn("secret", message)
        self.assertIn("401", message)
        self.assertFalse(os.listdir(self.folder))


class Quitting(unittest.TestCase):
    """Each way of ending the program cancels a running download, deletes its partial file
    and leaves the older file at the chosen path as it was."""

    def quit_during_download(self, how, page=PAGE, env=None):
        server = PageServer()
        server.pages["/kvx"] = page
        folder = tempfile.mkdtemp(prefix="kvx-quit-")
        client = Client(desktop, server, env=env)
        client.folder = folder
        try:
            client.wait_line("Start application")
            target = os.path.join(folder, "report.bin")
            with open(target, "w") as f:
                f.write("older file")
            stream = Stream(8 << 20, stall_after=1 << 20)
            server.routes["/files/report.bin"] = stream
            client.answer_dialog(target)
            fire(server, f"window.kvx.api.saveObject({json.dumps(server.url('/files/report.bin'))})")
            wait_until(lambda: partials(folder) and os.path.getsize(partials(folder)[0]) >= 1 << 20,
                       what="the download under way")
            how(client, server)
            self.assertEqual(client.wait_exit(timeout=30), 0)
            self.assertFalse(partials(folder))
            with open(target) as f:
                self.assertEqual(f.read(), "older file")
            stream.release.set()
            return client.quit_asked()
        finally:
            client.cleanup()
            server.stop()

    QUESTION = "1 download is still running. Quit and cancel it?"

    def test_close_app(self):
        # The page's own close asks nothing.
        def close_app(client, server):
            fire(server, "window.kvx.api.closeApp()")
        self.assertEqual(self.quit_during_download(close_app), [])

    def test_tray_quit_asks_first(self):
        def click_quit():
            menu = tray.open_menu(tray.shown_icon())
            desktop.run("xdotool", "mousemove", *tray.centre(menu, 0.9), "click", "1")  # Quit, the last of five

        def tray_quit(client, server):
            fire(server, "window.kvx.api.minimizeToTray()")
            client.answer_quit("keep")
            click_quit()
            wait_until(lambda: client.quit_asked() == [self.QUESTION], what="the question")
            time.sleep(0.5)  # a wrong answer would end the program now
            self.assertIsNone(client.proc.poll())
            self.assertTrue(partials(client.folder))
            client.answer_quit("quit")
            click_quit()
        self.assertEqual(self.quit_during_download(tray_quit), [self.QUESTION, self.QUESTION])

    def test_the_users_close_of_the_last_window_asks_first(self):
        def close(client, server):
            window = harness.window_ids(desktop)[0]
            client.answer_quit("keep")
            harness.request_close(desktop, window)
            wait_until(lambda: client.quit_asked() == [self.QUESTION], what="the question")
            time.sleep(0.5)
            self.assertIsNone(client.proc.poll())
            self.assertEqual(harness.window_ids(desktop), [window])
            self.assertTrue(partials(client.folder))
            client.answer_quit("quit")
            harness.request_close(desktop, window)
        self.assertEqual(self.quit_during_download(close), [self.QUESTION, self.QUESTION])

    def test_the_downloads_question_comes_before_the_pages(self):
        page = """<!doctype html><html><body><p><input id='cell'></p><script>
          addEventListener('beforeunload', e => { if (cell.value) { e.preventDefault(); e.returnValue = ''; } });
          </script></body></html>"""
        leave = os.path.join(tempfile.mkdtemp(prefix="kvx-leave-"), "leave.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(leave), True)
        with open(leave, "w") as f:
            f.write("stay\n")
        left = lambda: open(leave + ".asked").read().splitlines() if os.path.exists(leave + ".asked") else []

        def close(client, server):
            window = harness.window_ids(desktop)[0]
            desktop.run("xdotool", "windowactivate", "--sync", window)
            x, y = server.run("const r = cell.getBoundingClientRect(); return [r.left + 10, r.top + r.height / 2];")
            desktop.run("xdotool", "mousemove", "--window", window, str(int(x)), str(int(y)), "click", "1")
            # The user's own typing: a page may ask before it is left only after the user acted in it.
            wait_until(lambda: desktop.run("xdotool", "type", "--delay", "30", "e") and server.run("return cell.value"),
                       timeout=10, what="the edit")
            client.answer_quit("quit")
            harness.request_close(desktop, window)
            wait_until(lambda: left(), what="the page's question")
            # The downloads' question had been answered before the page was asked; Stay keeps all.
            self.assertEqual(client.quit_asked(), [self.QUESTION])
            self.assertIsNone(client.proc.poll())
            self.assertEqual(harness.window_ids(desktop), [window])
            self.assertTrue(partials(client.folder))
            with open(leave, "a") as f:
                f.write("leave\n")
            client.answer_quit("quit")
            harness.request_close(desktop, window)
        self.assertEqual(self.quit_during_download(close, page, {"KVX_TEST_LEAVE_DIALOG": leave}),
                         [self.QUESTION, self.QUESTION])
        self.assertEqual(len(left()), 2)

    def test_sigterm(self):
        self.quit_during_download(lambda client, server: client.proc.terminate())


if __name__ == "__main__":
    unittest.main()
