"""Downloads in the real program: the progress panel in a real page through every display
phase, the save dialog, failures, and downloads side by side."""
import hashlib
import json
import os
import socket
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness
from harness import Client, Desktop, PageServer, wait_until

CHUNK = 64 * 1024

PANEL_STATE = """
const panel = document.getElementById('kvx-download-manager');
if (!panel) return null;
const items = [...panel.children].slice(1).map(item => {
  const [name, track, figures] = item.children;
  const bar = track.firstElementChild;
  return {name: name.textContent, sub: figures.children[0].textContent, pct: figures.children[1].textContent,
          bar: bar.getAttribute('style'),
          controls: [...item.querySelectorAll('button')].map(b => [b.getAttribute('aria-label'), b.title, b.textContent])};
});
return {header: panel.firstElementChild.textContent, items,
        style: !!document.getElementById('kvx-download-manager-style')};
"""


GATES = []


class Gate:
    """A download whose every step the test releases: head, then each chunk, then the end."""

    def __init__(self, size=None, announce=None, status=200, fail_after=None, size_header="Content-Length",
                 retry_status=None):
        self.size = size
        self.retry_status = retry_status
        self.announce = announce
        self.size_header = size_header
        self.status = status
        self.fail_after = fail_after
        self.steps = threading.Semaphore(0)
        self.requests = 0
        GATES.append(self)

    def step(self, n=1):
        for _ in range(n):
            self.steps.release()

    def __call__(self, handler, url, body):
        self.requests += 1
        if self.requests > 1 and self.retry_status:
            return handler.reply(self.retry_status, b"not now")
        self.steps.acquire()  # the head
        handler.send_response(self.status)
        if self.announce is not None:
            handler.send_header(self.size_header, self.announce)
        handler.send_header("Connection", "close")
        handler.end_headers()
        sent = 0
        try:
            while self.size is not None and sent < self.size:
                self.steps.acquire()
                if self.fail_after is not None and sent >= self.fail_after:
                    handler.connection.shutdown(2)
                    return
                piece = b"x" * min(CHUNK, self.size - sent)
                handler.wfile.write(piece)
                handler.wfile.flush()
                sent += len(piece)
            self.steps.acquire()  # the end
        except OSError:
            pass
        handler.close_connection = True


