"""The program's own downloads through the system's proxy (here the environment's, as a
desktop without proxy settings gives it): a real tinyproxy with Basic authentication on
127.0.0.1, the login asked in the program's dialog once a run; and the hosts of no_proxy
direct. The page itself through that proxy, its login shared with the downloads; and a
site that asks for HTTP authentication."""
import base64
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
        "no_proxy": "localhost", "KVX_TEST_LOGIN_DIALOG": logins})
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


def login_client(own, answers, **kwargs):
    """A client of its own on the server `own` (an origin of its own, whose pages take the
    test's commands), its login questions answered with `answers`; returns it and the file
    that gathers the questions."""
    fd, path = tempfile.mkstemp(prefix="kvx-logins-", dir=folder)
    with os.fdopen(fd, "w") as f:
        f.write("".join(a + "\n" for a in answers))
    env = dict(kwargs.pop("env", {}), KVX_TEST_LOGIN_DIALOG=path)
    return Client(desktop, own, env=env, **kwargs), path + ".asked"


def asked(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class PageLogins(unittest.TestCase):
    def test_the_page_through_the_proxy_asks_its_login_once_and_the_downloads_share_it(self):
        # The engine leaves loopback addresses out of every proxy unless told otherwise.
        proxied = f"http://127.0.0.1:{proxy.port}"
        flags = f"--proxy-server={proxied} --proxy-bypass-list=<-loopback>"
        own = PageServer()
        own.routes["/files/report.txt"] = lambda handler, url, body: handler.reply(200, b"the report\n")
        client2, questions = login_client(own, ["kvx:s3cret-pass"], env={
            "http_proxy": proxied, "https_proxy": proxied, "no_proxy": "localhost",
            "QTWEBENGINE_CHROMIUM_FLAGS": flags})
        try:
            client2.wait_line("Start application")
            self.assertIn(f"GET {own.url('/kvx')} HTTP/1.1", proxy.requests())
            self.assertEqual(asked(questions), [f"The proxy {proxied} asks for a user name and password."])
            # The program's own download through the same proxy takes the login the page got.
            target = os.path.join(folder, "shared.txt")
            client2.answer_dialog(target)
            own.run("window.__saved = null; window.kvx.api.saveObject("
                    f"{json.dumps(own.url('/files/report.txt', host='127.0.0.2'))})"
                    ".then(() => window.__saved = 'ok', e => window.__saved = e.message); return 1;")
            wait_until(lambda: own.run("return window.__saved"), timeout=30, what="saveObject done")
            self.assertEqual(own.run("return window.__saved"), "ok")
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"the report\n")
            self.assertEqual(len(asked(questions)), 1)
        finally:
            client2.cleanup()
            own.stop()

    def test_a_site_that_asks_for_authentication_gets_the_login_and_its_downloads_too(self):
        page = lambda text: f"<!doctype html><html><body><p id='said'>{text}</p></body></html>"

        def private(realm, login):
            def route(handler, url, body):
                given = handler.headers.get("Authorization", "")
                if given == "Basic " + base64.b64encode(login.encode()).decode():
                    return handler.reply(200, (page("welcome") + harness.CONTROL_SCRIPT).encode(),
                                         "text/html; charset=utf-8")
                handler.reply(401, (page("who are you") + harness.CONTROL_SCRIPT).encode(),
                              "text/html; charset=utf-8", [("WWW-Authenticate", f'Basic realm="{realm}"')])
            return route
        own = PageServer()
        own.routes["/private/wiki"] = private("wiki", "kvx:wiki-pass")
        own.routes["/other/wiki"] = private("other", "kvx:other-pass")

        def report(handler, url, body):
            if handler.headers.get("Authorization") == "Basic " + base64.b64encode(b"kvx:wiki-pass").decode():
                return handler.reply(200, b"the private report\n")
            handler.reply(401, b"who are you", headers=[("WWW-Authenticate", 'Basic realm="wiki"')])
        own.routes["/private/report.txt"] = report
        client2, questions = login_client(own, ["kvx:wrong", "kvx:wiki-pass", "", ""],
                                          start_url=own.url("/private/wiki"))
        said = "return document.getElementById('said').textContent"
        origin = own.url("")
        try:
            wait_until(lambda: own.run(said) == "welcome", timeout=30, what="the private page")
            self.assertEqual(asked(questions), [
                f"The site {origin} asks for a user name and password.",
                f"The site {origin} refused the user name and password. Try again?"])
            # The program's own download from the site goes with the page's login; one from
            # another origin gets none.
            for host, expected in (("127.0.0.1", "ok"), ("127.0.0.2", "refused")):
                target = os.path.join(folder, f"private-{host}.txt")
                client2.answer_dialog(target)
                own.run("window.__saved = null; window.kvx.api.saveObject("
                        f"{json.dumps(own.url('/private/report.txt', host=host))})"
                        ".then(() => window.__saved = 'ok', e => window.__saved = 'refused: ' + e.message);"
                        " return 1;")
                result = wait_until(lambda: own.run("return window.__saved"), timeout=30, what="saveObject done")
                self.assertTrue(result.startswith(expected), result)
            with open(os.path.join(folder, "private-127.0.0.1.txt"), "rb") as f:
                self.assertEqual(f.read(), b"the private report\n")
            self.assertFalse(os.path.exists(os.path.join(folder, "private-127.0.0.2.txt")))
            self.assertFalse([r for r in own.requests if r[4] == "127.0.0.2" and "Authorization" in r[2]])
            # Declined: the server's refusal shows. Declined again, the question is a first
            # one again, not a refusal's.
            for count in (3, 4):
                own.run("document.getElementById('said').textContent = '';"
                        f" location.href = {json.dumps(own.url('/other/wiki'))}; return 1;")
                wait_until(lambda: len(asked(questions)) == count, timeout=30, what="the question")
                wait_until(lambda: own.run(said) == "who are you", timeout=30, what="the refusal")
            self.assertEqual(asked(questions)[2:], [f"The site {origin} asks for a user name and password."] * 2)
            for line in client2.log():
                self.assertNotIn("pass", line)
        finally:
            client2.cleanup()
            own.stop()


if __name__ == "__main__":
    unittest.main()
