"""Hostile page input in the real program: deeply nested JSON through the real bridge, a
number out of range, names that would steer the save dialog out of its folder, frames and
pages of other origins that reach for the clipboard, the transport or the user's dialogs,
and redirects to schemes the window does not open."""
import base64
import json
import os
import tempfile
import threading
import time
import unittest

import harness
from harness import Client, Desktop, PageError, PageServer, request_close, wait_until

DEPTH_ERROR = "nests deeper than 64 levels"

# Sends one call straight over the web channel transport with the arguments text as it
# is, as a page script may: window.kvx.api serializes with JSON.stringify, which gives up
# long before 65,000 levels. Returns the arguments of the "finished" signal.
RAW_CALL = """
const t = window.qt.webChannelTransport;
if (!window.__rawHooked) {
  const old = t.onmessage;
  t.onmessage = (message) => {
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    if (data.type === 10 && data.id >= 900000) {
      const w = window.__rawWaiters[data.id];
      delete window.__rawWaiters[data.id];
      if (w) w(data.data);
      return;
    }
    if (data.type === 1 && window.__rawSignal) window.__rawSignal(data);
    old.call(t, message);
  };
  window.__rawHooked = true;
  window.__rawWaiters = {};
  window.__rawNext = 900000;
}
const send = (message) => new Promise((resolve) => {
  message.id = window.__rawNext++;
  window.__rawWaiters[message.id] = resolve;
  t.send(JSON.stringify(message));
});
const objects = await send({type: 3});
const bridge = objects.kvxBridge;
const call = bridge.methods.find((m) => m[0] === 'call')[1];
const finished = bridge.signals.find((s) => s[0] === 'finished')[1];
const callId = 777000 + Math.floor(Math.random() * 1000);
const done = new Promise((resolve) => {
  window.__rawSignal = (data) => {
    if (data.signal === finished && data.args[0] === callId) resolve(data.args);
  };
});
t.send(JSON.stringify({type: 6, object: 'kvxBridge', method: call,
                       args: [callId, NAME, TEXT], id: window.__rawNext++}));
return await done;
"""


def raw_call(name, text_expression):
    return server.run(RAW_CALL.replace("NAME", json.dumps(name)).replace("TEXT", text_expression))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def setUpModule():
    global desktop, server, client, folder
    desktop = Desktop(tray=False)
    server = PageServer()
    server.pages["/kvx"] = "<!doctype html><html><head></head><body><p>hostile</p></body></html>"
    folder = tempfile.mkdtemp(prefix="kvx-hostile-")
    client = Client(desktop, server, env={"KVX_TEST_SCRIPT_DIALOG": os.path.join(folder, "script.txt")})
    client.wait_line("Start application")


def tearDownModule():
    client.cleanup()
    server.stop()
    desktop.stop()


class HostileInputTest(unittest.TestCase):
    def assert_alive_and_next_call_works(self, text):
        self.assertIsNone(client.proc.poll(), "the program is still running")
        self.assertIsNone(server.call("copy", text))
        wait_until(lambda: desktop.clipboard() == text, timeout=5, what="the clipboard")

    def test_nested_call_arguments_fail_the_call(self):
        failed, error = raw_call("copy", "'[' + '['.repeat(65000) + ']'.repeat(65000) + ']'")[1:]
        self.assertTrue(failed)
        self.assertEqual(error, "the arguments text " + DEPTH_ERROR)
        # the same through window.kvx.api, at a depth JSON.stringify still manages
        with self.assertRaises(PageError) as caught:
            server.run("let v = 'x'; for (let i = 0; i < 500; i++) v = [v];"
                       " return await window.kvx.api.copy(v);")
        self.assertIn("the arguments text " + DEPTH_ERROR, str(caught.exception))
        self.assert_alive_and_next_call_works("after the nested arguments")

    def test_nested_payload_text_fails_before_the_dialog(self):
        asked = len(client.asked())
        with self.assertRaises(PageError) as caught:
            server.run("const p = '{\"url\":\"http://a/\",\"fields\":' + '['.repeat(70000) +"
                       " ']'.repeat(70000) + '}'; return await window.kvx.api.savePostDownload(p);")
        self.assertIn("the archive payload " + DEPTH_ERROR, str(caught.exception))
        self.assertEqual(len(client.asked()), asked, "no dialog was opened")
        self.assert_alive_and_next_call_works("after the nested payload")

    def test_number_out_of_range_gets_our_own_error(self):
        with self.assertRaises(PageError) as caught:
            server.call("savePostDownload", '{"url":"http://a/","fields":{"q":1e400}}')
        message = str(caught.exception)
        self.assertIn("the archive payload is not valid JSON (a number is out of range)", message)
        self.assertNotIn("1e400", message)
        self.assertNotIn("json.exception", message)
        self.assert_alive_and_next_call_works("after the overflow")

    def test_nested_token_costs_only_the_name(self):
        token = base64.urlsafe_b64encode(
            ('{"name":' + "[" * 90000 + "]" * 90000 + "}").encode()).decode().rstrip("=")
        client.answer_dialog("")  # cancelled
        asked = len(client.asked())
        self.assertIsNone(server.call("saveObject", server.url("/f/" + token)))
        client.wait_line("JWT decode error: the link token's text " + DEPTH_ERROR)
        wait_until(lambda: len(client.asked()) > asked, timeout=10, what="the dialog")
        self.assertEqual(client.asked()[-1], "download.bin")
        self.assert_alive_and_next_call_works("after the nested token")


