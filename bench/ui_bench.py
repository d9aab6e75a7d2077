#!/usr/bin/env python3
"""Benchmarks of the real program under a virtual desktop.

    python3 bench/ui_bench.py BUILD_DIR [startup] [bridge] [download]

startup   process start to "Start application" with the demo page, median of 5 runs
bridge    handleMenuAction("") from call to resolved Promise, 1,000 calls, median and p99
download  saveObject of a 1 GiB body with the panel live, against curl -o of the same body
          to the same disk; peak memory growth of the program during the download
"""
import os
import statistics
import subprocess
import sys
import tempfile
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


def download(desktop, server):
    size = 1 << 30
    demo = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "demo", "server.py"), "--port", "0"],
                            stdout=subprocess.PIPE, text=True)
    try:
        url = demo.stdout.readline().split()[-1].replace("/kvx", f"/files/big.bin?size={size}")
        out_dir = tempfile.mkdtemp(prefix="kvx-bench-", dir=os.environ.get("KVX_BENCH_DIR", "/var/tmp"))
        curl_times, kvx_times, growth = [], [], []
        server.pages["/kvx"] = "<html><body>bench</body></html>"
        client = harness.Client(desktop, server)
        try:
            client.wait_line("Start application", timeout=60)
            for run in range(3):
                target = os.path.join(out_dir, f"curl-{run}.bin")
                t0 = time.monotonic()
                subprocess.run(["curl", "-s", "-o", target, url], check=True)
                curl_times.append(time.monotonic() - t0)
                os.remove(target)

                target = os.path.join(out_dir, f"kvx-{run}.bin")
                client.answer_dialog(target)
                base = rss_kib(client.proc.pid)
                peak = [base]
                done = []

                def sample():
                    while not done:
                        peak[0] = max(peak[0], rss_kib(client.proc.pid))
                        time.sleep(0.05)
                import threading
                sampler = threading.Thread(target=sample)
                sampler.start()
                t0 = time.monotonic()
                server.call("saveObject", url, timeout=600)
                kvx_times.append(time.monotonic() - t0)
                done.append(True)
                sampler.join()
                growth.append(peak[0] - base)
                assert os.path.getsize(target) == size, "incomplete download"
                os.remove(target)
        finally:
            client.cleanup()
    finally:
        demo.terminate()
    mb = size / 1e6
    c, k = statistics.median(curl_times), statistics.median(kvx_times)
    print("runs (s): curl", [round(t, 2) for t in curl_times], "kvx", [round(t, 2) for t in kvx_times])
    print(f"download 1 GiB: curl -o median {mb / c:.0f} MB/s ({c:.2f} s); "
          f"saveObject with live panel median {mb / k:.0f} MB/s ({k:.2f} s); ratio {k / c:.2f}x curl's time; "
          f"peak RSS growth {max(growth) / 1024:.1f} MiB")


def main():
    build = sys.argv[1]
    harness.BINARY = os.path.join(build, "kvx")
    which = sys.argv[2:] or ["startup", "bridge", "download"]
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
