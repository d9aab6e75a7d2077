"""A start that never leaves the user stranded, in the real program under a virtual desktop:
the offline page and its retries, the start hook that waits for the application, recovery
from a killed page process, one running program per user and data folder, the log file."""
import hashlib
import os
import json
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import Client, Desktop, DevTools, PageServer, free_port, wait_until

APP_PAGE = """<!doctype html><html><body style="margin:0">
<p id="text">The application.</p><a id="link" href="/files/report.pdf">report</a>
</body></html>"""

# What the test reads of the offline page (it has no control script of the test server).
OFFLINE_STATE = """JSON.stringify({
  protocol: location.protocol,
  kvx: typeof window.kvx,
  menu: !!document.getElementById('contextMenu'),
  product: (document.getElementById('product') || {}).textContent,
  headline: (document.getElementById('headline') || {}).textContent,
  detail: (document.getElementById('detail') || {}).textContent,
  code: (document.getElementById('code') || {}).textContent,
  countdown: (document.getElementById('countdown') || {}).textContent,
  retry: (document.getElementById('retry') || {}).textContent,
  close: !!document.getElementById('close'),
})"""

RIGHT_CLICK_SHOWS_MENU = """
const el = document.getElementById('link');
const r = el.getBoundingClientRect();
el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
  clientX: r.left + 2, clientY: r.top + 2}));
return document.getElementById('contextMenu').style.display;"""

FAILED = "The application could not be loaded: "
CLICK_RETRY = "(() => { const b = document.getElementById('retry'); if (b) b.click(); return 1; })()"


def setUpModule():
    global desktop
    desktop = Desktop()


def tearDownModule():
    desktop.stop()


def offline_state(devtools):
    return json.loads(devtools.evaluate(OFFLINE_STATE))


def wait_offline(devtools):
    def showing():
        state = offline_state(devtools)
        return state if state["protocol"] == "data:" and state.get("countdown") else None
    return wait_until(showing, what="offline page")


def failures(client):
    return [(t, line) for t, line in client.lines if line.startswith(FAILED)]


def log_file(client):
    with open(os.path.join(client.data_home, "KVX", "kvx.log"), encoding="utf-8") as f:
        return f.read().splitlines()


ISO_TIME = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*)$")


