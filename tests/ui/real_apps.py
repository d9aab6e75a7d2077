"""Real web applications from Debian's packages as the program's start address: the notebook
server (jupyter-notebook) and the wiki (dokuwiki on PHP's built-in server). Each runs on
127.0.0.1 on a free port with a folder of its own (never the system's configuration or
data) and a login made at its start, and is stopped with its children after.

Their pages carry no control script of the test server: the tests read them through the
web engine's remote debugging endpoint (Pages), and act on them with real clicks and keys.
"""
import ctypes
import json
import os
import secrets
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import harness
from harness import wait_until

DOKUWIKI = "/usr/share/dokuwiki"


def _end_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class _App:
    """A server process in a temporary folder of its own; stop() ends it and its children."""

    def _start(self, argv, env, ready_path, timeout=60.0):
        started = time.monotonic()
        self.log_path = os.path.join(self.tmp, "server.log")
        with open(self.log_path, "w") as log:
            # A process group of its own: stop() ends the server's children too. A test run that
            # is killed takes the server with it.
            self.proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL, start_new_session=True,
                                         preexec_fn=_end_with_parent)

        def answers():
            if self.proc.poll() is not None:
                raise AssertionError(f"{argv[0]} ended at its start:\n{self.server_log()}")
            try:
                with urllib.request.urlopen(self.url(ready_path), timeout=5) as r:
                    return r.status
            except urllib.error.HTTPError as e:
                return e.code  # it answers, if only to say that a login is needed
            except OSError:
                return None
        wait_until(answers, timeout=timeout, interval=0.05, what=f"{argv[0]} answering")
        self.start_seconds = time.monotonic() - started

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def server_log(self):
        try:
            with open(self.log_path) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def stop(self):
        if getattr(self, "proc", None) and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Jupyter(_App):
    """The notebook server over a notebook folder of its own, with a fixed token made at its
    start (the start address carries it: ?token=, as the server's own printed address does)."""

    def __init__(self, files=None):
        self.tmp = tempfile.mkdtemp(prefix="kvx-jupyter-")
        self.root = os.path.join(self.tmp, "notebooks")
        os.makedirs(self.root)
        for name, data in (files or {}).items():
            with open(os.path.join(self.root, name), "wb") as f:
                f.write(data)
        self.token = secrets.token_hex(24)
        self.port = harness.free_port()
        env = dict(os.environ)
        for var, sub in (("JUPYTER_CONFIG_DIR", "config"), ("JUPYTER_DATA_DIR", "data"),
                         ("JUPYTER_RUNTIME_DIR", "runtime"), ("IPYTHONDIR", "ipython"), ("HOME", "home")):
            env[var] = os.path.join(self.tmp, sub)
            os.makedirs(env[var])
        env.pop("JUPYTER_PATH", None)
        env["JUPYTER_NO_CONFIG"] = "1"
        argv = ["jupyter-notebook", "--no-browser", "--ip=127.0.0.1", f"--port={self.port}",
                "--port-retries=0", f"--notebook-dir={self.root}", "--NotebookApp.open_browser=False",
                "--NotebookApp.password=", "--NotebookApp.token=" + self.token,
                # A root user's server refuses to start unless told.
                "--allow-root"]
        self._start(argv, env, "/api/status")

    def start_url(self):
        return self.url(f"/tree?token={self.token}")

    def api(self, path):
        """GET on the server's REST API with the token (the test's own view of the files)."""
        req = urllib.request.Request(self.url(path), headers={"Authorization": f"token {self.token}"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read())


class DokuWiki(_App):
    """The wiki on PHP's built-in server: the package's code, its default settings read from
    /etc/dokuwiki, and a configuration and data folder of its own (the farm's DOKU_CONF, set
    before the package's preload runs). ACL on: nothing can be read without signing in as
    the user made here. Media links open in a new window (target=_blank), as the wiki's
    setting allows."""

    USER = "tester"

    def __init__(self, pages=None, media=None):
        self.tmp = tempfile.mkdtemp(prefix="kvx-dokuwiki-")
        self.password = secrets.token_urlsafe(12)
        conf, data = os.path.join(self.tmp, "conf"), os.path.join(self.tmp, "data")
        os.makedirs(conf)
        for sub in ("pages", "attic", "media", "media_attic", "media_meta", "meta", "cache", "index",
                    "locks", "tmp", "log"):
            os.makedirs(os.path.join(data, sub))
        for name, text in (pages or {}).items():
            with open(os.path.join(data, "pages", name + ".txt"), "w") as f:
                f.write(text)
        for name, blob in (media or {}).items():
            with open(os.path.join(data, "media", name), "wb") as f:
                f.write(blob)
        password_hash = subprocess.run(
            ["php", "-r", "echo password_hash(stream_get_contents(STDIN), PASSWORD_BCRYPT);"],
            input=self.password, capture_output=True, text=True, check=True, timeout=30).stdout
        with open(os.path.join(conf, "users.auth.php"), "w") as f:
            f.write(f"{self.USER}:{password_hash}:Test User:tester@example.org:admin,user\n")
        with open(os.path.join(conf, "acl.auth.php"), "w") as f:
            f.write("*\t@ALL\t0\n*\t@user\t8\n")
        with open(os.path.join(conf, "local.php"), "w") as f:
            f.write("<?php\n"
                    f"$conf['savedir'] = {php_string(data)};\n"
                    "$conf['title'] = 'Test wiki';\n"
                    "$conf['useacl'] = 1;\n"
                    "$conf['authtype'] = 'authplain';\n"
                    "$conf['superuser'] = '@admin';\n"
                    "$conf['target']['media'] = '_blank';\n"
                    "$conf['updatecheck'] = 0;\n"
                    "$conf['usedraft'] = 0;\n")
        prepend = os.path.join(self.tmp, "prepend.php")
        with open(prepend, "w") as f:
            f.write(f"<?php\nif (!defined('DOKU_CONF')) define('DOKU_CONF', {php_string(conf + '/')});\n")
        self.port = harness.free_port()
        argv = ["php", "-S", f"127.0.0.1:{self.port}", "-t", DOKUWIKI, "-d", f"auto_prepend_file={prepend}",
                "-d", f"session.save_path={self.tmp}", "-d", "display_errors=stderr"]
        # One process (no PHP_CLI_SERVER_WORKERS): forked workers would outlive a killed run.
        self._start(argv, dict(os.environ), "/doku.php")

    def start_url(self, page="start"):
        return self.url(f"/doku.php?id={page}")

    def page_text(self, name):
        with open(os.path.join(self.tmp, "data", "pages", name + ".txt")) as f:
            return f.read()


def php_string(text):
    assert "'" not in text and "\\" not in text, text
    return f"'{text}'"


class Pages(harness.DevTools):
    """The web engine's remote debugging endpoint over all the program's pages: each call
    names the page by a part of its address."""

    def targets(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=5) as r:
                return [t for t in json.loads(r.read()) if t["type"] == "page"]
        except (OSError, ValueError):
            return []

    def urls(self):
        return [t["url"] for t in self.targets()]

    def page(self, contains):
        return _PageOf(self.port, contains)


class _PageOf(harness.DevTools):
    def __init__(self, port, contains):
        super().__init__(port)
        self.contains = contains

    def _page(self, timeout):
        found = wait_until(lambda: next((t for t in Pages(self.port).targets() if self.contains in t["url"]), None),
                           timeout=timeout, interval=0.1, what=f"a page at an address with {self.contains!r}")
        return found["webSocketDebuggerUrl"]

    def value(self, expression, timeout=10.0):
        """evaluate(), None while the page is not there or not ready to answer."""
        try:
            return self.evaluate(expression, timeout)
        except (AssertionError, OSError, harness.PageError, ValueError, KeyError):
            return None


class Hands:
    """Real clicks and keys through the X server on the program's windows."""

    def __init__(self, desktop):
        self.desktop = desktop

    def click(self, page, window, selector, button="1", timeout=20.0, by_expression=False):
        """A real click at the centre of the element (a CSS selector, or with `by_expression` a
        script expression that finds it), once the page has seen the pointer over it (the
        pointer's first move into a window only enters it)."""
        find = selector if by_expression else f"document.querySelector({json.dumps(selector)})"
        watch = (f"(() => {{ const e = {find}; if (!e) return null;"
                 " if (!window.__pointerAt) addEventListener('mousemove', ev => window.__pointerAt = ev.target, true);"
                 " window.__pointerAt = null; const r = e.getBoundingClientRect();"
                 " return r.width && r.height ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]"
                 " : null; })()")
        x, y = wait_until(lambda: page.value(watch), timeout=timeout, interval=0.1, what=f"{selector} shown")
        step = [0]

        def over():
            step[0] ^= 1
            self.desktop.run("xdotool", "mousemove", "--window", window, str(x + step[0]), str(y))
            return page.value(f"(() => {{ const e = {find};"
                              " return !!(e && window.__pointerAt && e.contains(window.__pointerAt)); })()")
        wait_until(over, timeout=timeout, interval=0.1, what=f"pointer over {selector}")
        self.desktop.run("xdotool", "click", button)

    def keys(self, window, *combo):
        self.desktop.run("xdotool", "windowfocus", "--sync", window)
        self.desktop.run("xdotool", "key", "--window", window, *combo)

    def type(self, window, text):
        self.desktop.run("xdotool", "windowfocus", "--sync", window)
        self.desktop.run("xdotool", "type", "--delay", "20", text)


def program_windows(desktop):
    """The program's visible top-level windows, whatever their titles."""
    for _ in range(20):
        found = desktop.run("xdotool", "search", "--onlyvisible", "--class", "^kvx$")
        # A window that goes away while xdotool walks the tree ends its search with BadWindow.
        if "X Error" not in found.stderr:
            break
    return [w for w in found.stdout.split() if w]