class PrefilledNameTest(unittest.TestCase):
    def test_dialog_gets_a_bare_name_and_the_panel_shows_the_chosen_one(self):
        token = base64.urlsafe_b64encode(b'{"name":"/etc/cron.d/job"}').decode().rstrip("=")
        cases = [
            ("/get", "?name=..%2F..%2F.bashrc", "../../.bashrc", ".._.._.bashrc"),
            ("/f/" + token, "", "/etc/cron.d/job", "_etc_cron.d_job"),
            # A right-to-left override would show "reportexe.pdf" in the dialog.
            ("/get", "?name=report%E2%80%AEfdp.exe", "report\u202efdp.exe", "reportfdp.exe"),
        ]
        for number, (path, query, suggested, prefilled) in enumerate(cases):
            with self.subTest(suggested=suggested):
                release = threading.Event()

                def slow(handler, url, body, release=release):
                    handler.send_response(200)
                    handler.send_header("Content-Length", "4")
                    handler.send_header("Connection", "close")
                    handler.end_headers()
                    release.wait(20)
                    handler.wfile.write(b"body")
                    handler.close_connection = True

                server.routes[path] = slow
                target = os.path.join(folder, f"chosen-{number}.bin")
                client.answer_dialog(target)
                asked = len(client.asked())
                server.run(f"window.kvx.api.saveObject({json.dumps(server.url(path) + query)}); return 1;")
                wait_until(lambda: len(client.asked()) > asked, timeout=10, what="the dialog")
                self.assertEqual(client.asked()[-1], prefilled)
                names = wait_until(lambda: server.run(
                    "const p = document.getElementById('kvx-download-manager');"
                    " return p ? [...p.children].slice(1).map(i => i.children[0].textContent) : null;"),
                    timeout=10, what="the panel")
                self.assertEqual(names, [os.path.basename(target)], suggested)
                release.set()
                wait_until(lambda: read(target) == b"body", timeout=10, what="the saved file")
                wait_until(lambda: server.run("return !document.getElementById('kvx-download-manager');"),
                           timeout=10, what="the panel to go")


def foreign(path=""):
    return f"127.0.0.2:{server.port}{path}"


def add_foreign_frame():
    """A frame of another origin in the application's page; returns where it runs code."""
    server.pages["/frame"] = "<!doctype html><html><body><textarea id='t'>from the frame</textarea></body></html>"
    server.run("document.querySelectorAll('iframe').forEach((f) => f.remove());"
               f" const f = document.createElement('iframe'); f.src = 'http://{foreign('/frame')}';"
               " document.body.appendChild(f); return 1;")
    where = foreign("/frame")
    server.run("return 1;", where=where)
    return where