def kill_tree(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class OfflineThenOnline(unittest.TestCase):
    """The server is down at start, then comes up: the application loads by itself."""

    def test_offline_page_retries_then_the_application_loads(self):
        port = free_port()
        devtools = DevTools(free_port())
        client = Client(desktop, None, start_url=f"http://127.0.0.1:{port}/kvx", env=devtools.env())
        server = None
        try:
            first = client.wait_line(FAILED)
            self.assertEqual(first, FAILED + "net::ERR_CONNECTION_REFUSED; trying again in 2 s")
            state = wait_offline(devtools)
            self.assertEqual(state["kvx"], "undefined")   # no page bridge in it
            self.assertFalse(state["menu"])               # and no context menu script
            self.assertEqual(state["product"], "KVX")
            self.assertEqual(state["headline"], "The KVX server cannot be reached")
            # A plain sentence, the engine's code in small text below it.
            self.assertEqual(state["detail"], "The server refused the connection: it may be stopped or starting up.")
            self.assertEqual(state["code"], "net::ERR_CONNECTION_REFUSED")
            self.assertRegex(state["countdown"], r"^Trying again in [12] s$")
            self.assertEqual(state["retry"], "Try again")
            self.assertTrue(state["close"])               # the window is frameless

            # A look at it: the window shows the program's dark page, not a white one.
            wid = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
            g = harness.geometry(desktop, wid)
            shot = os.path.join(client.tmp, "offline.png")

            def dark_top():  # polled: on a busy machine the first frame may not be drawn yet
                picture = desktop.grab(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"], keep=shot)
                dark = picture.count(lambda c: c == (35, 35, 40), 0, 0, picture.width, picture.height // 3)
                return dark > picture.width * picture.height // 3 * 0.9
            wait_until(dark_top, timeout=15, what="the dark offline page on screen")

            # The automatic retries come after 2 s, then 4 s: a visible countdown, then a try.
            wait_until(lambda: len(failures(client)) >= 3, timeout=20, what="three failed tries")
            (t1, _), (t2, l2), (t3, l3) = failures(client)[:3]
            self.assertTrue(l2.endswith("trying again in 4 s") and l3.endswith("trying again in 8 s"), (l2, l3))
            self.assertGreater(t2 - t1, 1.5)
            self.assertGreater(t3 - t2, 3.5)
            self.assertRegex(wait_offline(devtools)["countdown"], r"^Trying again in [1-8] s$")

            # The server comes up during the countdown: nobody clicks, the application comes.
            server = PageServer(port=port)
            server.pages["/kvx"] = APP_PAGE
            client.wait_line("Start application", timeout=20)
            self.assertEqual(server.run(RIGHT_CLICK_SHOWS_MENU), "block")
            self.assertIsNone(server.call("handleMenuAction", ""))
            time.sleep(1.0)
            self.assertEqual(client.log().count("Start application"), 1)
            self.assertEqual(len(failures(client)), 3)
            # Every line of the run is in the log file too, in the same words, after its time.
            stamped = [ISO_TIME.match(line) for line in log_file(client)]
            self.assertTrue(all(stamped), log_file(client))
            self.assertEqual([m.group(2) for m in stamped], client.log())
        finally:
            client.cleanup()
            if server:
                server.stop()


class OfflineWindow(unittest.TestCase):
    """The offline page of the frameless window moves it by dragging and closes it, under a
    window manager (which carries out the move)."""

    def test_drag_moves_the_window_and_the_close_button_ends_the_program(self):
        wm_desktop = Desktop(tray=False, notifications=False, window_manager=True)
        self.addCleanup(wm_desktop.stop)
        devtools = DevTools(free_port())
        client = Client(wm_desktop, None, start_url=f"http://127.0.0.1:{free_port()}/kvx", env=devtools.env())
        self.addCleanup(client.cleanup)
        # From the third failure on, the page stays 8 s: time enough to drag and click in it.
        client.wait_line(FAILED + "net::ERR_CONNECTION_REFUSED; trying again in 8 s")
        wait_offline(devtools)
        window = wait_until(lambda: harness.window_ids(wm_desktop), what="window")[0]
        wm_desktop.run("xdotool", "windowsize", window, "800", "600")
        wm_desktop.run("xdotool", "windowmove", window, "200", "150")
        wait_until(lambda: harness.geometry(wm_desktop, window) == {"X": 200, "Y": 150, "WIDTH": 800, "HEIGHT": 600},
                   timeout=5, what="window placed")

        # Pressed on the page (here on its headline) and dragged: the window follows.
        x, y = json.loads(devtools.evaluate(
            "(() => { const r = document.getElementById('headline').getBoundingClientRect();"
            " return JSON.stringify([Math.round(r.left + 10), Math.round(r.top + r.height / 2)]); })()"))
        wm_desktop.run("xdotool", "mousemove", "--window", window, str(x), str(y))
        time.sleep(0.2)
        wm_desktop.run("xdotool", "mousedown", "1")
        time.sleep(0.5)
        for _ in range(5):
            wm_desktop.run("xdotool", "mousemove_relative", "--", "20", "10")
            time.sleep(0.05)
        wm_desktop.run("xdotool", "mouseup", "1")
        time.sleep(0.5)
        after = harness.geometry(wm_desktop, window)
        self.assertAlmostEqual(after["X"] - 200, 100, delta=4)
        self.assertAlmostEqual(after["Y"] - 150, 50, delta=4)

        # The close button ends the program, as closing the last window does.
        x, y = json.loads(devtools.evaluate(
            "(() => { const r = document.getElementById('close').getBoundingClientRect();"
            " return JSON.stringify([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]); })()"))
        wm_desktop.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
        self.assertEqual(client.wait_exit(), 0)


class FailureKinds(unittest.TestCase):
    """Each way the start address can fail gets the offline page, in words that fit it."""

    def test_tls_dns_a_closed_connection_and_no_answer(self):
        tmp = tempfile.mkdtemp(prefix="kvx-ui-tls-")
        self.addCleanup(shutil.rmtree, tmp, True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                        "-out", "cert.pem", "-days", "2", "-subj", "/CN=localhost"],
                       cwd=tmp, check=True, capture_output=True, timeout=60)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem"))
        tls = socket.create_server(("127.0.0.1", 0))
        closing = socket.create_server(("127.0.0.1", 0))
        silent = socket.create_server(("127.0.0.1", 0))
        stop = threading.Event()

        def serve(listener, handle):
            listener.settimeout(0.2)
            while not stop.is_set():
                try:
                    conn, _ = listener.accept()
                except (socket.timeout, OSError):
                    continue
                threading.Thread(target=handle, args=(conn,), daemon=True).start()

        def tls_handshake(conn):
            try:
                with context.wrap_socket(conn, server_side=True) as c:
                    c.recv(4096)
            except (ssl.SSLError, OSError):
                pass

        def close_at_once(conn):
            conn.recv(4096)
            conn.close()

        def never_answer(conn):
            conn.recv(4096)
            stop.wait()
            conn.close()

        threads = [threading.Thread(target=serve, args=(tls, tls_handshake), daemon=True),
                   threading.Thread(target=serve, args=(closing, close_at_once), daemon=True),
                   threading.Thread(target=serve, args=(silent, never_answer), daemon=True)]
        for t in threads:
            t.start()
        self.addCleanup(lambda: (stop.set(), [t.join(5) for t in threads], tls.close(), closing.close(),
                                 silent.close()))

        cases = [
            (f"https://localhost:{tls.getsockname()[1]}/kvx", "The connection to the KVX server is not secure", "net::ERR_CERT_"),
            ("http://kvx-down.invalid/kvx", "The KVX server cannot be reached", "net::ERR_NAME_NOT_RESOLVED"),
            (f"http://127.0.0.1:{closing.getsockname()[1]}/kvx", "The KVX server cannot be reached",
             "net::ERR_EMPTY_RESPONSE"),
            # The engine alone would wait for ever on this one.
            (f"http://127.0.0.1:{silent.getsockname()[1]}/kvx", "The KVX server cannot be reached",
             "The server did not answer within 3 s"),
        ]
        for url, headline, detail in cases:
            with self.subTest(url=url):
                devtools = DevTools(free_port())
                env = dict(devtools.env(), KVX_TEST_ANSWER_TIMEOUT_MS="3000")
                client = Client(desktop, None, start_url=url, env=env)
                try:
                    line = client.wait_line(FAILED)
                    self.assertTrue(line.startswith(FAILED + detail), line)
                    state = wait_offline(devtools)
                    self.assertEqual(state["headline"], headline)
                    self.assertTrue((state["code"] or state["detail"]).startswith(detail), state)
                    self.assertEqual(state["kvx"], "undefined")
                finally:
                    client.cleanup()

    def test_expired_and_wrong_host_certificates_stay_refused(self):
        """Under a CA that the engine trusts, so that each fault is reported as itself."""
        tmp = tempfile.mkdtemp(prefix="kvx-ui-certs-")
        self.addCleanup(shutil.rmtree, tmp, True)
        run = lambda *args: subprocess.run(list(args), cwd=tmp, check=True, capture_output=True, timeout=60)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "3", "-subj", "/CN=KVX test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(os.path.join(tmp, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\n"
                    "serial = serial\nunique_subject = no\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n")
        open(os.path.join(tmp, "index.txt"), "w").close()
        with open(os.path.join(tmp, "serial"), "w") as f:
            f.write("1000\n")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key", "-out", "leaf.csr",
            "-subj", "/CN=127.0.0.1")
        for name, san, dates in (("expired", "IP:127.0.0.1", ["-startdate", "20200101000000Z", "-enddate",
                                                             "20200201000000Z"]),
                                 ("wrong-host", "DNS:elsewhere.example", ["-days", "2"])):
            with open(os.path.join(tmp, name + ".ext"), "w") as f:
                f.write(f"subjectAltName = {san}\n")
            run("openssl", "ca", "-batch", "-config", "ca.cnf", "-keyfile", "ca.key", "-cert", "ca.pem",
                "-in", "leaf.csr", "-out", name + ".pem", "-extfile", name + ".ext", *dates)
        home = os.path.join(tmp, "home")
        nssdb = os.path.join(home, ".pki", "nssdb")
        os.makedirs(nssdb)
        run("certutil", "-N", "-d", "sql:" + nssdb, "--empty-password")
        run("certutil", "-A", "-d", "sql:" + nssdb, "-n", "KVX test CA", "-t", "C,,", "-i", "ca.pem")

        for name, detail in (("expired", "net::ERR_CERT_DATE_INVALID"),
                             ("wrong-host", "net::ERR_CERT_COMMON_NAME_INVALID")):
            with self.subTest(certificate=name):
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(os.path.join(tmp, name + ".pem"), os.path.join(tmp, "leaf.key"))
                tls = PageServer(tls=context)
                self.addCleanup(tls.stop)
                devtools = DevTools(free_port())
                client = Client(desktop, tls, start_url=f"https://127.0.0.1:{tls.port}/kvx",
                                env=dict(devtools.env(), HOME=home))
                try:
                    line = client.wait_line(FAILED)
                    self.assertTrue(line.startswith(FAILED + detail), line)
                    state = wait_offline(devtools)
                    self.assertEqual(state["headline"], "The connection to the KVX server is not secure")
                    self.assertEqual(state["detail"],
                                     "The server's certificate could not be trusted, so nothing was sent to it.")
                    self.assertTrue(state["code"].startswith(detail), state["code"])
                    # No override: the server never saw a request of the page.
                    self.assertEqual(tls.requests, [])
                finally:
                    client.cleanup()


