#!/usr/bin/env python3
"""Benchmarks of the real program under a virtual desktop.

    python3 bench/ui_bench.py BUILD_DIR [startup] [update_start] [bridge] [download]

startup   process start to "Start application" with the demo page, median of 5 runs
update_start  the same start, then a first bridge call, without an update feed and with
          one that answers only after 5 s, median of 5 runs each: the check never holds
          up the start
bridge    handleMenuAction("") from call to resolved Promise, 1,000 calls, median and p99
download  saveObject of one 1 GiB body, then 16 of 32 MiB at once, with the panel live,
          each against curl -o of the same bodies to the same disk: throughput, CPU seconds
          per GiB (the program with its web engine processes against curl), panel paints
          per second while bytes flow, peak memory growth of the program
frames    the page's frame times (requestAnimationFrame) idle and while 64 downloads of
          64 MiB run at once, against 64 curl -o processes of the same bodies: frame p99
          busy against idle, throughput against curl's. The program (with its web engine
          processes) and curl run on the cores of KVX_BENCH_CORES (default 0-3), eight
          demo servers on the others, so that the servers are not what limits the pace.
          curl runs twice: at the normal priority, and at the transfers' own (nice 19),
          which gives way to every other program on those cores as the transfers do; on a
          shared machine only the second compares the clients rather than the priorities
rows      200 and then 500 paced downloads started at once: the time until the panel
          shows a row for each, and the ratio of the two
"""
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ui"))
import harness  # noqa: E402


def demo_page():
    with open(os.path.join(HERE, "..", "demo", "index.html")) as f:
        return f.read()


def startup(desktop, server):
    server.pages["/kvx"] = demo_page()
    times = []
    for _ in range(5):
        client = harness.Client(desktop, server)
        try:
            client.wait_line("Start application", timeout=60)
            stamp = next(t for t, line in client.lines if line == "Start application")
            times.append(stamp - client.started)
        finally:
            client.cleanup()
    print(f"startup: median {statistics.median(times) * 1000:.0f} ms over {len(times)} runs "
          f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f})")


def update_start(desktop, server):
    server.pages["/kvx"] = demo_page()
    asked = []

    def slow_feed(handler, url, body):
        asked.append(time.monotonic())
        time.sleep(5)
        handler.reply(404, b"not yet")

    server.routes["/slow/feed.json"] = slow_feed
    runs = {"no feed": {}, "feed answering after 5 s": {
        "KVX_TEST_UPDATE_URL": server.url("/slow/feed.json"), "KVX_TEST_UPDATE_KEY": "00" * 32}}
    started = {label: [] for label in runs}
    called = {label: [] for label in runs}
    for _ in range(5):  # alternating, so that a change of the machine's load hits both alike
        for label, env in runs.items():
            asked.clear()
            client = harness.Client(desktop, server, env=env)
            try:
                client.wait_line("Start application", timeout=60)
                stamp = next(t for t, line in client.lines if line == "Start application")
                server.call("handleMenuAction", "", timeout=30)
                called[label].append(time.monotonic() - client.started)
                started[label].append(stamp - client.started)
                if env:
                    harness.wait_until(lambda: asked, timeout=30, what="feed asked")
                    assert not any(l.startswith("Update") for l in client.log()), "the feed answered early"
            finally:
                client.cleanup()
    for label in runs:
        print(f"update_start, {label}: to \"Start application\" median "
              f"{statistics.median(started[label]) * 1000:.0f} ms, to the first bridge call answered "
              f"median {statistics.median(called[label]) * 1000:.0f} ms over {len(started[label])} runs")
    server.routes.clear()


def bridge(desktop, server):
    server.pages["/kvx"] = "<html><body>bench</body></html>"
    client = harness.Client(desktop, server)
    try:
        client.wait_line("Start application", timeout=60)
        samples = server.run("""
            for (let i = 0; i < 50; i++) await window.kvx.api.handleMenuAction('');
            const out = [];
            for (let i = 0; i < 1000; i++) {
              const t0 = performance.now();
              await window.kvx.api.handleMenuAction('');
              out.push(performance.now() - t0);
            }
            return out;""", timeout=120)
    finally:
        client.cleanup()
    samples.sort()
    print(f"bridge round trip: median {statistics.median(samples):.3f} ms, "
          f"p99 {samples[int(len(samples) * 0.99) - 1]:.3f} ms over {len(samples)} calls")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