class Resumable:
    """A file with a strong ETag that answers "Range: bytes=N-" with 206 when If-Range
    matches. The first `cuts` answers close after a quarter of the file more; each answer
    after the first waits at its head until `go` is set."""

    ETAG = '"r1"'

    def __init__(self, body, cuts):
        self.body = body
        self.cuts = cuts
        self.ranges = []
        self.go = threading.Event()
        GATES.append(self)

    def step(self, n=1):
        self.go.set()

    def __call__(self, handler, url, body):
        asked = handler.headers.get("Range")
        self.ranges.append(asked)
        if len(self.ranges) > 1:
            self.go.wait(30)
        start = 0
        if asked and asked.startswith("bytes=") and handler.headers.get("If-Range") == self.ETAG:
            start = int(asked[len("bytes="):-1])
        cut = len(self.ranges) <= self.cuts
        end = min(len(self.body), start + len(self.body) // 4) if cut else len(self.body)
        handler.send_response(206 if start else 200)
        handler.send_header("ETag", self.ETAG)
        handler.send_header("Content-Length", str(len(self.body) - start))
        if start:
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(self.body) - 1, len(self.body)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        try:
            handler.wfile.write(self.body[start:end])
            handler.wfile.flush()
            if cut:
                handler.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        handler.close_connection = True


def setUpModule():
    global desktop, server, client, folder
    desktop = Desktop(tray=False)
    server = PageServer()
    server.pages["/kvx"] = "<!doctype html><html><head></head><body><p>downloads</p></body></html>"
    folder = tempfile.mkdtemp(prefix="kvx-dl-")
    # The file manager's stand-in: xdg-open, which the toolkit runs for a folder.
    global opened
    tools = tempfile.mkdtemp(prefix="kvx-tools-")
    opened = os.path.join(tools, "opened.txt")
    with open(os.path.join(tools, "xdg-open"), "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" >> {opened}\n")
    os.chmod(os.path.join(tools, "xdg-open"), 0o700)
    client = Client(desktop, server, env={"PATH": tools + ":" + os.environ["PATH"]})
    client.wait_line("Start application")


def tearDownModule():
    client.cleanup()
    server.stop()
    desktop.stop()


def panel():
    return server.run(PANEL_STATE)


class DownloadCase(unittest.TestCase):
    """Each test starts with no download on the panel and leaves none stuck behind."""

    def setUp(self):
        wait_until(lambda: panel() is None, timeout=8, what="an empty panel before the test")

    def tearDown(self):
        while GATES:
            GATES.pop().step(1000)


def wait_panel(predicate, what):
    return wait_until(lambda: (lambda p: p if predicate(p) else None)(panel()), timeout=10, what=what)


def start(name, route, gate, op="saveObject"):
    server.routes[route] = gate
    target = os.path.join(folder, name)
    client.answer_dialog(target)
    url = server.url(route)
    server.run(f"window.__done = window.__done || {{}}; window.kvx.api.{op}({json.dumps(url)})"
               f".then(() => window.__done[{json.dumps(route)}] = 'ok', e => window.__done[{json.dumps(route)}] = e.message);"
               " return 1;")
    return target


def finished(route):
    return server.run(f"return (window.__done || {{}})[{json.dumps(route)}] || null;")


class Panel(DownloadCase):
    def test_sized_download_through_its_phases(self):
        server.call("restore_app")  # shown, for the click on its "Show in folder" below
        gate = Gate(size=3 * CHUNK, announce=str(3 * CHUNK))
        target = start("sized.bin", "/files/sized.bin", gate)
        p = wait_panel(lambda p: p and p["items"], "connecting item")
        self.assertEqual(p["header"], "Downloads")
        self.assertTrue(p["style"])
        self.assertEqual(p["items"], [{"name": "sized.bin", "sub": "Connecting...", "pct": "...",
                                       "bar": p["items"][0]["bar"],
                                       "controls": [["Cancel download", "Cancel", "\u00d7"]]}])
        self.assertIn("width:25%;", p["items"][0]["bar"])
        gate.step()  # head
        p = wait_panel(lambda p: p and p["items"][0]["pct"] == "0%", "size known")
        self.assertEqual(p["items"][0]["sub"], "0.0 MB / 0.2 MB")
        gate.step()
        p = wait_panel(lambda p: p and p["items"][0]["pct"] == "33%", "first chunk")
        self.assertEqual(p["items"][0]["sub"], "0.1 MB / 0.2 MB")
        self.assertIn("width:33%", p["items"][0]["bar"])
        gate.step(3)
        wait_until(lambda: finished("/files/sized.bin"), what="call completed")
        self.assertEqual(finished("/files/sized.bin"), "ok")
        self.assertEqual(os.path.getsize(target), 3 * CHUNK)
        self.assertEqual([f for f in os.listdir(folder) if "partial" in f], [])
        # Done: "Saved" on a still bar, with "Show in folder" and no stop, then gone.
        p = wait_panel(lambda p: p and p["items"][0]["sub"] == "Saved", "saved")
        self.assertEqual(p["items"][0]["pct"], "100%")
        self.assertEqual(p["items"][0]["controls"], [[None, "", "Show in folder"]])
        self.assertNotIn("animation", p["items"][0]["bar"])
        click_control("Show in folder")
        desktop.screenshot(os.path.join(os.environ.get("KVX_SHOTS", tempfile.gettempdir()), "saved.png"))
        wait_until(lambda: os.path.exists(opened), what="the file manager")
        with open(opened) as f:
            self.assertEqual(f.read().splitlines(), ["file://" + urllib.parse.quote(folder)])
        wait_until(lambda: panel() is None, timeout=10, what="the saved entry gone")

    def test_unsized_download_and_a_tiny_size(self):
        for announce, route in ((None, "/files/unsized.bin"), ("100", "/files/tiny.bin")):
            with self.subTest(announce=announce):
                gate = Gate(size=100 if announce else 2 * CHUNK, announce=announce)
                start(os.path.basename(route), route, gate)
                wait_panel(lambda p: p and p["items"] and p["items"][0]["sub"] == "Connecting...", "connecting")
                gate.step()
                p = wait_panel(lambda p: p and p["items"][0]["sub"] == "Downloading...", "downloading, no size")
                self.assertEqual(p["items"][0]["pct"], "...")
                if not announce:
                    gate.step()
                    p = wait_panel(lambda p: p and p["items"][0]["sub"].endswith(" MB"), "bytes received")
                    self.assertEqual(p["items"][0]["pct"], "...")
                    self.assertIn("width:35%;", p["items"][0]["bar"])
                    self.assertEqual(p["items"][0]["sub"], "0.1 MB")
                gate.step(3)
                wait_until(lambda: finished(route), what="done")
                wait_until(lambda: panel() is None, what="panel gone")

    def test_failures_show_failed_then_leave(self):
        gate = Gate(status=404)
        start("missing.bin", "/files/missing.bin", gate)
        gate.step()
        p = wait_panel(lambda p: p and p["items"] and p["items"][0]["sub"] == "Failed", "failed shown")
        t0 = time.monotonic()
        self.assertEqual(p["items"][0]["pct"], "")
        self.assertIn("width:100%; background:#e5534b;", p["items"][0]["bar"])
        self.assertNotIn("animation", p["items"][0]["bar"])
        wait_until(lambda: panel() is None, timeout=6, what="item removed later")
        self.assertGreater(time.monotonic() - t0, 1.5)
        self.assertTrue(any(l.startswith("Download failed: ") for l in client.log()))
        self.assertFalse(os.path.exists(os.path.join(folder, "missing.bin")))

        # Broken after a chunk of a sized body, and the next try refused: "Failed" beside
        # the last figures, on a still bar, and no file is left.
        older = os.path.join(folder, "broken.bin")
        with open(older, "w") as f:
            f.write("older")
        gate = Gate(size=4 * CHUNK, announce=str(4 * CHUNK), fail_after=CHUNK, retry_status=503)
        start("broken.bin", "/files/broken.bin", gate)
        gate.step(2)
        wait_panel(lambda p: p and p["items"] and p["items"][0]["pct"] == "25%", "a quarter")
        gate.step()
        wait_until(lambda: finished("/files/broken.bin"), what="call ends")
        p = panel()
        self.assertEqual((p["items"][0]["sub"], p["items"][0]["pct"]), ("Failed", "25%"))
        self.assertIn("width:25%; background:#e5534b;", p["items"][0]["bar"])
        self.assertNotIn("animation", p["items"][0]["bar"])
        wait_until(lambda: panel() is None, timeout=6, what="item removed later")
        self.assertEqual(open(older).read(), "older")
        self.assertEqual([f for f in os.listdir(folder) if "partial" in f], [])

    def test_a_download_cut_three_times_resumes_to_the_whole_file(self):
        body = bytes((i * 7 + 3) % 251 for i in range(8 * CHUNK))
        resumable = Resumable(body, cuts=3)
        older = os.path.join(folder, "resumed.bin")
        with open(older, "w") as f:
            f.write("older")
        asked = len(client.asked())
        start("resumed.bin", "/files/resumed.bin", resumable)
        p = wait_panel(lambda p: p and p["items"] and p["items"][0]["sub"] == "Reconnecting...", "reconnecting")
        self.assertEqual(p["items"][0]["pct"], "25%", "the entry keeps its bytes while it waits")
        self.assertEqual(len([f for f in os.listdir(folder) if "partial" in f]), 1)
        shots = os.environ.get("KVX_SHOTS")
        if shots:
            desktop.screenshot(os.path.join(shots, "reconnecting.png"))
        resumable.go.set()
        wait_until(lambda: finished("/files/resumed.bin"), what="call ends")
        self.assertEqual(finished("/files/resumed.bin"), "ok")
        with open(older, "rb") as f:
            self.assertTrue(hashlib.sha256(f.read()).digest() == hashlib.sha256(body).digest())
        self.assertEqual(resumable.ranges, [None] + ["bytes=%d-" % (k * 2 * CHUNK) for k in (1, 2, 3)])
        self.assertEqual(len(client.asked()), asked + 1, "one dialog")
        self.assertEqual([f for f in os.listdir(folder) if "partial" in f], [])
        wait_until(lambda: panel() is None, what="panel gone")

    def test_the_panel_names_the_chosen_file_as_text_and_runs_nothing(self):
        # The page suggests one name, the user chooses another that holds markup.
        chosen = "a&b<c>\"d' \\ `e` ${f}<img src=x onerror=\"window.pwned=1\">.bin"
        gate = Gate(size=CHUNK, announce=str(CHUNK))
        route = "/files/x"
        server.routes[route] = gate
        client.answer_dialog(os.path.join(folder, chosen))
        url = server.url(route) + "?name=" + urllib.parse.quote("suggested <b>.bin")
        server.run(f"window.kvx.api.saveObject({json.dumps(url)}); return 1;")
        p = wait_panel(lambda p: p and p["items"], "named item")
        self.assertEqual(client.asked()[-1], "suggested <b>.bin")
        self.assertEqual(p["items"][0]["name"], chosen)
        self.assertEqual(p["items"][0]["controls"], [["Cancel download", "Cancel", "\u00d7"]])
        self.assertEqual(server.run("return document.querySelectorAll('#kvx-download-manager img, "
                                    "#kvx-download-manager b').length;"), 0)
        self.assertIsNone(server.run("return window.pwned || null;"))
        gate.step(3)
        wait_until(lambda: panel() is None, what="gone")
        self.assertTrue(os.path.exists(os.path.join(folder, chosen)))

    def test_reload_gets_the_panel_back_and_calls_run_side_by_side(self):
        a = Gate(size=4 * CHUNK, announce=str(4 * CHUNK))
        b = Gate(size=4 * CHUNK, announce=None)
        start("a.bin", "/files/a.bin", a)
        start("b.bin", "/files/b.bin", b)
        a.step(2)
        b.step(2)
        p = wait_panel(lambda p: p and len(p["items"]) == 2, "two items")
        self.assertEqual([i["name"] for i in p["items"]], ["a.bin", "b.bin"])
        # A window operation goes through at once while both stream.
        t0 = time.monotonic()
        server.call("minimize")
        server.call("resizeWindow", 1400, 850)
        self.assertLess(time.monotonic() - t0, 5)
        server.run("setTimeout(() => location.reload(), 0); return 1;")
        time.sleep(1.0)
        wait_until(lambda: server.run("return document.readyState") == "complete", what="reloaded")
        # Back at once, with no new byte to ask for it.
        p = wait_panel(lambda p: p and len(p["items"]) == 2, "panel back after reload")
        self.assertEqual([i["name"] for i in p["items"]], ["a.bin", "b.bin"])
        a.step()
        a.step(4)
        b.step(4)
        wait_until(lambda: panel() is None, timeout=10, what="both done")


def click_control(label):
    """A real click, through the X server, on the panel's first button of this accessible name."""
    server.call("restore_app")  # an earlier test may have minimised the window
    wait_until(lambda: harness.window_ids(desktop), what="the window shown")
    x, y = server.run(f"""
        const b = [...document.querySelectorAll('#kvx-download-manager button')].find(
            b => (b.getAttribute('aria-label') || b.textContent) === {json.dumps(label)});
        const r = b.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""")
    window = harness.window_ids(desktop)[0]
    desktop.run("xdotool", "mousemove", "--sync", "--window", window, str(x), str(y), "click", "1")


class Stop(DownloadCase):
    def test_a_click_on_the_stop_control_cancels_keeps_the_older_file_and_fails_the_call(self):
        older = os.path.join(folder, "stopped.bin")
        with open(older, "w") as f:
            f.write("older")
        gate = Gate(size=8 * CHUNK, announce=str(8 * CHUNK))
        start("stopped.bin", "/files/stopped.bin", gate)
        gate.step(3)
        p = wait_panel(lambda p: p and p["items"] and p["items"][0]["pct"] == "25%", "a quarter")
        self.assertEqual(p["items"][0]["controls"], [["Cancel download", "Cancel", "\u00d7"]])
        wait_until(lambda: [f for f in os.listdir(folder) if "partial" in f], what="the partial file")
        desktop.screenshot(os.path.join(os.environ.get("KVX_SHOTS", tempfile.gettempdir()), "stop-control.png"))
        click_control("Cancel download")
        wait_until(lambda: panel() is None, timeout=3, what="the entry gone at once")
        wait_until(lambda: finished("/files/stopped.bin"), what="the call ends")
        self.assertEqual(finished("/files/stopped.bin"), "Download cancelled by the user")
        client.wait_line("Download cancelled: stopped.bin", timeout=10)
        self.assertFalse([l for l in client.log() if "stopped.bin" in l and l.startswith("Download failed")])
        with open(older) as f:
            self.assertEqual(f.read(), "older")
        self.assertEqual([f for f in os.listdir(folder) if "partial" in f], [])

    def test_the_operation_refuses_a_key_of_no_running_download(self):
        with self.assertRaises(harness.PageError) as refused:
            server.call("cancelDownload", "no-such-key")
        self.assertEqual(str(refused.exception), "no running download can be cancelled under this key")


class ArchivePanel(DownloadCase):
    def start_archive(self, route, gate, name):
        server.routes[route] = gate
        client.answer_dialog(os.path.join(folder, name))
        payload = json.dumps({"url": server.url(route), "fields": {"f": "1"}, "name": name})
        server.run(f"window.kvx.api.savePostDownload({json.dumps(payload)}); return 1;")

    def test_archive_phases_sized_unsized_and_failed(self):
        gate = Gate(size=2 * CHUNK, announce=str(2 * CHUNK), size_header="X-Archive-Size")
        self.start_archive("/zip/sized", gate, "sized.zip")
        p = wait_panel(lambda p: p and p["items"], "preparing")
        self.assertEqual((p["items"][0]["name"], p["items"][0]["sub"], p["items"][0]["pct"]),
                         ("sized.zip", "Preparing archive...", "..."))
        gate.step()
        p = wait_panel(lambda p: p and p["items"][0]["pct"] == "0%", "size from X-Archive-Size")
        self.assertEqual(p["items"][0]["sub"], "0.0 MB / 0.1 MB")
        gate.step()
        wait_panel(lambda p: p and p["items"][0]["pct"] == "50%", "half")
        gate.step(2)
        wait_until(lambda: panel() is None, what="sized archive done")

        gate = Gate(size=2 * CHUNK)
        self.start_archive("/zip/unsized", gate, "unsized.zip")
        gate.step()
        wait_panel(lambda p: p and p["items"] and p["items"][0]["sub"] == "Downloading archive...", "no size")
        gate.step()
        p = wait_panel(lambda p: p and p["items"][0]["sub"] == "0.1 MB", "received")
        self.assertEqual(p["items"][0]["pct"], "...")
        gate.step(2)
        wait_until(lambda: panel() is None, what="unsized archive done")

        gate = Gate(status=500)
        self.start_archive("/zip/failing", gate, "failing.zip")
        gate.step()
        wait_panel(lambda p: p and p["items"] and p["items"][0]["sub"] == "Failed", "failed")
        wait_until(lambda: panel() is None, timeout=6, what="failed item removed later")
        self.assertTrue(any(l.startswith("ZIP error: ") for l in client.log()))
        self.assertFalse(os.path.exists(os.path.join(folder, "failing.zip")))


class Dialog(DownloadCase):
    def test_cancel_sends_no_request_and_save_image(self):
        gate = Gate(size=CHUNK, announce=str(CHUNK))
        server.routes["/files/cancelled.bin"] = gate
        client.answer_dialog("")
        server.call("saveObject", server.url("/files/cancelled.bin"))
        self.assertEqual(gate.requests, 0)
        self.assertEqual(client.asked()[-1], "cancelled.bin")

        client.answer_dialog("")
        server.call("saveImage", server.url("/static/photo.png?v=3"))
        self.assertEqual(client.asked()[-1], "photo.png")
        self.assertIn("Не выбран путь для сохранения изображения", client.log())

        server.routes["/static/pic.png"] = lambda h, u, b: h.reply(200, b"\x89PNG-bytes", "image/png")
        target = os.path.join(folder, "pic.png")
        client.answer_dialog(target)
        server.call("saveImage", server.url("/static/pic.png"))
        self.assertEqual(open(target, "rb").read(), b"\x89PNG-bytes")
        self.assertIn("Изображение сохранено в " + target, client.log())


class Archive(DownloadCase):
    def test_archive_with_credentials_and_a_refused_token(self):
        seen = []

        def archive(handler, url, body):
            seen.append((dict(handler.headers), body))
            handler.reply(200, b"PK" + b"z" * 1000, "application/zip", [("X-Archive-Size", "1002")])

        server.routes["/archive"] = archive
        target = os.path.join(folder, "files.zip")
        client.answer_dialog(target)
        payload = {"url": server.url("/archive"), "fields": {"a b": "x&y", "n": 5}, "name": "files.zip",
                   "authToken": "secret-token", "cookieHeader": "sid=secret-cookie"}
        server.call("savePostDownload", json.dumps(payload))
        headers, body = seen[-1]
        self.assertEqual(body, b"a+b=x%26y&n=5")
        self.assertEqual(headers["Authorization"], "Bearer secret-token")
        self.assertEqual(headers["Cookie"], "sid=secret-cookie")
        self.assertEqual(open(target, "rb").read(), b"PK" + b"z" * 1000)

        count = len(seen)
        client.answer_dialog(os.path.join(folder, "refused.zip"))
        payload["authToken"] = "line\nbreak-secret"
        with self.assertRaises(harness.PageError) as failed:
            server.call("savePostDownload", json.dumps(payload))
        self.assertTrue(str(failed.exception).startswith("ZIP error: payload error: "), failed.exception)
        self.assertNotIn("secret", str(failed.exception))
        self.assertEqual(len(seen), count)
        # The page's answer may come before the reader has the log line from standard output.
        def errors():
            return [l for l in client.log() if l.startswith("ZIP error: ")]
        wait_until(errors, what="the ZIP error's log line")
        self.assertEqual(len(errors()), 1)
        self.assertFalse(any("secret" in l for l in client.log()))
        self.assertFalse(os.path.exists(os.path.join(folder, "refused.zip")))


class Toggle(DownloadCase):
    """Runs last: it replaces the window that the other tests use."""

    def test_download_goes_on_across_a_frame_toggle(self):
        gate = Gate(size=3 * CHUNK, announce=str(3 * CHUNK))
        target = start("across.bin", "/files/across.bin", gate)
        gate.step(2)
        wait_panel(lambda p: p and p["items"] and p["items"][0]["pct"] == "33%", "first chunk")
        before = harness.window_ids(desktop)
        server.run("window.kvx.api.toggleFrameless(); return 1;")
        wait_until(lambda: harness.window_ids(desktop) and harness.window_ids(desktop) != before,
                   what="the new window")
        def new_page():
            try:
                return server.run("return typeof window.kvx", timeout=3) == "object"
            except AssertionError:  # the page on its way out took the command
                return False
        wait_until(new_page, timeout=30, what="the new page")
        # The new page gets the panel at once, with the figures it had.
        wait_panel(lambda p: p and p["items"] and p["items"][0]["pct"] == "33%", "panel at once in the new window")
        gate.step()
        p = wait_panel(lambda p: p and p["items"] and p["items"][0]["pct"] == "66%", "panel in the new window")
        self.assertEqual(p["items"][0]["name"], "across.bin")
        gate.step(3)
        wait_until(lambda: os.path.exists(target) and os.path.getsize(target) == 3 * CHUNK, what="complete file")
        wait_until(lambda: panel() is None, what="panel gone")


if __name__ == "__main__":
    unittest.main()