class ServerErrors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PageServer()
        cls.server.pages["/kvx"] = APP_PAGE
        cls.server.pages["/elsewhere"] = APP_PAGE

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_a_503_start_page_then_try_again_by_hand(self):
        server = self.server
        server.routes["/kvx"] = lambda h, u, b: h.reply(503, b"<html><body>Service Unavailable</body></html>",
                                                        "text/html")
        devtools = DevTools(free_port())
        client = Client(desktop, server, env=devtools.env())
        try:
            self.assertEqual(client.wait_line(FAILED), FAILED + "HTTP status 503; trying again in 2 s")
            state = wait_offline(devtools)
            self.assertEqual(state["headline"], "The KVX server is not available right now")
            self.assertEqual(state["detail"], "HTTP status 503")
            self.assertEqual(state["kvx"], "undefined")

            # "Try again" tries at once, long before the countdown would.
            wait_until(lambda: len(failures(client)) >= 2, timeout=10, what="second failure")
            wait_offline(devtools)
            before = len(failures(client))
            clicked = time.monotonic()
            devtools.evaluate("document.getElementById('retry').click(), 1")
            wait_until(lambda: len(failures(client)) > before, timeout=10, what="a failure after the click")
            self.assertLess(failures(client)[-1][0] - clicked, 3.0)
            self.assertTrue(failures(client)[-1][1].endswith(f"trying again in {[2, 4, 8, 16][before]} s"))

            del server.routes["/kvx"]
            devtools.evaluate(CLICK_RETRY)  # unless the countdown came first
            client.wait_line("Start application", timeout=20)
            self.assertEqual(server.run(RIGHT_CLICK_SHOWS_MENU), "block")

            # A failing page of another origin keeps the web engine's own handling.
            count = len(failures(client))
            server.routes["/down"] = lambda h, u, b: h.reply(503, b"<html><body>down</body></html>", "text/html")
            server.run(f"setTimeout(() => location.href = 'http://127.0.0.2:{server.port}/down', 0); return 1;")
            wait_until(lambda: devtools.evaluate("location.href") == f"http://127.0.0.2:{server.port}/down",
                       what="the other origin's page")
            time.sleep(1.5)
            self.assertEqual(devtools.evaluate("location.href"), f"http://127.0.0.2:{server.port}/down")
            self.assertEqual(len(failures(client)), count)
            self.assertEqual(client.log().count("Start application"), 1)
        finally:
            server.routes.pop("/kvx", None)
            server.routes.pop("/down", None)
            client.cleanup()

    def test_a_start_page_sent_on_to_a_file_is_not_tried_again(self):
        server = self.server
        server.routes["/kvx"] = lambda h, u, b: h.reply(302, b"", headers=[("Location", "file:///etc/hostname")])
        asked = lambda: sum(1 for r in server.requests if r[1] == "/kvx")
        before = asked()
        devtools = DevTools(free_port())
        client = Client(desktop, server, env=devtools.env())
        try:
            self.assertEqual(client.wait_line(FAILED), FAILED + "net::ERR_UNSAFE_REDIRECT; not trying again")
            self.assertIn("Refused to open an address of the scheme (unsafe redirect)", client.log())
            state = wait_until(lambda: (lambda s: s if s["protocol"] == "data:" and s.get("retry") else None)(
                offline_state(devtools)), what="offline page")
            self.assertEqual(state["headline"], "The KVX server sent the page to an address that is not opened")
            self.assertEqual(state["detail"], "Trying again would lead to the same address.")
            self.assertEqual(state["code"], "net::ERR_UNSAFE_REDIRECT")
            self.assertNotIn("countdown", state)  # no countdown: it would only come again
            self.assertEqual(state["retry"], "Back to KVX")
            # The first try of the countdown would have come within 2 s.
            time.sleep(3)
            self.assertEqual(len(failures(client)), 1)
            self.assertEqual(asked() - before, 1)
            # The offline page has the transport for its own object; the bridge refuses it
            # natively, as it refuses every page but the application's.
            desktop.set_clipboard("untouched")
            raw = devtools.evaluate("""(async () => {
                const t = qt.webChannelTransport;
                const replies = [];
                t.onmessage = (m) => replies.push(JSON.parse(m.data));
                t.send(JSON.stringify({type: 3, id: 1}));
                await new Promise(r => setTimeout(r, 300));
                const info = replies.find(r => r.id === 1).data.kvxBridge;
                const call = info.methods.find(m => m[0] === 'call')[1];
                const finished = info.signals.find(s => s[0] === 'finished')[1];
                t.send(JSON.stringify({type: 7, object: 'kvxBridge', signal: finished}));
                t.send(JSON.stringify({type: 6, object: 'kvxBridge', method: call,
                                       args: [7, 'copy', '["pwned"]'], id: 2}));
                await new Promise(r => setTimeout(r, 500));
                return replies.filter(r => r.type === 1).map(r => r.args);
            })()""")
            self.assertEqual(raw, [[7, True, "this page may not use the desktop bridge"]])
            self.assertEqual(desktop.clipboard(), "untouched")
            # The way home, once the server has mended its answer.
            del server.routes["/kvx"]
            devtools.evaluate("document.getElementById('retry').click(), 1")
            client.wait_line("Start application", timeout=20)
        finally:
            server.routes.pop("/kvx", None)
            client.cleanup()


    def test_trying_again_keeps_the_session_cookies(self):
        server = self.server
        devtools = DevTools(free_port())
        client = Client(desktop, server, env=devtools.env())
        try:
            client.wait_line("Start application")
            # A strict cookie goes only with loads that no other site started: the offline
            # page is such another site, so the program itself must load the address again.
            server.run("document.cookie = 'session=abc; SameSite=Strict; max-age=3600; path=/'; return 1;")
            server.routes["/kvx"] = lambda h, u, b: h.reply(502, b"<html><body>Bad Gateway</body></html>",
                                                            "text/html")
            server.run("setTimeout(() => location.reload(), 0); return 1;")
            self.assertEqual(client.wait_line(FAILED), FAILED + "HTTP status 502; trying again in 2 s")
            wait_offline(devtools)
            del server.routes["/kvx"]
            seen = len(server.requests)
            devtools.evaluate(CLICK_RETRY)
            wait_until(lambda: server.run("return document.cookie", timeout=2) == "session=abc", what="app back")
            retried = next(r for r in server.requests[seen:] if r[1] == "/kvx")
            self.assertIn("session=abc", retried[2].get("Cookie", ""))
            # The page that came back after the offline page has the menu again.
            self.assertEqual(server.run(RIGHT_CLICK_SHOWS_MENU), "block")
            self.assertEqual(client.log().count("Start application"), 1)
        finally:
            server.routes.pop("/kvx", None)
            client.cleanup()


