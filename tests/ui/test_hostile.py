"""Hostile page input in the real program: deeply nested JSON through the real bridge, a
number out of range, and names that would steer the save dialog out of its folder."""
import base64
import json
import os
import tempfile
import threading
import unittest

from harness import Client, Desktop, PageError, PageServer, wait_until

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
    client = Client(desktop, server)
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


if __name__ == "__main__":
    unittest.main()
