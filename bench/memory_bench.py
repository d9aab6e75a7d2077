#!/usr/bin/env python3
"""Memory of same-origin windows of the program against the same pages as tabs of Chromium.

    python3 bench/memory_bench.py BUILD_DIR [runs]

One start of each browser per run, under a virtual desktop: the start page (the demo page),
then its own window.open() of the same page until 4 and then 16 are open (windows of the
program, tabs and windows of Chromium: in all the pages share one opener and so one renderer as a
browser's would). After each step, once every page has loaded and a settling pause has
passed, the proportional set size (PSS, from /proc/PID/smaps_rollup) summed over the
browser's process and all its descendants. Prints the medians of `runs` runs (default 3)
and the cost of an added window against an added tab. Chromium: Debian's `chromium`
(`bash scripts/install-deps.sh chromium`), headed under the same Xvfb, software rendering as
the program's test runs; --no-sandbox only when run as root. Chromium's windows (window.open
with popup features, 1500 x 900 as the program's) are measured too: a background tab paints
nothing, a window paints all of itself.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ui"))
import harness  # noqa: E402

STEPS = (1, 4, 16)
SETTLE = 4.0  # seconds after the last page has loaded


def pss_kib(pid):
    total = 0
    for p in [pid] + [child for child, _ in harness.descendants(pid)]:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            pass
    return total


def loaded(server, prefix):
    return sum(1 for r in server.requests if r[1].startswith(prefix))


def grow(server, run, have, want, features=""):
    """Opens pages from the start page (`window.open` with `features`) until `want` are open."""
    if want <= have:
        return
    prefix = f"/kvx?run={run}&w="
    before = loaded(server, prefix)
    # Any page of the origin may take the command: only the start page acts on it.
    harness.wait_until(lambda: server.run(f"if (location.search) return null; for (let i = {have}; i < {want}; i++)"
                                          f" window.open('/kvx?run={run}&w=' + i, '_blank', '{features}'); return 1;",
                                          timeout=30),
                       timeout=60, what="the start page")
    harness.wait_until(lambda: loaded(server, prefix) >= before + want - have, timeout=120,
                       what=f"{want} pages")


def measure(pid, server, run, features=""):
    figures = []
    have = 1
    for want in STEPS:
        grow(server, run, have, want, features)
        have = want
        time.sleep(SETTLE)
        figures.append(pss_kib(pid))
    return figures


def program_run(build, desktop, server, run):
    client = harness.Client(desktop, server)
    try:
        client.wait_line("Start application", timeout=60)
        # The start page itself answers the commands: wait until it does.
        harness.wait_until(lambda: server.run("return 1", timeout=30), timeout=60, what="page")
        return measure(client.proc.pid, server, run)
    finally:
        client.cleanup()


def chromium_run(desktop, server, run, features=""):
    profile = tempfile.mkdtemp(prefix="kvx-bench-chromium-")
    args = ["chromium", f"--user-data-dir={profile}", "--no-first-run", "--no-default-browser-check",
            "--disable-popup-blocking", "--disable-gpu", "--disable-extensions", "--disable-sync",
            "--password-store=basic", "--ozone-platform=x11", "--window-size=1500,900", server.url("/kvx")]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = subprocess.Popen(args, env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        harness.wait_until(lambda: server.run("return 1", timeout=30), timeout=60, what="page")
        return measure(proc.pid, server, run, features)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    harness.BINARY = os.path.abspath(os.path.join(build, "kvx"))
    if not shutil.which("chromium"):
        sys.exit("chromium is not installed: bash scripts/install-deps.sh chromium")
    desktop = harness.Desktop(tray=False, notifications=False)
    server = harness.PageServer()
    with open(os.path.join(HERE, "..", "demo", "index.html")) as f:
        server.pages["/kvx"] = f.read()
    results = {"KVX windows": [], "Chromium tabs": [], "Chromium windows": []}
    try:
        for run in range(runs):
            results["KVX windows"].append(program_run(build, desktop, server, f"k{run}"))
            results["Chromium tabs"].append(chromium_run(desktop, server, f"c{run}"))
            results["Chromium windows"].append(
                chromium_run(desktop, server, f"w{run}", "popup,width=1500,height=900"))
    finally:
        server.stop()
        desktop.stop()
    added = {}
    print(f"PSS summed over the processes, MiB, median of {runs} runs")
    print(f"{'':16}" + "".join(f"{n:>4} open" for n in STEPS) + "   per added one (1 to 16)")
    for name, figures in results.items():
        medians = [statistics.median(run[i] for run in figures) / 1024 for i in range(len(STEPS))]
        added[name] = (medians[-1] - medians[0]) / (STEPS[-1] - STEPS[0])
        print(f"{name:16}" + "".join(f"{m:9.1f}" for m in medians) + f"   {added[name]:6.1f}")
    for reference in ("Chromium tabs", "Chromium windows"):
        cost = added[reference]
        print(f"an added KVX window costs {added['KVX windows'] / cost:.2f} x one of {reference}"
              if cost > 0 else f"one of {reference} costs nothing measurable")


if __name__ == "__main__":
    main()
