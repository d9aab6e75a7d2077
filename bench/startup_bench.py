#!/usr/bin/env python3
"""Start-up of the program against the floor of its stack, under a virtual desktop.

    python3 bench/startup_bench.py BUILD_DIR [RUNS]

The floor is BUILD_DIR/bench/startup_floor, one web view opening the same page with the
toolkit's default profile, which keeps nothing on disk; "disk" is the same view with a named
profile that keeps cookies, cache and storage on disk, as the program's does; "linked" is
the disk floor with what the program cannot start without on this stack: a web channel on
the page, as the page bridge has, and the program's network and signature libraries
(libcurl, libsodium) loaded at start (BUILD_DIR/bench/startup_floor_linked). Each run starts
a fresh process (with the data folder of earlier runs, as a user's start is; one start of
each before the runs makes it) on the demo page served from 127.0.0.1, the programs taking
turns. It measures, as medians over RUNS (default 9):
  load event  process start to the page's load event (the page's clock, sent to the server)
  navigation  process start to the page's navigation start (performance.timeOrigin)
  idle memory proportional set size (PSS) of the process and all its web engine processes,
              3 s after the load event, and their private dirty memory (the heaps and
              every page written): PSS shares the libraries' pages among every process
              that maps them, so it also moves with the other programs on the machine
              that use the web engine (and so would the private memory, USS, in which a
              library page counts once no other process maps it); dirty pages do not
and the program's figures as ratios of each floor's.
"""
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ui"))
import harness  # noqa: E402

IDLE_SECONDS = 3
BEACON = """<script>
addEventListener("load", () => {
  const loaded = performance.timeOrigin + performance.now();
  fetch("/loaded?load=" + loaded + "&navigation=" + performance.timeOrigin);
});
</script>"""


class Server:
    """The demo page with the beacon, and the beacon's answers."""

    def __init__(self):
        with open(os.path.join(HERE, "..", "demo", "index.html")) as f:
            self.page = f.read().replace("</head>", BEACON + "</head>", 1).encode()
        self.static = os.path.join(HERE, "..", "demo")
        self.beacons = []
        self.cond = threading.Condition()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path == "/loaded":
                    query = dict(p.split("=", 1) for p in self.path.split("?", 1)[1].split("&"))
                    with outer.cond:
                        outer.beacons.append({k: float(v) / 1000 for k, v in query.items()})
                        outer.cond.notify_all()
                    body, kind = b"", "text/plain"
                elif path == "/kvx":
                    body, kind = outer.page, "text/html; charset=utf-8"
                else:
                    file = os.path.normpath(os.path.join(outer.static, path.lstrip("/")))
                    if not file.startswith(outer.static + os.sep) or not os.path.isfile(file):
                        self.send_error(404)
                        return
                    with open(file, "rb") as f:
                        body, kind = f.read(), "application/octet-stream"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_port}/kvx"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait_beacon(self, count, timeout=60):
        with self.cond:
            if not self.cond.wait_for(lambda: len(self.beacons) >= count, timeout):
                raise TimeoutError("the page's load event never came")
            return self.beacons[count - 1]


def tree(pid):
    """`pid` and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def memory_mib(pid):
    """PSS and private dirty memory of `pid` and its descendants."""
    pss = dirty = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Private_Dirty:"):
                        dirty += int(line.split()[1])
        except OSError:
            pass
    return pss / 1024, dirty / 1024


def run_once(command, env, server, count):
    started = time.time()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        beacon = server.wait_beacon(count)
        time.sleep(IDLE_SECONDS)
        pss, dirty = memory_mib(proc.pid)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return beacon["load"] - started, beacon["navigation"] - started, pss, dirty


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-test")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    desktop = harness.Desktop(tray=False, notifications=False)
    server = Server()
    home = tempfile.mkdtemp(prefix="kvx-startup-bench-")
    try:
        env = dict(desktop.env, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                   KVX_TEST_START_URL=server.url)
        if os.geteuid() == 0:  # as the program does for itself when run as root
            env.update(QTWEBENGINE_DISABLE_SANDBOX="1", QT_QUICK_BACKEND="software",
                       QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
        floor = os.path.join(build, "bench", "startup_floor")
        programs = {"floor": [floor, server.url], "disk": [floor, server.url, "floor"],
                    "linked": [floor + "_linked", server.url, "floor", "channel"],
                    "kvx": [os.path.join(build, "kvx")]}
        results = {name: [] for name in programs}
        count = 0
        for name, command in programs.items():  # the data folders as after a first run
            count += 1
            run_once(command, env, server, count)
        for _ in range(runs):
            for name, command in programs.items():
                count += 1
                results[name].append(run_once(command, env, server, count))
        medians = {name: [statistics.median(r[i] for r in rows) for i in range(4)]
                   for name, rows in results.items()}
        if os.environ.get("KVX_BENCH_SAMPLES"):
            for name, rows in results.items():
                print(name, " ".join(f"{r[0] * 1000:.0f}/{r[1] * 1000:.0f}" for r in rows))
        for name, (load, navigation, pss, dirty) in medians.items():
            print(f"{name:6} load event {load * 1000:6.0f} ms  navigation {navigation * 1000:6.0f} ms  "
                  f"idle memory PSS {pss:6.1f} MiB  private dirty {dirty:6.1f} MiB  (median of {runs})")
        kvx = medians["kvx"]
        for name in ("floor", "disk", "linked"):
            base = medians[name]
            print(f"kvx/{name:6} load event {kvx[0] / base[0]:.3f}  navigation {kvx[1] / base[1]:.3f}  "
                  f"idle memory PSS {kvx[2] / base[2]:.3f}  private dirty {kvx[3] / base[3]:.3f}")
    finally:
        server.httpd.shutdown()
        desktop.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