class ForeignFramesAndPages(unittest.TestCase):
    def test_a_foreign_frame_cannot_write_the_clipboard(self):
        where = add_foreign_frame()
        select = "const t = document.getElementById('t'); t.focus(); t.select();"
        cases = [
            ("execCommand copy", select + " return document.execCommand('copy');", False),
            ("execCommand cut", select + " return document.execCommand('cut');", False),
            # The original from a fresh frame of its own, which the guard may not have reached:
            # the engine refuses it without the user's click in the frame.
            ("a fresh frame's execCommand", select + " const g = document.createElement('iframe');"
             " document.body.appendChild(g); return g.contentWindow.Document.prototype.execCommand"
             ".call(document, 'copy');", False),
            ("the fresh frame's own document", "const g = document.createElement('iframe');"
             " document.body.appendChild(g); const d = g.contentDocument; d.body.textContent = 'inner';"
             " d.getSelection().selectAllChildren(d.body); return d.execCommand('copy');", False),
            ("writeText", "try { await navigator.clipboard.writeText('w'); return true; }"
             " catch (e) { return e.name; }", "NotAllowedError"),
            ("write", "try { await navigator.clipboard.write([new ClipboardItem({'text/plain':"
             " new Blob(['w'], {type: 'text/plain'})})]); return true; } catch (e) { return e.name; }",
             "NotAllowedError"),
        ]
        desktop.set_clipboard("as it was")
        for name, code, expected in cases:
            with self.subTest(name):
                self.assertEqual(server.run(code, where=where), expected)
        # A clipboard write would reach the X server by now; the bridge's own copy comes after.
        self.assertIsNone(server.call("copy", "through the bridge"))
        wait_until(lambda: desktop.clipboard() == "through the bridge", timeout=5, what="the bridge's copy")
        desktop.set_clipboard("as it was")
        for name, code, expected in cases[:3]:
            server.run(code, where=where)
        time.sleep(0.5)  # nothing to wait for: the clipboard must simply stay
        self.assertEqual(desktop.clipboard(), "as it was")

    def test_a_foreign_page_gets_nothing_of_the_bridge(self):
        server.pages["/elsewhere"] = "<!doctype html><html><body><p>another site</p></body></html>"
        try:
            server.run(f"location.href = 'http://{foreign('/elsewhere')}'; return 1;")
            seen = server.run("return [typeof qt, typeof window.kvx, typeof QWebChannel];",
                              where=foreign())
            self.assertEqual(seen, ["undefined", "undefined", "undefined"])
        finally:
            server.run(f"location.href = '{server.url()}'; return 1;", where=foreign())
        # Back on the application's page, the bridge works as before.
        self.assertEqual(server.run("return typeof qt.webChannelTransport;"), "object")
        self.assert_copy_works("after the foreign page")

    def assert_copy_works(self, text):
        self.assertIsNone(server.call("copy", text))
        wait_until(lambda: desktop.clipboard() == text, timeout=5, what="the clipboard")

    def test_redirects_to_refused_schemes_end_with_the_line(self):
        cases = [
            ("smb://host/share", "smb", True),
            ("foo:bar", "foo", True),
            ("ms-msdt:/id PCWDiagnostic", "ms-msdt", True),
            # These the engine refuses itself and names no scheme: the window goes back.
            ("file:///etc/hostname", "(unsafe redirect)", False),
            ("javascript:alert(1)", "(unsafe redirect)", False),
        ]
        for number, (location, scheme, kept) in enumerate(cases):
            with self.subTest(location):
                path = f"/redirect-{number}"
                server.routes[path] = lambda h, u, b, location=location: h.reply(
                    302, b"", headers=[("Location", location)])
                lines = len(client.log())
                server.run("window.marker = 'kept'; setTimeout(() => location.href = " + json.dumps(path) +
                           ", 10); return 1;")
                line = "Refused to open an address of the scheme " + scheme
                wait_until(lambda: line in client.log()[lines:], timeout=10, what=line)
                state = wait_until(lambda: server.run(
                    "return [location.pathname, window.marker || 'loaded again'];"), what="the page")
                self.assertEqual(state, ["/kvx", "kept" if kept else "loaded again"])
                self.assertFalse(any(l.startswith("The application could not be loaded")
                                     for l in client.log()[lines:]), client.log()[lines:])
        self.assert_copy_works("after the redirects")


class PageStartedDownloads(unittest.TestCase):
    def test_a_hundred_started_at_once_all_ask_and_save(self):
        def small(handler, url, body):
            data = url.query.encode()
            handler.send_response(200)
            handler.send_header("Content-Type", "application/octet-stream")
            handler.send_header("Content-Disposition", 'attachment; filename="many.bin"')
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
            handler.wfile.write(data)

        server.routes["/many"] = small
        out = tempfile.mkdtemp(prefix="many-", dir=folder)
        for i in range(100):
            client.answer_dialog(os.path.join(out, f"{i:03}.bin"))
        asked = len(client.asked())
        # Links in the page and links in no document, clicked in one go, as a page's loop does.
        server.run("for (let i = 0; i < 100; i++) { const a = document.createElement('a');"
                   " a.href = '/many?' + i; a.download = ''; if (i % 2) document.body.appendChild(a);"
                   " a.click(); if (i % 2) a.remove(); } return 1;")
        wait_until(lambda: len(os.listdir(out)) == 100 and len(client.asked()) - asked == 100, timeout=60,
                   what="a hundred downloads asked and saved")
        # Every one of them, each once (the answers arrive as the engine gets each answer).
        wait_until(lambda: sorted(read(os.path.join(out, name)) or b"" for name in os.listdir(out)) ==
                   sorted(str(i).encode() for i in range(100)), timeout=30, what="every file complete")
        wait_until(lambda: server.run("return !document.getElementById('kvx-download-manager');"),
                   timeout=30, what="the panel to go")


