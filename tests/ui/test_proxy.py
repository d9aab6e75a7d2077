"""The program's own downloads through the system's proxy (here the environment's, as a
desktop without proxy settings gives it): a real tinyproxy with Basic authentication on
127.0.0.1, the login asked in the program's dialog once a run; and the hosts of no_proxy
direct."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Client, Desktop, PageServer, wait_until


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Tinyproxy:
    def __init__(self, extra=""):
        self.dir = tempfile.mkdtemp(prefix="kvx-tinyproxy-")
        self.port = free_port()
        self.log_path = os.path.join(self.dir, "tinyproxy.log")
        conf = os.path.join(self.dir, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write(f"Port {self.port}\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\n"
                    f"Allow 127.0.0.1\nLogFile \"{self.log_path}\"\n{extra}\n")
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until(up, timeout=10, what="tinyproxy")

    def requests(self):
        with open(self.log_path, errors="replace") as f:
            return [line.split("): ", 1)[1].strip() for line in f if "Request (file descriptor" in line]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        shutil.rmtree(self.dir, True)


def setUpModule():
    global desktop, server, proxy, client, folder, logins
    desktop = Desktop(tray=False, notifications=False)
    server = PageServer()
    server.pages["/kvx"] = "<!doctype html><html><body><p>proxied downloads</p></body></html>"
    server.routes["/files/report.txt"] = lambda handler, url, body: handler.reply(200, b"the report\n")
    proxy = Tinyproxy("BasicAuth kvx s3cret-pass")
    folder = tempfile.mkdtemp(prefix="kvx-proxy-dl-")
    logins = os.path.join(folder, "logins.txt")
    with open(logins, "w") as f:
        f.write("kvx:s3cret-pass\n")
    client = Client(desktop, server, env={
        "http_proxy": f"http://127.0.0.1:{proxy.port}", "https_proxy": f"http://127.0.0.1:{proxy.port}",
        "no_proxy": "localhost", "KVX_TEST_PROXY_DIALOG": logins})
    client.wait_line("Start application")


def tearDownModule():
    client.cleanup()
    proxy.stop()
    server.stop()
    desktop.stop()
    shutil.rmtree(folder, True)


def save(url, name):
    target = os.path.join(folder, name)
    client.answer_dialog(target)
    server.run(f"window.__saved = null; window.kvx.api.saveObject({json.dumps(url)})"
               ".then(() => window.__saved = 'ok', e => window.__saved = e.message); return 1;")
    wait_until(lambda: server.run("return window.__saved"), timeout=30, what="saveObject done")
    return server.run("return window.__saved"), target


class Proxy(unittest.TestCase):
    def test_downloads_go_through_the_proxy_with_a_login_asked_once_and_no_proxy_hosts_direct(self):
        far = server.url("/files/report.txt", host="127.0.0.2")
        for name in ("first.txt", "second.txt"):
            result, target = save(far, name)
            self.assertEqual(result, "ok")
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"the report\n")
        # The proxy carried them (the first twice: without, then with the login); its login
        # was asked once. (A wrong one is asked again: the network tests show that through a
        # tunnel, since this tinyproxy answers a wrong login to a plain request with 401.)
        self.assertEqual(proxy.requests().count(f"GET {far} HTTP/1.1"), 3)
        with open(logins + ".asked") as f:
            self.assertEqual(f.read().splitlines(), [
                f"The proxy http://127.0.0.1:{proxy.port} asks for a user name and password."])
        self.assertEqual(client.log().count(f"Proxy for 127.0.0.2: http://127.0.0.1:{proxy.port}"), 1)

        # A host of no_proxy goes direct.
        near = server.url("/files/report.txt", host="localhost")
        result, target = save(near, "near.txt")
        self.assertEqual(result, "ok")
        self.assertIn("Proxy for localhost: direct", client.log())
        self.assertFalse([r for r in proxy.requests() if "localhost" in r])
        # No password reaches the log or its file.
        with open(os.path.join(client.data_home, "KVX", "kvx.log"), errors="replace") as f:
            kept = f.read().splitlines()
        self.assertTrue(kept)
        for line in client.log() + kept:
            self.assertNotIn("pass", line)


if __name__ == "__main__":
    unittest.main()