TICK = os.sysconf("SC_CLK_TCK")


def tree_cpu_seconds(root):
    """User + system CPU seconds of `root` and every process below it (the web engine's)."""
    parents, cpu = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        cpu[int(entry)] = (int(fields[11]) + int(fields[12])) / TICK
    total, todo = 0.0, [root]
    while todo:
        pid = todo.pop()
        total += cpu.get(pid, 0.0)
        todo.extend(p for p, parent in parents.items() if parent == pid)
    return total


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


COUNT_PAINTS = """
window.__paints = 0;
if (!window.__counting) window.__counting = new MutationObserver(records => {
  if (records.some(r => r.target.id === 'kvx-download-manager')) window.__paints++;
});
window.__counting.observe(document.documentElement, {childList: true, subtree: true});
return 1;"""


def download(desktop, server):
    """One 1 GiB download, then 16 of 32 MiB at once, each against curl -o of the same
    bodies to the same disk in the same run."""
    demo = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "demo", "server.py"), "--port", "0"],
                            stdout=subprocess.PIPE, text=True)
    out_dir = tempfile.mkdtemp(prefix="kvx-bench-", dir=os.environ.get("KVX_BENCH_DIR", "/var/tmp"))
    try:
        base_url = demo.stdout.readline().split()[-1].replace("/kvx", "")
        server.pages["/kvx"] = "<html><body>bench</body></html>"
        client = harness.Client(desktop, server)
        try:
            client.wait_line("Start application", timeout=60)
            for label, size, count, runs in [("1 x 1 GiB", 1 << 30, 1, 3), ("16 x 32 MiB", 32 << 20, 16, 3)]:
                urls = [f"{base_url}/files/b{i}.bin?size={size}" for i in range(count)]
                curl_t, kvx_t, curl_cpu, kvx_cpu, growth, rates = [], [], [], [], [], []
                for run in range(runs):
                    targets = [os.path.join(out_dir, f"curl-{run}-{i}.bin") for i in range(count)]
                    c0, t0 = children_cpu_seconds(), time.monotonic()
                    procs = [subprocess.Popen(["curl", "-s", "-o", t, u]) for t, u in zip(targets, urls)]
                    for p in procs:
                        p.wait()
                    curl_t.append(time.monotonic() - t0)
                    curl_cpu.append(children_cpu_seconds() - c0)
                    for t in targets:
                        os.remove(t)

                    targets = [os.path.join(out_dir, f"kvx-{run}-{i}.bin") for i in range(count)]
                    for t in targets:
                        client.answer_dialog(t)
                    server.run(COUNT_PAINTS)
                    base = rss_kib(client.proc.pid)
                    peak, done = [base], []

                    def sample():
                        while not done:
                            peak[0] = max(peak[0], rss_kib(client.proc.pid))
                            time.sleep(0.05)
                    sampler = threading.Thread(target=sample)
                    sampler.start()
                    k0, t0 = tree_cpu_seconds(client.proc.pid), time.monotonic()
                    calls = ", ".join(f"window.kvx.api.saveObject({json.dumps(u)})" for u in urls)
                    server.run(f"await Promise.all([{calls}]); return 1;", timeout=900)
                    elapsed = time.monotonic() - t0
                    kvx_t.append(elapsed)
                    kvx_cpu.append(tree_cpu_seconds(client.proc.pid) - k0)
                    rates.append(server.run("return window.__paints;") / elapsed)
                    done.append(True)
                    sampler.join()
                    growth.append(peak[0] - base)
                    for t in targets:
                        assert os.path.getsize(t) == size, "incomplete download"
                        os.remove(t)
                gib = size * count / (1 << 30)
                mb = size * count / 1e6
                c, k, n = statistics.median(curl_t), statistics.median(kvx_t), statistics.median(low_t)
                print(f"{label}: runs (s) curl {[round(t, 2) for t in curl_t]} kvx {[round(t, 2) for t in kvx_t]}")
                print(f"{label}: curl -o median {mb / c:.0f} MB/s; saveObject median {mb / k:.0f} MB/s; "
                      f"throughput ratio {c / k:.2f} of curl's")
                print(f"{label}: CPU s per GiB, program + web engine median {statistics.median(kvx_cpu) / gib:.2f}, "
                      f"curl {statistics.median(curl_cpu) / gib:.2f}; panel paints per second median "
                      f"{statistics.median(rates):.1f}; peak RSS growth {max(growth) / 1024:.1f} MiB "
                      f"(by run: {', '.join(f'{g / 1024:.1f}' for g in growth)})")
        finally:
            client.cleanup()
    finally:
        demo.terminate()
        shutil.rmtree(out_dir, ignore_errors=True)