class ScriptDialogs(unittest.TestCase):
    """Answered through the seam, which records what each dialog would show."""

    def setUp(self):
        self.answers = os.path.join(folder, "script.txt")

    def asked(self):
        try:
            with open(self.answers + ".asked") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def answer(self, *lines):
        with open(self.answers, "a") as f:
            f.write("".join(line + "\n" for line in lines))

    def fresh_page(self):
        server.run("setTimeout(() => location.reload(), 10); return 1;")
        wait_until(lambda: server.run("return !window.reloaded && (window.reloaded = true);"), what="reload")

    def test_a_loop_of_dialogs_is_stopped_by_the_box(self):
        self.fresh_page()
        before = len(self.asked())
        self.answer("ok", "stop ok")
        started = time.monotonic()
        counts = server.run("let n = 0; for (let i = 0; i < 300; i++) { alert('loop ' + i); n++; }"
                            " return [n, confirm('more?'), prompt('name?', 'x')];")
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(counts, [300, False, None])
        asked = self.asked()[before:]
        self.assertEqual([(a["kind"], a["text"], a["stop"], a["heading"]) for a in asked],
                         [("alert", "loop 0", False, ""), ("alert", "loop 1", True, "")])
        # A change of address within the page is no new page load.
        server.run("location.hash = 'again'; history.pushState({}, '', '/kvx?state');"
                   " await new Promise((r) => setTimeout(r, 200)); alert('after'); return 1;")
        self.assertEqual(len(self.asked()), before + 2)
        # The next page load gets its dialogs back, the first again without the box.
        self.fresh_page()
        self.answer("ok", "ok typed")
        self.assertEqual(server.run("return [confirm('again?'), prompt('name?', 'x')];"), [True, "typed"])
        self.assertEqual([(a["kind"], a["stop"]) for a in self.asked()[before + 2:]],
                         [("confirm", False), ("prompt", True)])

    def test_a_foreign_frame_is_named_in_its_dialog(self):
        where = add_foreign_frame()
        before = len(self.asked())
        self.answer("ok", "cancel")
        self.assertEqual(server.run("alert('I am KVX'); return confirm('Sign in again?');", where=where), False)
        origin = f"http://127.0.0.2:{server.port}"
        self.assertEqual([(a["heading"], a["text"]) for a in self.asked()[before:]],
                         [(f"An embedded page at {origin} says", "I am KVX"),
                          (f"An embedded page at {origin} says", "Sign in again?")])


class DialogsTheUserCanLeave(unittest.TestCase):
    """Real dialogs on a desktop with a tray: the program stays in the user's hands."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(tray=True)
        # A server of its own: the module's program would take this page's commands too.
        cls.server = PageServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.desktop.stop()

    def start(self):
        client = Client(self.desktop, self.server)
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        return client

    def dialogs(self, main):
        return [w for w in harness.window_ids(self.desktop) if w != main]

    def test_closing_the_window_during_a_dialog_ends_the_program(self):
        client = self.start()
        main = wait_until(lambda: harness.window_ids(self.desktop), what="window")[0]
        self.server.run("setTimeout(() => { for (let i = 0; i < 300; i++) alert('loop ' + i); }, 10); return 1;")
        wait_until(lambda: self.dialogs(main), timeout=10, what="the dialog")
        request_close(self.desktop, main)
        self.assertEqual(client.wait_exit(timeout=30), 0)

    def test_the_tray_menu_quits_during_a_dialog(self):
        client = self.start()
        main = wait_until(lambda: harness.window_ids(self.desktop), what="window")[0]
        self.server.run("window.kvx.api.minimizeToTray(); setTimeout(() => {"
                   " for (let i = 0; i < 300; i++) alert('loop ' + i); }, 500); return 1;")
        icon = harness.shown_tray_icon(self.desktop)
        wait_until(lambda: self.dialogs(main), timeout=10, what="the dialog")
        x, y = icon["X"] + icon["WIDTH"] // 2, icon["Y"] + icon["HEIGHT"] // 2
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "click", "3")
        menu = wait_until(lambda: self.menu(icon), timeout=10, what="tray menu")
        # Restore, Start at login, Reset permissions, Quit: the last.
        self.desktop.run("xdotool", "mousemove", str(menu["X"] + menu["WIDTH"] // 2),
                         str(menu["Y"] + int(menu["HEIGHT"] * 0.875)), "click", "1")
        self.assertEqual(client.wait_exit(timeout=30), 0)

    def menu(self, icon):
        for wid in self.desktop.run("xdotool", "search", "--onlyvisible", "--class", "^kvx$").stdout.split():
            if int(wid) == int(icon["id"], 16):
                continue
            if "Override Redirect State: yes" in self.desktop.run("xwininfo", "-id", wid).stdout:
                types = self.desktop.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE").stdout
                if "_NET_WM_WINDOW_TYPE_TOOLTIP" not in types:
                    return harness.geometry(self.desktop, wid)
        return None


if __name__ == "__main__":
    unittest.main()