class RendererRecovery(unittest.TestCase):
    def test_a_killed_page_process_brings_page_and_bridge_back(self):
        server = PageServer()
        server.pages["/kvx"] = APP_PAGE
        client = Client(desktop, server)
        try:
            client.wait_line("Start application")
            self.assertEqual(server.run("return 1"), 1)
            renderers = [pid for pid, cmd in harness.descendants(client.proc.pid) if "--type=renderer" in cmd]
            self.assertTrue(renderers)
            served = sum(1 for r in server.requests if r[1] == "/kvx")
            kill_tree(renderers)
            line = client.wait_line("The page process ended abnormally (")
            self.assertRegex(line, r"^The page process ended abnormally \((killed|crashed|ended), exit code -?\d+\);"
                                   r" loading the application again$")
            wait_until(lambda: sum(1 for r in server.requests if r[1] == "/kvx") > served, what="page loaded again")
            self.assertIsNone(server.call("handleMenuAction", ""))
            self.assertEqual(server.run("return document.getElementById('text').textContent"), "The application.")
            wait_until(lambda: server.run("return !!document.getElementById('contextMenu')"), timeout=10, what="menu")
            self.assertEqual(server.run(RIGHT_CLICK_SHOWS_MENU), "block")
            self.assertIsNone(client.proc.poll())
            self.assertEqual(len([l for l in client.log() if l.startswith("The page process ended")]), 1)
        finally:
            client.cleanup()
            server.stop()