def demo_server():
    demo = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "demo", "server.py"), "--port", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return demo, demo.stdout.readline().split()[-1].replace("/kvx", "")


WATCH_FRAMES = """
window.__frames = [];
let last = performance.now();
function tick(t) { window.__frames.push(t - last); last = t; requestAnimationFrame(tick); }
requestAnimationFrame(tick);
return 1;"""


def p99(samples):
    ordered = sorted(samples)
    return ordered[max(0, int(len(ordered) * 0.99) - 1)]


def cpu_list(text):
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def pin_tree(root, cores):
    """Every thread of `root` and of the processes below it onto `cores`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    todo = [root]
    while todo:
        pid = todo.pop()
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                os.sched_setaffinity(int(task), cores)
        except OSError:
            pass
        todo.extend(p for p, parent in parents.items() if parent == pid)


def frames(desktop, server, count=64, size=64 << 20, runs=5):
    """Frame p99 of the page idle and with `count` downloads at once; their throughput
    against as many curl -o processes of the same bodies."""
    cores = cpu_list(os.environ.get("KVX_BENCH_CORES", "0-3"))
    others = (os.sched_getaffinity(0) - cores) or cores
    demos = [demo_server() for _ in range(8)]
    for demo, _ in demos:
        os.sched_setaffinity(demo.pid, others)
    demo, base_url = demos[0]
    out_dir = tempfile.mkdtemp(prefix="kvx-bench-", dir=os.environ.get("KVX_BENCH_DIR", "/var/tmp"))
    try:
        server.pages["/kvx"] = "<html><body>bench</body></html>"
        client = harness.Client(desktop, server)
        try:
            client.wait_line("Start application", timeout=60)
            pin_tree(client.proc.pid, cores)
            server.run(WATCH_FRAMES)
            idle, busy, curl_t, low_t, kvx_t = [], [], [], [], []
            for run in range(runs):
                server.run("window.__frames.length = 0; return 1;")
                time.sleep(3)
                idle.append(p99(server.run("return window.__frames.slice(1);")))
                urls = [f"{demos[i % len(demos)][1]}/files/f{run}-{i}.bin?size={size}" for i in range(count)]
                targets = [os.path.join(out_dir, f"curl-{i}.bin") for i in range(count)]
                for times, nice in ((curl_t, 0), (low_t, 19)):
                    t0 = time.monotonic()
                    procs = [subprocess.Popen(["nice", "-n", str(nice), "curl", "-s", "-o", t, u])
                             for t, u in zip(targets, urls)]
                    for p in procs:
                        os.sched_setaffinity(p.pid, cores)
                    for p in procs:
                        p.wait()
                    times.append(time.monotonic() - t0)
                    for t in targets:
                        os.remove(t)
                targets = [os.path.join(out_dir, f"kvx-{i}.bin") for i in range(count)]
                for t in targets:
                    client.answer_dialog(t)
                calls = ", ".join(f"window.kvx.api.saveObject({json.dumps(u)})" for u in urls)
                t0 = time.monotonic()
                busy.append(p99(server.run(f"""
                    window.__frames.length = 0;
                    await Promise.all([{calls}]);
                    return window.__frames.slice(1);""", timeout=900)))
                kvx_t.append(time.monotonic() - t0)
                for t in targets:
                    assert os.path.getsize(t) == size, "incomplete download"
                    os.remove(t)
        finally:
            client.cleanup()
    finally:
        for demo, _ in demos:
            demo.terminate()
        shutil.rmtree(out_dir, ignore_errors=True)
    mb = size * count / 1e6
    i, b = statistics.median(idle), statistics.median(busy)
    c, k, n = statistics.median(curl_t), statistics.median(kvx_t), statistics.median(low_t)
    print(f"frames, {count} x {size >> 20} MiB: frame p99 idle {[round(x, 1) for x in idle]} ms, "
          f"busy {[round(x, 1) for x in busy]} ms; median {i:.1f} / {b:.1f} ms = {b / i:.2f}x idle")
    print(f"frames, {count} x {size >> 20} MiB: curl -o {[round(t, 2) for t in curl_t]} s, "
          f"at nice 19 {[round(t, 2) for t in low_t]} s, saveObject {[round(t, 2) for t in kvx_t]} s; "
          f"median {mb / c:.0f} / {mb / n:.0f} / {mb / k:.0f} MB/s, throughput ratio {c / k:.2f} of curl's, "
          f"{n / k:.2f} of curl's at nice 19 (by run {[round(a / b, 2) for a, b in zip(low_t, kvx_t)]})")


def rows(desktop, server, counts=(200, 500), runs=3):
    """The time from starting `count` paced downloads at once until the panel shows all."""
    demo, base_url = demo_server()
    out_dir = tempfile.mkdtemp(prefix="kvx-bench-", dir=os.environ.get("KVX_BENCH_DIR", "/var/tmp"))
    medians = {}
    try:
        server.pages["/kvx"] = "<html><body>bench</body></html>"
        client = harness.Client(desktop, server)
        try:
            client.wait_line("Start application", timeout=60)
            for count in counts:
                times = []
                for run in range(runs):
                    # 2 MiB in 32 pieces, 0.2 s apart: every download runs about 6.4 s.
                    urls = [f"{base_url}/files/r{run}-{i}.bin?size=2097152&delay=0.2" for i in range(count)]
                    targets = [os.path.join(out_dir, f"r{run}-{i}.bin") for i in range(count)]
                    for t in targets:
                        client.answer_dialog(t)
                    calls = ", ".join(f"window.kvx.api.saveObject({json.dumps(u)})" for u in urls)
                    times.append(server.run(f"""
                        const rows = () => {{
                          const p = document.getElementById('kvx-download-manager');
                          return p ? p.children.length - 1 : 0;
                        }};
                        const t0 = performance.now();
                        let ended = false;
                        const all = Promise.all([{calls}]).finally(() => {{ ended = true; }});
                        while (rows() < {count} && !ended) await new Promise(r => setTimeout(r, 5));
                        // Never all at once: the first had left before the last came.
                        const shown = ended ? -1 : performance.now() - t0;
                        await all;
                        while (rows() > 0) await new Promise(r => setTimeout(r, 50));
                        return shown;""", timeout=900) / 1000)
                    if times[-1] < 0:
                        times[-1] = float("inf")
                    for t in targets:
                        os.remove(t)
                medians[count] = statistics.median(times)
                print(f"rows: {count} downloads shown in {[round(t, 2) for t in times]} s, "
                      f"median {medians[count]:.2f} s")
        finally:
            client.cleanup()
    finally:
        demo.terminate()
        shutil.rmtree(out_dir, ignore_errors=True)
    if len(counts) == 2:
        print(f"rows: {counts[1]} against {counts[0]}: {medians[counts[1]] / medians[counts[0]]:.2f}x")


def main():
    build = sys.argv[1]
    harness.BINARY = os.path.join(build, "kvx")
    which = sys.argv[2:] or ["startup", "update_start", "bridge", "download"]
    desktop = harness.Desktop(tray=False)
    server = harness.PageServer()
    try:
        for name in which:
            globals()[name](desktop, server)
    finally:
        server.stop()
        desktop.stop()


if __name__ == "__main__":
    main()
