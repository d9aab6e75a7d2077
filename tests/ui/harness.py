"""Drives the real program under a real (virtual) desktop.

Desktop: Xvfb, a DBus session, dunst (notifications) and trayer (a system tray).
PageServer: serves the test pages on 127.0.0.1 and lets a test run script in them: every
page it serves carries a small poller that fetches code from the server, runs it and
posts the outcome back.
Client: one run of the program, its log lines read as they come.
"""
import base64
import ctypes
import http.server
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

BINARY = os.environ.get("KVX_BINARY", "")
SOURCE_DIR = os.environ.get("KVX_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))

CONTROL_SCRIPT = """
<script>
(() => {
  const serial = Math.random().toString(36).slice(2);
  const tick = async () => {
    try {
      const r = await fetch('/ctl/next?page=' + serial + '&where=' + encodeURIComponent(location.host +
                            (window.top === window ? '' : '/frame')), {cache: 'no-store'});
      if (r.status === 200) {
        const cmd = await r.json();
        // While a command runs, the page says it is still there: a command whose page went
        // away (a reload, a replaced window) goes to the next page that asks.
        const alive = setInterval(() => fetch('/ctl/alive?page=' + serial, {cache: 'no-store'}).catch(() => {}), 250);
        let out;
        try {
          const value = await (0, eval)('(async () => {' + cmd.code + '\\n})()');
          out = {ok: true, value: value === undefined ? null : value};
        } catch (e) {
          out = {ok: false, error: String(e && e.message !== undefined ? e.message : e)};
        }
        clearInterval(alive);
        await fetch('/ctl/result', {method: 'POST', body: JSON.stringify(Object.assign({id: cmd.id}, out))});
      }
    } catch (e) {}
    setTimeout(tick, 25);
  };
  tick();
})();
</script>
"""


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class Desktop:
    """A virtual X display with a DBus session, a notification daemon and a tray."""

    def __init__(self, width=1920, height=1080, tray=True, notifications=True, window_manager=False):
        self.procs = []
        self.env = dict(os.environ)
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        self.env.pop("WAYLAND_DISPLAY", None)
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(dbus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = dbus.stdout.readline().strip()
        if notifications:
            self.procs.append(subprocess.Popen(["dunst"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if window_manager:
            self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if tray:
            self.procs.append(subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                 "--height", "32", "--SetDockType", "true", "--transparent", "false", "--tint", "0x333333"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def run(self, *args, **kwargs):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30, **kwargs)

    def set_clipboard(self, text):
        # xclip stays behind to serve the selection: give it no pipe to hold open.
        proc = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.communicate(text.encode(), timeout=10)

    def clipboard(self):
        return self.run("xclip", "-o", "-selection", "clipboard").stdout

    def screenshot(self, path, window="root"):
        return self.run("import", "-window", window, path)

    def grab(self, x, y, width, height, keep=None):
        """The screen's pixels in a rectangle of root coordinates; also written as PNG to `keep`."""
        crop = ["-crop", f"{width}x{height}+{x}+{y}", "+repage"]
        if keep:
            subprocess.run(["import", "-window", "root", *crop, keep], env=self.env, check=True, timeout=30)
            out = subprocess.run(["convert", keep, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                                 timeout=30).stdout
        else:
            out = subprocess.run(["import", "-window", "root", *crop, "-depth", "8", "ppm:-"], env=self.env,
                                 capture_output=True, check=True, timeout=30).stdout
        return Picture.from_ppm(out)

    def read_text(self, x, y, width, height):
        """What OCR reads in a rectangle of the screen (dark text on a light ground, the
        outer two pixels left out as a window's frame), one string per line of text."""
        with tempfile.TemporaryDirectory() as tmp:
            shot, big = os.path.join(tmp, "shot.png"), os.path.join(tmp, "big.png")
            subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", shot],
                           env=self.env, check=True, timeout=30)
            # Small screen text reads reliably only when enlarged and reduced to black on white.
            subprocess.run(["convert", shot, "-shave", "2x2", "-colorspace", "Gray", "-resize", "800%",
                            "-threshold", "55%", "-bordercolor", "white", "-border", "40", big], check=True, timeout=30)
            out = subprocess.run(["tesseract", big, "-", "--psm", "6"], capture_output=True, text=True,
                                 check=True, timeout=60).stdout
        return [line.strip() for line in out.splitlines() if line.strip()]

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", ctype="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        server = self.server.owner
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        server.requests.append((self.command, self.path, dict(self.headers), body, self.server.server_address[0],
                                self.headers.get("Host", "")))
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/ctl/next":
            cmd = server.take_command(query.get("where", [""])[0], query.get("page", [""])[0])
            if cmd is None:
                return self.reply(204)
            return self.reply(200, json.dumps(cmd).encode(), "application/json")
        if url.path == "/ctl/alive":
            server.heard_from(query.get("page", [""])[0])
            return self.reply(204)
        if url.path == "/ctl/result":
            result = json.loads(body)
            with server.commands_lock:
                server.taken.pop(result["id"], None)
            server.results[result["id"]] = result
            with server.cond:
                server.cond.notify_all()
            return self.reply(204)
        route = server.routes.get(url.path)
        if route is not None:
            return route(self, url, body)
        page = server.pages.get(url.path)
        if page is not None:
            html = page.replace("</body>", CONTROL_SCRIPT + "</body>") if "</body>" in page else page + CONTROL_SCRIPT
            return self.reply(200, html.encode(), "text/html; charset=utf-8", server.page_headers.get(url.path, ()))
        self.reply(404, b"not found")

    do_GET = do_POST = do_HEAD = handle_any


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class PageServer:
    """Test pages on 127.0.0.1 (the start origin); the same server answers on 127.0.0.2 too."""

    def __init__(self, port=0, tls=None):
        """`tls`: an ssl.SSLContext to serve HTTPS with."""
        self.pages = {"/kvx": "<!doctype html><html><body><p id='hello'>hello</p></body></html>"}
        self.page_headers = {}
        self.routes = {}
        self.requests = []
        self.commands = []
        self.commands_lock = threading.Lock()
        self.results = {}
        self.taken = {}  # command id -> (page, command) while the page runs it
        self.last_heard = {}  # page -> when it last asked for a command or said it is alive
        self.cond = threading.Condition()
        self._next = 0
        self.httpd = _Server(("127.0.0.1", port), _Handler)
        self.httpd.owner = self
        self.port = self.httpd.server_address[1]
        if tls:
            self.httpd.socket = tls.wrap_socket(self.httpd.socket, server_side=True)
        self.threads = [threading.Thread(target=self.httpd.serve_forever, daemon=True)]
        try:
            self.httpd2 = _Server(("127.0.0.2", self.port), _Handler)
            self.httpd2.owner = self
            if tls:
                self.httpd2.socket = tls.wrap_socket(self.httpd2.socket, server_side=True)
            self.threads.append(threading.Thread(target=self.httpd2.serve_forever, daemon=True))
        except OSError:
            self.httpd2 = None
        for t in self.threads:
            t.start()

    # A page that took a command and has neither asked for another nor said it is alive
    # for this long is gone (hidden pages' timers may run only once a second).
    LOST_AFTER = 3.0

    def heard_from(self, page):
        with self.commands_lock:
            self.last_heard[page] = time.monotonic()

    def take_command(self, where, page=""):
        with self.commands_lock:
            now = time.monotonic()
            self.last_heard[page] = now
            # A command taken by a page that went away before it answered (its window was
            # replaced, it reloaded) is given to the next page that asks.
            for cid, (taker, cmd) in list(self.taken.items()):
                if taker != page and now - self.last_heard.get(taker, 0) > self.LOST_AFTER:
                    del self.taken[cid]
                    self.commands.insert(0, cmd)
            for i, cmd in enumerate(self.commands):
                if cmd["where"] == where:
                    self.taken[cmd["id"]] = (page, cmd)
                    return self.commands.pop(i)
        return None

    def url(self, path="/kvx", host="127.0.0.1"):
        return f"http://{host}:{self.port}{path}"

    def run(self, code, timeout=20.0, where=None):
        """Runs `code` (the body of an async function) in the main frame of a page on
        `where` (host:port, default the start origin; add "/frame" for a subframe); returns
        its value or raises PageError."""
        with self.commands_lock:
            self._next += 1
            cid = self._next
            self.commands.append({"id": cid, "code": code, "where": where or f"127.0.0.1:{self.port}"})
        deadline = time.monotonic() + timeout
        with self.cond:
            while cid not in self.results:
                left = deadline - time.monotonic()
                if left <= 0:
                    with self.commands_lock:
                        self.commands = [c for c in self.commands if c["id"] != cid]
                        self.taken.pop(cid, None)
                    raise AssertionError(f"page did not run: {code[:200]}")
                self.cond.wait(left)
        result = self.results.pop(cid)
        if not result["ok"]:
            raise PageError(result["error"])
        return result["value"]

    def call(self, name, *args, timeout=20.0):
        """A bridge call from the page; returns None or raises PageError with its message."""
        return self.run(f"return await window.kvx.api[{json.dumps(name)}](...{json.dumps(list(args))});",
                        timeout)

    def stop(self):
        self.httpd.shutdown()
        if self.httpd2:
            self.httpd2.shutdown()


class PageError(Exception):
    pass


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on (now)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DevTools:
    """The web engine's own remote debugging endpoint (QTWEBENGINE_REMOTE_DEBUGGING), for
    pages that carry no control script of the test server: evaluates an expression in the
    page of the (single) window over a minimal WebSocket client."""

    def __init__(self, port):
        self.port = port

    def env(self):
        return {"QTWEBENGINE_REMOTE_DEBUGGING": f"127.0.0.1:{self.port}"}

    def _page(self, timeout):
        # The endpoint comes up with the web engine, a moment after the program starts.
        deadline = time.monotonic() + timeout
        while True:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=5) as r:
                    targets = json.loads(r.read())
                return next(t for t in targets if t["type"] == "page")["webSocketDebuggerUrl"]
            except (OSError, StopIteration, ValueError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def evaluate(self, expression, timeout=10.0):
        """The value of `expression` (awaited when it is a promise) in the window's page."""
        path = "/" + self._page(timeout).split("/", 3)[3]
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            key = base64.b64encode(os.urandom(16)).decode()
            s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nUpgrade: websocket\r\n"
                       f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
            head = b""
            while b"\r\n\r\n" not in head:
                head += s.recv(1)
            assert b" 101 " in head.split(b"\r\n", 1)[0], head
            message = json.dumps({"id": 1, "method": "Runtime.evaluate", "params": {
                "expression": expression, "returnByValue": True, "awaitPromise": True}}).encode()
            mask = os.urandom(4)
            frame = bytes([0x81]) + (bytes([0x80 | len(message)]) if len(message) < 126 else
                                     bytes([0x80 | 126]) + struct.pack(">H", len(message)))
            s.sendall(frame + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(message)))
            reader = s.makefile("rb")
            while True:
                payload = b""
                while True:
                    b0, b1 = reader.read(2)
                    length = b1 & 0x7F
                    if length == 126:
                        length = struct.unpack(">H", reader.read(2))[0]
                    elif length == 127:
                        length = struct.unpack(">Q", reader.read(8))[0]
                    payload += reader.read(length)
                    if b0 & 0x80:
                        break
                reply = json.loads(payload)
                if reply.get("id") == 1:
                    result = reply["result"]
                    if "exceptionDetails" in result:
                        raise PageError(json.dumps(result["exceptionDetails"])[:500])
                    return result["result"].get("value")


class Client:
    """One run of the program against a PageServer."""

    def __init__(self, desktop, server, path="/kvx", env=None, data_home=None, start_url=None, args=()):
        assert BINARY, "KVX_BINARY is not set"
        self.tmp = tempfile.mkdtemp(prefix="kvx-ui-")
        self.data_home = data_home or os.path.join(self.tmp, "data")
        self.dialog = os.path.join(self.tmp, "dialog.txt")
        open(self.dialog, "w").close()
        # The question before quitting while downloads run: "Keep downloading" unless a
        # test answers "quit".
        self.quit_dialog = os.path.join(self.tmp, "quit.txt")
        open(self.quit_dialog, "w").close()
        self.env = dict(desktop.env)
        self.env.update({
            "KVX_TEST_START_URL": start_url or server.url(path),
            "KVX_TEST_SAVE_DIALOG": self.dialog,
            "KVX_TEST_QUIT_DIALOG": self.quit_dialog,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "run"),
            # A broken download tries again after 0.1 s, not after the growing waits.
            "KVX_TEST_RESUME_WAIT_MS": "100",
        })
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.env.update(env or {})
        self.lines = []
        self.started = time.monotonic()
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        with open(self.stderr_path, "w") as stderr:
            self.proc = subprocess.Popen([BINARY, *args], env=self.env, stdout=subprocess.PIPE,
                                         stderr=stderr, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def log(self):
        return [line for _, line in self.lines]

    def wait_line(self, text, timeout=30.0):
        return wait_until(lambda: next((l for l in self.log() if l == text or l.startswith(text)), None),
                          timeout, what=f"log line {text!r}")

    def answer_dialog(self, path):
        with open(self.dialog, "a") as f:
            f.write((path or "") + "\n")

    def asked(self):
        try:
            with open(self.dialog + ".asked") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def answer_quit(self, answer):
        """The answer to the next quit question: "quit", or anything else to keep downloading."""
        with open(self.quit_dialog, "a") as f:
            f.write(answer + "\n")

    def quit_asked(self):
        try:
            with open(self.quit_dialog + ".asked") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_exit(self, timeout=20.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(timeout=5)
        if not self.reader.is_alive():
            self.proc.stdout.close()

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


def watch_bus(test, desktop, rule):
    """dbus-monitor's lines for `rule` on the desktop's session bus, gathered as they come,
    from the moment this returns; the monitor ends with the test."""
    monitor = subprocess.Popen(["dbus-monitor", "--session", rule], env=desktop.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    test.addCleanup(monitor.wait, 10)
    test.addCleanup(monitor.terminate)
    lines = []
    threading.Thread(target=lambda: lines.extend(monitor.stdout), daemon=True).start()
    wait_until(lambda: lines, timeout=10, what="monitor ready")  # it reports its own name first
    return lines


NOTIFY = "interface='org.freedesktop.Notifications',member='Notify'"


def descendants(pid):
    """The processes below `pid` (the web engine's helpers), as (pid, command line) pairs."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        children.setdefault(parent, []).append((int(entry), cmdline))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def window_ids(desktop, name="KVX"):
    out = desktop.run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$").stdout
    return [w for w in out.split() if w]


def _send_client_message(desktop, window_id, message_type, data, to_window_manager=False):
    """Sends the X client message `message_type` about the window, with up to five longs of
    `data`: to the window itself, or to the window manager (the root window)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(desktop.display.encode())
    assert display, "cannot open the display"
    try:
        atom = lambda name: x11.XInternAtom(display, name.encode(), 0)
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window_id)
        event.message_type = atom(message_type)
        event.format = 32
        for i, value in enumerate(data(atom)):
            event.data[i] = value
        if to_window_manager:
            # SubstructureRedirect | SubstructureNotify on the root: to the window manager.
            x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, (1 << 19) | (1 << 20),
                           ctypes.byref(event))
        else:
            x11.XSendEvent(display, int(window_id), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def request_close(desktop, window_id):
    """Asks the window to close as a window manager does when the user closes it: the
    client message WM_DELETE_WINDOW of the WM_PROTOCOLS protocol."""
    _send_client_message(desktop, window_id, "WM_PROTOCOLS", lambda atom: [atom("WM_DELETE_WINDOW")])


def change_net_wm_state(desktop, window_id, action, *states):
    """Asks the window manager to change the window's _NET_WM_STATE (action 0 removes, 1 adds,
    2 toggles `states`, such as "_NET_WM_STATE_MAXIMIZED_VERT"), as its own keys and buttons do."""
    def data(atom):
        values = [action] + [atom(name) for name in states[:2]]
        return values + [0] * (3 - len(values)) + [1]  # 1: from an application
    _send_client_message(desktop, window_id, "_NET_WM_STATE", data, to_window_manager=True)


def geometry(desktop, window_id):
    """The window's position on the screen and its size: X, Y, WIDTH, HEIGHT."""
    out = desktop.run("xdotool", "getwindowgeometry", "--shell", window_id).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


TRAY_ICON_LINE = re.compile(r'^\s*(0x[0-9a-f]+) .*\("kvx" "KVX"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')


def tray_icons(desktop):
    """Our windows embedded in the tray (trayer's panel), as dicts of id, X, Y (root), WIDTH, HEIGHT."""
    icons = []
    for panel in desktop.run("xdotool", "search", "--classname", "^panel$").stdout.split():
        for line in desktop.run("xwininfo", "-tree", "-id", panel).stdout.splitlines():
            m = TRAY_ICON_LINE.match(line)
            if m:
                icons.append({"id": m[1], "WIDTH": int(m[2]), "HEIGHT": int(m[3]), "X": int(m[4]), "Y": int(m[5])})
    return icons


def tray_icon_painted(picture):
    """The icon's blue ground is on screen: the icon is drawn, and takes clicks."""
    return picture.count(lambda c: c[2] >= 150 and c[0] <= 120) > 100


def shown_tray_icon(desktop, timeout=10):
    """The one tray icon, once it is drawn where the tray put it. Found in the panel's tree is not
    enough: the tray embeds and lays out the icon before it maps it, and a click that comes
    earlier lands on the panel (seen on a busy machine)."""
    def ready():
        icons = tray_icons(desktop)
        if len(icons) == 1:
            icon = icons[0]
            if tray_icon_painted(desktop.grab(icon["X"], icon["Y"], icon["WIDTH"], icon["HEIGHT"])):
                return icon if tray_icons(desktop) == [icon] else None  # and still there
        return None
    return wait_until(ready, timeout=timeout, what="tray icon drawn")


class Picture:
    """RGB pixels of a screen grab, (0, 0) at the top left."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        fields, pos = [], 0
        while len(fields) < 4:  # magic, width, height, maximum; comments never occur in ours
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, data[pos + 1:pos + 1 + 3 * width * height])

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def count(self, predicate, x0=0, y0=0, x1=None, y1=None):
        """How many pixels of the rectangle [x0, x1) x [y0, y1) satisfy predicate((r, g, b))."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if predicate(self.pixel(x, y)))