def top_window():
    """The class name of the top-most application window on the screen ("KVX", "xmessage")."""
    for line in desktop.run("xwininfo", "-root", "-children").stdout.splitlines():  # top first
        m = re.search(r'\("[^"]*" "([^"]+)"\)', line)
        if m and m[1] in ("KVX", "Xmessage"):
            return "xmessage" if m[1] == "Xmessage" else "KVX"
    return None


def resized_to(server, width, height):
    """Asks for a size from the page and waits until the one window on screen has it."""
    server.call("resizeWindow", width, height)
    size = lambda: {k: harness.geometry(desktop, harness.window_ids(desktop)[0])[k] for k in ("WIDTH", "HEIGHT")}
    wait_until(lambda: size() == {"WIDTH": width, "HEIGHT": height}, timeout=5,
               what=f"size {width}x{height}, got {size()}")


def socket_path(data_home):
    # The name the program derives from the user and its data folder.
    key = f"{os.getuid()}\n{os.path.join(data_home, 'KVX')}".encode()
    return os.path.join(tempfile.gettempdir(), "kvx-" + hashlib.sha256(key).hexdigest()[:24])


class OneInstance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PageServer()
        cls.server.pages["/kvx"] = APP_PAGE

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_a_second_launch_shows_the_first_window_from_the_tray_and_ends(self):
        server = self.server
        first = Client(desktop, server)
        self.addCleanup(first.cleanup)
        first.wait_line("Start application")
        wait_until(lambda: len(harness.window_ids(desktop)) == 1, what="window")
        self.assertTrue(os.path.exists(socket_path(first.data_home)))
        server.run("window.__trayDone = null; window.kvx.api.minimizeToTray().then("
                   "() => { window.__trayDone = 'resolved'; }, (e) => { window.__trayDone = e.message; }); return 1;")
        wait_until(lambda: not harness.window_ids(desktop), timeout=10, what="window hidden to the tray")

        second = Client(desktop, server, data_home=first.data_home)
        self.addCleanup(second.cleanup)
        self.assertEqual(second.wait_exit(timeout=30), 0)
        first.wait_line("The program was started again: showing its window")
        wait_until(lambda: len(harness.window_ids(desktop)) == 1, timeout=10, what="window shown again")
        wait_until(lambda: server.run("return window.__trayDone"), timeout=10, what="tray loop ended")
        self.assertEqual(server.run("return window.__trayDone"), "resolved")
        # The second launch opened no window and loaded nothing; the first goes on.
        self.assertEqual(len(harness.window_ids(desktop)), 1)
        self.assertEqual(first.log().count("Start application"), 1)
        self.assertIsNone(first.proc.poll())
        self.assertNotIn("Start application", second.log())
        # The returned window still takes the sizes the page asks for.
        resized_to(server, 800, 500)

        # Once more with the window on screen but covered by another program's window: the
        # hand-over raises it above that window, and still no second window comes.
        cover = subprocess.Popen(["xmessage", "-geometry", "1800x1000+0+0", "covering window"], env=desktop.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(cover.wait, 10)
        self.addCleanup(cover.terminate)
        wait_until(lambda: top_window() == "xmessage", timeout=10, what="our window covered")
        third = Client(desktop, server, data_home=first.data_home)
        self.addCleanup(third.cleanup)
        self.assertEqual(third.wait_exit(timeout=30), 0)
        wait_until(lambda: first.log().count("The program was started again: showing its window") == 2,
                   what="second hand-over")
        wait_until(lambda: top_window() == "KVX", timeout=10, what="our window raised")
        self.assertEqual(len(harness.window_ids(desktop)), 1)
        resized_to(server, 700, 450)

    def test_kvx_links_open_the_application_in_the_running_program_or_at_a_cold_start(self):
        server = self.server
        server.pages["/notes/7"] = "<!doctype html><html><body><p id='text'>note 7</p></body></html>"
        # A cold start through a link opens its page, with the bridge of the application.
        first = Client(desktop, server, args=["kvx://open/notes/7?tab=files"])
        self.addCleanup(first.cleanup)
        first.wait_line("Start application", timeout=40)
        self.assertIn("Opening a kvx: link: /notes/7", first.log())
        self.assertEqual(server.run("return location.pathname + location.search + ' ' + typeof window.kvx"),
                         "/notes/7?tab=files object")
        # A further launch with a link hands it over: the running window goes there.
        server.call("minimize")
        second = Client(desktop, server, data_home=first.data_home, args=["kvx://open/kvx?from=link"])
        self.addCleanup(second.cleanup)
        self.assertEqual(second.wait_exit(timeout=30), 0)
        first.wait_line("Opening a kvx: link: /kvx")
        wait_until(lambda: server.run("return location.search") == "?from=link", timeout=20, what="link opened")
        wait_until(lambda: top_window() == "KVX", timeout=10, what="our window raised")
        # Links that lead elsewhere, or are not links of ours, are refused and change nothing.
        for link, why in (("kvx://evil.test/x", "only kvx://open/ links are opened"),
                          ("kvx://open/a\\..", "the link holds characters an address may not hold")):
            other = Client(desktop, server, data_home=first.data_home, args=[link])
            self.addCleanup(other.cleanup)
            self.assertEqual(other.wait_exit(timeout=30), 0)
            first.wait_line("Refused a kvx: link: " + why)
        self.assertEqual(server.run("return location.search"), "?from=link")
        self.assertEqual(len(harness.window_ids(desktop)), 1)

    def test_a_socket_left_by_a_killed_run_does_not_block_the_next_start(self):
        server = self.server
        data = tempfile.mkdtemp(prefix="kvx-ui-data-")
        self.addCleanup(shutil.rmtree, data, True)
        first = Client(desktop, server, data_home=data)
        self.addCleanup(first.cleanup)
        first.wait_line("Start application")
        helpers = [pid for pid, _ in harness.descendants(first.proc.pid)]
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait(timeout=10)
        kill_tree(helpers)
        self.assertTrue(os.path.exists(socket_path(data)), "the killed run left its socket behind")

        second = Client(desktop, server, data_home=data)
        self.addCleanup(second.cleanup)
        second.wait_line("Start application", timeout=40)
        self.assertIsNone(second.proc.poll())
        self.assertEqual(server.run("return document.getElementById('text').textContent"), "The application.")
        # And it is the running program now: a further launch hands over to it.
        third = Client(desktop, server, data_home=data)
        self.addCleanup(third.cleanup)
        self.assertEqual(third.wait_exit(timeout=30), 0)
        second.wait_line("The program was started again: showing its window")

    def test_version_help_and_a_wrong_option_end_at_once_beside_a_running_program(self):
        server = self.server
        first = Client(desktop, server)
        self.addCleanup(first.cleanup)
        first.wait_line("Start application")
        agent = server.run("return navigator.userAgent")
        qt_version = re.search(r"QtWebEngine/([\d.]+)", agent).group(1)
        chrome = re.search(r"Chrome/([\d.]+)", agent).group(1)

        def run(*args, env=None):
            return subprocess.run([harness.BINARY, *args], env=env or first.env, capture_output=True,
                                  text=True, timeout=30)

        # The versions are the running engine's, as its own pages report them.
        version = run("--version")
        self.assertEqual((version.returncode, version.stderr), (0, ""))
        program, engine, channel = version.stdout.splitlines()
        self.assertRegex(program, r"^KVX \d+\.\d+\.\d+$")
        self.assertEqual(channel, "Update channel: updates off")
        fed = run("--version", env=dict(first.env, KVX_TEST_UPDATE_URL="https://u.example.com/feed.json"))
        self.assertEqual(fed.stdout.splitlines()[2], "Update channel: https://u.example.com/feed.json")
        engine_re = r"^Qt WebEngine ([\d.]+), Chromium ([\d.]+)( \(security patches [\d.]+\))?$"
        self.assertRegex(engine, engine_re)
        said_qt, said_chrome = re.match(engine_re, engine).group(1, 2)
        self.assertEqual(said_qt, qt_version)
        # The page's agent string may give only Chromium's major version ("122.0.0.0").
        if chrome.endswith(".0.0.0"):
            self.assertEqual(said_chrome.split(".")[0], chrome.split(".")[0])
        else:
            self.assertEqual(said_chrome, chrome)
        # The log's first line names them too.
        self.assertEqual(first.log()[0], f"{program} on {engine}")

        # No display is needed, and the running program is not reached.
        no_display = {k: v for k, v in first.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.assertEqual(run("--version", env=no_display).stdout, version.stdout)
        helped = run("--help")
        self.assertEqual((helped.returncode, helped.stderr), (0, ""))
        self.assertIn("--version", helped.stdout)
        for args, named in ((["--bogus"], "--bogus"), (["extra"], "extra"), (["--version", "-x"], "-x")):
            wrong = run(*args)
            self.assertEqual((wrong.returncode, wrong.stdout), (2, ""), args)
            self.assertEqual(len(wrong.stderr.splitlines()), 1, wrong.stderr)
            self.assertIn(named, wrong.stderr)
        time.sleep(0.5)
        self.assertNotIn("The program was started again: showing its window", first.log())
        self.assertEqual(len(harness.window_ids(desktop)), 1)

        # The page's console belongs to the page's developer: not in the user's log.
        server.run("console.log('console-probe'); console.error('console-probe'); return 1;")
        server.run("return 1")  # a round trip after the messages
        time.sleep(0.5)
        first.stop()
        with open(first.stderr_path, encoding="utf-8", errors="replace") as f:
            stderr = f.read()
        for where in (first.log(), log_file(first), [stderr]):
            self.assertFalse([line for line in where if "console-probe" in line], where)


if __name__ == "__main__":
    unittest.main()
