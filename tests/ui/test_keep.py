"""The window keeps to its application: new windows, links away, sign-in popups, the ways home,
permission requests, the page's own full screen and outside schemes, in the real program with
real clicks (a script's click() carries no user gesture)."""
import json
import os
import shutil
import stat
import tempfile
import unittest

import harness
from harness import NOTIFY, Client, Desktop, PageServer, wait_until, watch_bus


def setUpModule():
    global desktop, server, other
    desktop = Desktop(tray=False)
    server = PageServer()
    other = f"127.0.0.2:{server.port}"


def tearDownModule():
    server.stop()
    desktop.stop()


def browser_stand_in(tmp):
    """A default browser in `tmp` that records each address it is given; returns (env, opened)."""
    opened = os.path.join(tmp, "opened.txt")
    stand_in = os.path.join(tmp, "xdg-open")
    with open(stand_in, "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" >> {opened}\n")
    os.chmod(stand_in, stat.S_IRWXU)

    def read():
        try:
            with open(opened) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []
    return {"PATH": tmp + ":" + os.environ["PATH"]}, read


def windows():
    """Our visible windows: the main window ("KVX") and those titled after their page ("... — KVX")."""
    return harness.window_ids(desktop, ".*KVX")


def main_window():
    return wait_until(lambda: harness.window_ids(desktop), what="window")[0]


def click(selector, where=None, window=None, button="1"):
    """A real click of the mouse at the centre of the element, once the page has seen the
    pointer over it (as a user's pointer always is before the click)."""
    window = window or main_window()
    x, y = server.run(f"""const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
        if (!window.pointerAt) addEventListener('mousemove', e => window.pointerAt = e.target, true);
        window.pointerAt = null;
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", where=where)
    step = [0]

    def over():
        # The pointer's first move into a window only enters it: move again until the page sees it.
        step[0] ^= 1
        desktop.run("xdotool", "mousemove", "--window", window, str(x + step[0]), str(y))
        return server.run(f"const e = document.querySelector({json.dumps(selector)});"
                          " return !!window.pointerAt && e.contains(window.pointerAt);", where=where)
    wait_until(over, timeout=10, interval=0.1, what=f"pointer over {selector}")
    desktop.run("xdotool", "click", button)


def keys(window, *combo):
    # To the focused window, press and release alike: with --window xdotool picks its way
    # per event, and the release of a key that closed the window went to the gone window,
    # leaving the key held in the X server (its repeats then closed the next windows).
    desktop.run("xdotool", "windowfocus", "--sync", window)
    desktop.run("xdotool", "key", *combo)


class NewWindowsAndLinks(unittest.TestCase):
    """One program run: each link or window request of the page goes where it belongs."""

    @classmethod
    def setUpClass(cls):
        port = server.port
        server.pages["/kvx"] = f"""<html><body style='margin:0'>
          <p><a id='blank-other' target='_blank' href='http://127.0.0.2:{port}/elsewhere?a=1'>blank other</a></p>
          <p><button id='open-other' onclick="window.open('http://127.0.0.2:{port}/opened')">open other</button></p>
          <p><a id='blank-same' target='_blank' href='/kvx?second'>blank same</a></p>
          <p><button id='popup' onclick="window.open('http://127.0.0.2:{port}/signin', 'signin',
              'width=480,height=560')">popup</button></p>
          <p><button id='popup-same' onclick="window.open('/kvx?popup', 'own', 'width=400,height=300')">own popup</button></p>
          <p><a id='plain-other' href='http://127.0.0.2:{port}/plain'>plain other</a></p>
          <p><a id='mail' href='mailto:someone@example.org?subject=hi'>mail</a></p>
          <p><a id='msdt' href='ms-msdt:/id PCWDiagnostic /skip force'>msdt</a></p>
          <p><a id='blank-search' target='_blank' href='search-ms:query=x'>search</a></p>
          <p><a id='blank-data' target='_blank' href='data:text/html,hi'>data</a></p>
          <p><button id='away' onclick="location.href = '/go-away'">away and back</button></p>
          <p><button id='foreign' onclick="location.href = '/to-foreign'">to a foreign page</button></p>
          <script>window.messages = []; addEventListener('message', e => messages.push([e.origin, e.data]));</script>
          </body></html>"""
        for path in ("/elsewhere", "/opened", "/plain", "/signin", "/foreign"):
            server.pages[path] = f"<html><body style='margin:0'><p id='p'>{path}</p></body></html>"

        def redirect(to):
            return lambda handler, url, body: handler.reply(302, headers=[("Location", to)])
        server.routes["/go-away"] = redirect(f"http://127.0.0.2:{port}/bounce")
        server.routes["/bounce"] = redirect(f"http://127.0.0.1:{port}/kvx?back")
        server.routes["/to-foreign"] = redirect(f"http://127.0.0.2:{port}/foreign")
        cls.tmp = tempfile.mkdtemp(prefix="kvx-ui-browser-")
        env, opened = browser_stand_in(cls.tmp)
        cls.opened = staticmethod(opened)
        cls.client = Client(desktop, server, env=env)
        cls.client.wait_line("Start application")

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.window = main_window()
        wait_until(lambda: server.run("return location.pathname + location.search") == "/kvx",
                   what="the application in the main window")

    def assert_application_stays(self):
        self.assertEqual(windows(), [self.window])
        self.assertEqual(server.run("return [location.pathname, typeof window.kvx]"), ["/kvx", "object"])

    def test_new_windows_of_other_origins_go_to_the_default_browser(self):
        before = len(self.opened())
        click("#blank-other")
        click("#open-other")
        wait_until(lambda: len(self.opened()) == before + 2, what="two addresses in the browser")
        self.assertEqual(self.opened()[before:], [f"http://127.0.0.2:{server.port}/elsewhere?a=1",
                                                  f"http://127.0.0.2:{server.port}/opened"])
        self.assert_application_stays()

    def test_a_plain_link_away_goes_to_the_default_browser(self):
        before = len(self.opened())
        click("#plain-other")
        wait_until(lambda: len(self.opened()) == before + 1, what="the link in the browser")
        self.assertEqual(self.opened()[-1], f"http://127.0.0.2:{server.port}/plain")
        self.assert_application_stays()

    def test_outside_schemes_do_nothing_but_a_log_line_and_mail_goes_to_its_program(self):
        before = len(self.opened())
        click("#mail")
        wait_until(lambda: len(self.opened()) == before + 1, what="the mail address handed over")
        self.assertEqual(self.opened()[-1], "mailto:someone@example.org?subject=hi")
        before += 1
        click("#msdt")
        self.client.wait_line("Refused to open an address of the scheme ms-msdt")
        click("#blank-search")
        self.client.wait_line("Refused to open a new window for an address of the scheme search-ms")
        click("#blank-data")
        self.client.wait_line("Refused to open a new window for an address of the scheme data")
        self.assertEqual(len(self.opened()), before)
        self.assert_application_stays()

    def test_a_sign_in_popup_reports_to_its_opener_and_closes(self):
        click("#popup")
        wait_until(lambda: len(windows()) == 2, what="popup window")
        popup = [w for w in windows() if w != self.window][0]
        g = harness.geometry(desktop, popup)
        self.assertEqual((g["WIDTH"], g["HEIGHT"]), (480, 560))
        self.assertEqual(server.run("return [location.pathname, typeof window.kvx, !!window.opener]", where=other),
                         ["/signin", "undefined", True])
        server.run("window.opener.postMessage('signed in', '*'); setTimeout(() => window.close(), 50); return 1;",
                   where=other)
        wait_until(lambda: windows() == [self.window], what="popup closed itself")
        wait_until(lambda: server.run("return messages.length"), what="the popup's message")
        self.assertEqual(server.run("return messages"), [[f"http://127.0.0.2:{server.port}", "signed in"]])
        self.assert_application_stays()

    def test_a_popup_of_the_application_has_the_bridge(self):
        click("#popup-same")
        wait_until(lambda: len(windows()) == 2, what="popup window")
        # Both windows show pages of the same origin: each command runs where it may.
        in_popup = "if (location.search !== '?popup') return null;"
        self.assertEqual(wait_until(lambda: server.run(
            in_popup + "await window.kvx.ready; await window.kvx.api.copy('from the popup');"
            " return [typeof window.kvx, !!window.opener]"), what="a bridge call of the popup"), ["object", True])
        self.assertEqual(desktop.clipboard(), "from the popup")
        wait_until(lambda: server.run(in_popup + "setTimeout(() => window.close(), 50); return 1;"),
                   what="the popup's close")
        wait_until(lambda: windows() == [self.window], what="popup closed itself")

    def test_a_redirect_away_and_back_and_the_way_home(self):
        click("#away")
        wait_until(lambda: server.run("return location.search") == "?back", what="back after the redirects")
        self.assertEqual(server.run("return typeof window.kvx"), "object")
        # A foreign page in the main window: the context menu leads home.
        click("#foreign")
        wait_until(lambda: server.run("return location.pathname", where=other) == "/foreign", what="foreign page")
        visible = lambda: desktop.run("xdotool", "search", "--onlyvisible", "--name", "").stdout.split()
        windows = len(visible())
        desktop.run("xdotool", "mousemove", "--window", self.window, "200", "200", "click", "3")
        wait_until(lambda: len(visible()) > windows, timeout=10, what="the context menu")
        shot = os.environ.get("KVX_SHOTS", self.client.tmp) + "/back-to-kvx.png"
        desktop.screenshot(shot)
        desktop.run("xdotool", "key", "Down", "Return")
        wait_until(lambda: server.run("return location.pathname + location.search") == "/kvx",
                   what="the application again")
        self.assertEqual(server.run("return typeof window.kvx"), "object")


class SecondWindow(unittest.TestCase):
    def setUp(self):
        server.pages["/kvx"] = "<html><body><p><a id='blank-same' target='_blank' href='/kvx?second'>same</a></p></body></html>"
        self.client = Client(desktop, server)
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")
        self.window = main_window()

    def test_a_same_origin_new_tab_opens_a_second_window_with_the_bridge(self):
        click("#blank-same")
        wait_until(lambda: len(windows()) == 2, what="second window")
        second = [w for w in windows() if w != self.window][0]
        wait_until(lambda: server.run("return [location.search, typeof window.kvx]") == ["?second", "object"],
                   what="the bridge in the second window's page")
        # The main window stays the current one of the page API.
        server.call("resizeWindow", 640, 480)
        wait_until(lambda: harness.geometry(desktop, self.window)["WIDTH"] == 640, timeout=10, what="main resized")
        self.assertNotEqual(harness.geometry(desktop, second)["WIDTH"], 640)


class PagesOwnWindows(unittest.TestCase):
    """One program run: a new window takes the engine's own page (opener, Referer, the bridge),
    a window opened blank waits for its address, window.close() closes what a page opened, a
    download in a new window leaves none, titles follow the page, a popup opens over its opener."""

    @classmethod
    def setUpClass(cls):
        port = server.port
        server.pages["/kvx"] = f"""<html><head><title>Main page</title></head><body style='margin:0'>
          <p><button id='blank-then-same' onclick="window.w = window.open(''); w.location = '/kvx?filled'">same</button></p>
          <p><button id='blank-then-other' onclick="window.w = window.open(''); w.location = 'http://127.0.0.2:{port}/away'">other</button></p>
          <p><a id='blank-download' target='_blank' href='/report.bin'>report</a></p>
          <p><button id='popup' onclick="window.open('/kvx?popup', 'own', 'width=400,height=300')">popup</button></p>
          <script>sessionStorage.setItem('kept', 'from the opener');</script>
          </body></html>"""
        server.routes["/report.bin"] = lambda handler, url, body: handler.reply(
            200, b"report", "application/octet-stream", [("Content-Disposition", "attachment; filename=report.bin")])
        cls.tmp = tempfile.mkdtemp(prefix="kvx-ui-own-")
        env, opened = browser_stand_in(cls.tmp)
        cls.opened = staticmethod(opened)
        cls.client = Client(desktop, server, env=env)
        cls.client.wait_line("Start application")
        cls.window = main_window()

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def second(self):
        return wait_until(lambda: [w for w in windows() if w != self.window], what="second window")[0]

    def test_a_blank_window_given_an_address_of_the_application(self):
        click("#blank-then-same", window=self.window)
        second = self.second()
        in_second = "if (location.search !== '?filled') return null;"
        self.assertEqual(wait_until(lambda: server.run(
            in_second + "await window.kvx.ready; return [typeof window.kvx, !!window.opener,"
            " window.opener && window.opener.document.title, sessionStorage.getItem('kept')]"),
            what="the page in the blank window"), ["object", True, "Main page", "from the opener"])
        referer = [r[2].get("Referer") for r in server.requests if r[1] == "/kvx?filled"]
        self.assertEqual(referer, [f"http://127.0.0.1:{server.port}/kvx"])
        wait_until(lambda: server.run(in_second + "document.title = 'Filled'; return 1;"), what="retitled")
        wait_until(lambda: harness.window_ids(desktop, "Filled — KVX") == [second], what="the page's title")
        self.assertEqual(harness.window_ids(desktop), [self.window])  # the main window keeps its own
        wait_until(lambda: server.run(in_second + "setTimeout(() => window.close(), 50); return 1;"),
                   what="the close asked")
        wait_until(lambda: windows() == [self.window], what="window.close() closed it")
        self.assertNotIn("Refused to open a new window for an address of the scheme about", self.client.log())

    def test_a_blank_window_given_another_origin_goes_to_the_browser(self):
        before = len(self.opened())
        click("#blank-then-other", window=self.window)
        wait_until(lambda: len(self.opened()) == before + 1, what="the address in the browser")
        self.assertEqual(self.opened()[-1], f"http://127.0.0.2:{server.port}/away")
        wait_until(lambda: windows() == [self.window], what="the blank window closed")
        self.assertFalse(any(r[1] == "/away" for r in server.requests))

    def test_a_download_link_with_a_target_leaves_no_window(self):
        target = os.path.join(self.client.tmp, "report.bin")
        self.client.answer_dialog(target)
        click("#blank-download", window=self.window)
        wait_until(lambda: os.path.exists(target) and open(target, "rb").read() == b"report",
                   what="the report saved")
        wait_until(lambda: windows() == [self.window], what="no window left")

    def test_a_popup_opens_over_its_opener_titled_by_its_page(self):
        desktop.run("xdotool", "windowmove", self.window, "100", "80")
        wait_until(lambda: harness.geometry(desktop, self.window)["X"] == 100, timeout=10, what="moved")
        click("#popup", window=self.window)
        popup = self.second()
        main, g = harness.geometry(desktop, self.window), harness.geometry(desktop, popup)
        self.assertEqual((g["WIDTH"], g["HEIGHT"]), (400, 300))
        for pos, size in (("X", "WIDTH"), ("Y", "HEIGHT")):
            self.assertLessEqual(abs((g[pos] + g[size] // 2) - (main[pos] + main[size] // 2)), 40, (main, g))
        wait_until(lambda: server.run("if (location.search !== '?popup') return null; document.title = 'Sign in';"
                                      " return 1;"), what="the popup's page")
        wait_until(lambda: harness.window_ids(desktop, "Sign in — KVX") == [popup], what="the popup's title")
        keys(popup, "ctrl+w")
        wait_until(lambda: windows() == [self.window], what="Ctrl+W closed the popup")


BLOCKED = "Blocked a window the page opened without a click"


class NewWindowsNeedAClick(unittest.TestCase):
    """One program run: a page's windows need the user's click in the frame that asks, and one
    click opens one window, from the application's page and from a frame of another origin."""

    @classmethod
    def setUpClass(cls):
        port = server.port
        # The frame lies at the window's corner, so that its own coordinates are the window's.
        server.pages["/kvx"] = f"""<html><body style='margin:0'>
          <iframe src='http://127.0.0.2:{port}/frame-opener'
              style='position:absolute; left:0; top:0; width:300px; height:100px; border:0'></iframe>
          <div style='position:absolute; top:150px'>
          <p><button id='many' onclick="for (let i = 0; i < 1000; i++) window.open('/opened?' + i)">many</button></p>
          <p><button id='signin' onclick="window.open('http://127.0.0.2:{port}/signin', 'signin',
              'width=480,height=560')">sign in</button></p>
          <p id='plain'>plain text</p>
          </div></body></html>"""
        server.pages["/frame-opener"] = f"""<html><body style='margin:0'>
          <button id='many' onclick="for (let i = 0; i < 1000; i++) window.open('http://127.0.0.2:{port}/x?' + i)">many</button>
          </body></html>"""
        server.pages["/signin"] = "<html><body><p>sign in</p></body></html>"
        # Pages without the test's control script, so that commands reach only the main window.
        server.routes["/opened"] = lambda handler, url, body: handler.reply(
            200, b"<html><body>opened</body></html>", "text/html")
        cls.tmp = tempfile.mkdtemp(prefix="kvx-ui-gesture-")
        env, opened = browser_stand_in(cls.tmp)
        cls.opened = staticmethod(opened)
        cls.client = Client(desktop, server, env=env)
        cls.client.wait_line("Start application")
        cls.window = main_window()
        wait_until(lambda: server.run("return 1", where=other + "/frame"), what="the frame")

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def blocked(self):
        return [l for l in self.client.log() if l == BLOCKED]

    def test_a_loop_of_windows_opens_nothing_without_a_click_and_one_window_with_one(self):
        own = f"http://127.0.0.1:{server.port}"
        loops = [  # (where, code): the application's page, a target link clicked by script, the frame
            (None, "for (let i = 0; i < 1000; i++) window.open('/opened?' + i);"),
            (None, "const a = document.createElement('a'); a.target = '_blank'; a.href = '/opened?link';"
                   " document.body.append(a); a.click();"),
            (other + "/frame", f"for (let i = 0; i < 1000; i++) window.open('http://{other}/x?' + i);"),
            (other + "/frame", f"for (let i = 0; i < 1000; i++) window.open('{own}/opened?frame' + i);"),
            (other + "/frame", "window.open('', 'w', 'width=300,height=200');"),
        ]
        for where, code in loops:
            server.run(code + " return 1;", where=where)
        self.client.wait_line(BLOCKED)
        # A real click in the frame: its loop reaches the default browser once. The engine
        # answers each window.open before the script goes on, so once the frame runs the next
        # command, every request of its loop was decided.
        click("#many", where=other + "/frame", window=self.window)
        wait_until(lambda: self.opened(), what="the frame's address in the browser")
        server.run("return 1", where=other + "/frame")
        # A real click in the application's page: its loop opens one program window.
        click("#many", window=self.window)
        second = wait_until(lambda: [w for w in windows() if w != self.window], what="the one new window")
        server.run("return 1")
        self.assertEqual(len(windows()), 2)
        harness.request_close(desktop, second[0])
        wait_until(lambda: windows() == [self.window], what="the new window closed")
        # A click on the application's page gives the frame no gesture of its own.
        click("#plain", window=self.window)
        server.run(f"window.open('http://{other}/y'); window.open('{own}/opened?after'); return 1;",
                   where=other + "/frame")
        # The sign-in popup of a click still opens.
        click("#signin", window=self.window)
        wait_until(lambda: len(windows()) == 2, what="the sign-in popup")
        self.assertEqual(server.run("return location.pathname", where=other), "/signin")
        server.run("setTimeout(() => window.close(), 50); return 1;", where=other)
        wait_until(lambda: windows() == [self.window], what="the popup closed")
        self.assertEqual(self.opened(), [f"http://{other}/x?0"])
        self.assertEqual([r[1] for r in server.requests if r[1].startswith("/opened")], ["/opened?0"])
        self.assertEqual(len(self.blocked()), 1)
        # Once per page load: a reload's first blocked window has its line again.
        before = len(server.requests)
        server.run("window.before = 1; setTimeout(() => location.reload(), 50); return 1;")
        wait_until(lambda: any(r[1] == "/kvx" for r in server.requests[before:]), what="the reload")
        wait_until(lambda: server.run("if (window.before) return null; window.open('/opened?again'); return 1;"),
                   what="the reloaded page")
        wait_until(lambda: len(self.blocked()) == 2, what="the second line")
        self.assertEqual(windows(), [self.window])


class LeavingAnEditedPage(unittest.TestCase):
    """Closing the window asks the page (beforeunload) through the program's leave question."""

    def test_closed_by_the_window_manager_stay_then_leave(self):
        server.pages["/kvx"] = """<html><body style='margin:0'><p><input id='cell' autofocus></p>
          <script>addEventListener('beforeunload', e => { if (cell.value) { e.preventDefault(); e.returnValue = ''; } });
          </script></body></html>"""
        tmp = tempfile.mkdtemp(prefix="kvx-ui-leave-")
        self.addCleanup(shutil.rmtree, tmp, True)
        answers = os.path.join(tmp, "leave.txt")
        with open(answers, "w") as f:
            f.write("stay\n")
        client = Client(desktop, server, env={"KVX_TEST_LEAVE_DIALOG": answers})
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        window = main_window()
        desktop.run("xdotool", "windowactivate", "--sync", window)
        click("#cell", window=window)
        # The user's own typing: a page may ask before it is left only after the user acted in it.
        wait_until(lambda: desktop.run("xdotool", "type", "--delay", "30", "e") and server.run("return cell.value"),
                   timeout=10, what="the edit")
        asked = lambda: open(answers + ".asked").read().splitlines() if os.path.exists(answers + ".asked") else []
        harness.request_close(desktop, window)
        wait_until(lambda: len(asked()) == 1, what="the leave question")
        self.assertEqual(asked(), ["Leave this page? Changes that you made may not be saved."])
        # Stay: the window and the edit are still there.
        self.assertTrue(server.run("return cell.value").startswith("e"))
        self.assertEqual(harness.window_ids(desktop), [window])
        self.assertIsNone(client.proc.poll())
        with open(answers, "a") as f:
            f.write("leave\n")
        # Leave: the last window goes, and the program ends.
        harness.request_close(desktop, window)
        self.assertEqual(client.wait_exit(), 0)
        self.assertEqual(len(asked()), 2)


GEOLOCATION = """return await new Promise(r => navigator.geolocation.getCurrentPosition(
    () => r('position'), e => r('error ' + e.code), {timeout: 15000}));"""
MICROPHONE = """try {
    const s = await navigator.mediaDevices.getUserMedia({audio: true});
    s.getTracks().forEach(t => t.stop());
    return 'stream';
  } catch (e) { return e.name; }"""


class Permissions(unittest.TestCase):
    """Asked once through the dialog (the test seam answers it), kept across a restart,
    denied to other origins without a question; notifications and clipboard writes as in a tab."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kvx-ui-permissions-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.answers = os.path.join(self.tmp, "answers.txt")
        with open(self.answers, "w") as f:
            f.write("allow\ndeny\n")
        server.pages["/kvx"] = f"""<html><body style='margin:0'>
          <p><button id='copy' onclick="navigator.clipboard.writeText('copied link').then(
              () => window.copied = 'ok', e => window.copied = e.message)">copy link</button></p>
          <iframe src='http://127.0.0.2:{server.port}/frame'></iframe>
          <iframe src='http://127.0.0.2:{server.port}/frame?allowed' allow='geolocation; microphone'></iframe>
          </body></html>"""
        server.pages["/frame"] = "<html><body>frame</body></html>"

    def start(self):
        client = Client(desktop, server, data_home=os.path.join(self.tmp, "data"), env={
            "KVX_TEST_PERMISSION_DIALOG": self.answers,
            # Media devices that answer without hardware; the permission question stays ours.
            "QTWEBENGINE_CHROMIUM_FLAGS": "--use-fake-device-for-media-stream"})
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")
        return client

    def asked(self):
        try:
            with open(self.answers + ".asked") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_asked_once_then_remembered_after_a_restart(self):
        origin = f"http://127.0.0.1:{server.port}"
        first = self.start()
        self.assertNotEqual(server.run(GEOLOCATION, timeout=30), "error 1")
        self.assertEqual(server.run(MICROPHONE, timeout=30), "NotAllowedError")
        self.assertEqual(self.asked(), [f"KVX wants to use your location ({origin})",
                                        f"KVX wants to use your microphone ({origin})"])
        settings = open(os.path.join(self.tmp, "data", "KVX", "settings.ini")).read()
        self.assertIn("location=allow", settings)
        self.assertIn("microphone=deny", settings)
        first.stop()
        self.start()
        self.assertNotEqual(server.run(GEOLOCATION, timeout=30), "error 1")
        self.assertEqual(server.run(MICROPHONE, timeout=30), "NotAllowedError")
        self.assertEqual(len(self.asked()), 2)

    def test_frames_of_other_origins_are_denied_without_a_question(self):
        client = self.start()
        where = other + "/frame"
        for _ in range(2):  # both frames, whichever answers first
            self.assertEqual(server.run(GEOLOCATION, where=where, timeout=30), "error 1")
            self.assertEqual(server.run(MICROPHONE, where=where, timeout=30), "NotAllowedError")
        self.assertEqual(self.asked(), [])
        self.assertTrue(any(l.startswith("Permission denied without asking: ") for l in client.log()),
                        client.log())

    def test_a_dismissed_question_denies_that_request_only_and_keeps_nothing(self):
        with open(self.answers, "w") as f:
            f.write("dismiss\nallow\n")
        self.start()
        self.assertEqual(server.run(MICROPHONE, timeout=30), "NotAllowedError")
        settings = os.path.join(self.tmp, "data", "KVX", "settings.ini")
        self.assertNotIn("microphone", open(settings).read() if os.path.exists(settings) else "")
        self.assertEqual(server.run(MICROPHONE, timeout=30), "stream")
        self.assertEqual(len(self.asked()), 2)
        self.assertIn("microphone=allow", open(settings).read())

    def test_esc_and_closing_the_real_question_dismiss_it(self):
        client = Client(desktop, server, data_home=os.path.join(self.tmp, "data"),
                        env={"QTWEBENGINE_CHROMIUM_FLAGS": "--use-fake-device-for-media-stream"})
        self.addCleanup(client.cleanup)
        client.wait_line("Start application")

        def press_escape(dialog):
            desktop.run("xdotool", "windowfocus", dialog)
            desktop.run("xdotool", "key", "Escape")
        for dismiss in (press_escape, lambda dialog: harness.request_close(desktop, dialog)):
            server.run("window.mic = null; (async () => { " + MICROPHONE.replace("return", "window.mic =")
                       + " })(); return 1;")
            dialog = wait_until(lambda: [w for w in harness.window_ids(desktop) if "window id" in
                                         desktop.run("xprop", "-id", w, "WM_TRANSIENT_FOR").stdout],
                                timeout=15, what="the permission question")[0]

            def dismissed():  # the first key may come before the dialog takes keys
                if server.run("return window.mic") is None:
                    dismiss(dialog)
                return server.run("return window.mic")
            self.assertEqual(wait_until(dismissed, timeout=15, what="the question dismissed"), "NotAllowedError")
            settings = os.path.join(self.tmp, "data", "KVX", "settings.ini")
            self.assertNotIn("microphone", open(settings).read() if os.path.exists(settings) else "")

    def test_notifications_and_clipboard_writes_need_no_question(self):
        self.start()
        lines = watch_bus(self, desktop, NOTIFY)
        self.assertEqual(server.run("return await Notification.requestPermission()"), "granted")
        server.run("new Notification('Web note', {body: 'from the page'}); return 1;")
        icon = os.path.join(os.path.dirname(harness.BINARY), "src", "icon.ico")
        wait_until(lambda: "Web note" in "".join(lines) and "int32 5000" in "".join(lines), timeout=15,
                   what="the notification at the desktop's service")
        text = "".join(lines)
        self.assertIn(f'string "{icon}"', text)
        self.assertIn('string "from the page"', text)

        desktop.set_clipboard("before")
        click("#copy")
        wait_until(lambda: server.run("return window.copied"), what="writeText settled")
        self.assertEqual(server.run("return window.copied"), "ok")
        self.assertEqual(desktop.clipboard(), "copied link")
        # A page of another origin in the window may not, click or not.
        server.pages["/copier"] = """<html><body style='margin:0'><p><button id='copy' onclick="
            navigator.clipboard.writeText('foreign').then(() => window.copied = 'ok', e => window.copied = e.name)
            ">copy</button></p></body></html>"""
        server.run(f"location.href = 'http://{other}/copier'; return 1;")
        wait_until(lambda: server.run("return location.pathname", where=other) == "/copier", what="foreign page")
        click("#copy", where=other)
        wait_until(lambda: server.run("return window.copied", where=other), what="foreign writeText settled")
        self.assertEqual(server.run("return window.copied", where=other), "NotAllowedError")
        self.assertEqual(desktop.clipboard(), "copied link")
        self.assertEqual(self.asked(), [])


class FullScreenAndWayHome(unittest.TestCase):
    """Under a window manager, which carries out full screen."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(tray=False, notifications=False, window_manager=True)
        server.pages["/kvx"] = """<html><body style='margin:0'>
          <div id='player' style='background: #3a6'><button id='full' onclick="
            document.getElementById('player').requestFullscreen().then(() => window.fs = 'ok', e => window.fs = e.message)
          ">full screen</button></div>
          <p><a id='missing' href='/missing'>missing</a></p></body></html>"""
        server.routes["/missing"] = lambda handler, url, body: handler.reply(404, b"no such file")
        cls.client = Client(cls.desktop, server)
        cls.client.wait_line("Start application")
        cls.window = wait_until(lambda: harness.window_ids(cls.desktop), what="window")[0]

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        cls.desktop.stop()

    def place(self):
        return tuple(harness.geometry(self.desktop, self.window)[k] for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def full(self):
        return "_NET_WM_STATE_FULLSCREEN" in self.desktop.run("xprop", "-id", self.window, "_NET_WM_STATE").stdout

    def click(self, selector):
        global desktop
        saved, desktop = desktop, self.desktop
        try:
            click(selector, window=self.window)
        finally:
            desktop = saved

    def key(self, *combo):
        self.desktop.run("xdotool", "windowactivate", "--sync", self.window)
        self.desktop.run("xdotool", "key", "--clearmodifiers", *combo)

    def test_the_page_full_screen_request_shares_one_state_with_the_window(self):
        server.call("resizeWindow", 800, 600)
        self.desktop.run("xdotool", "windowmove", self.window, "120", "90")
        wait_until(lambda: self.place() == (120, 90, 800, 600), timeout=10, what="placed")
        before = self.place()
        for leave in ("Escape", "F11", "toggleFullscreen", "exitFullscreen"):
            with self.subTest(leave=leave):
                server.run("window.fs = null; return 1;")
                self.click("#full")
                wait_until(lambda: self.full() and self.place()[2:] == (1920, 1080), timeout=10, what="full screen")
                self.assertEqual(server.run("return [window.fs, document.fullscreenElement.id]"), ["ok", "player"])
                if leave == "Escape":
                    shot = os.environ.get("KVX_SHOTS", self.client.tmp) + "/page-full-screen.png"
                    self.desktop.screenshot(shot)
                if leave == "toggleFullscreen":
                    server.call("toggleFullscreen")
                elif leave == "exitFullscreen":
                    server.run("await document.exitFullscreen(); return 1;")
                else:
                    self.key(leave)
                wait_until(lambda: not self.full() and self.place() == before, timeout=10,
                           what=f"the window's place and size again, got {self.place()}")
                wait_until(lambda: server.run("return document.fullscreenElement") is None, what="page left")

    def test_a_way_home_from_an_error_page(self):
        asked = lambda: sum(1 for r in server.requests if r[1] == "/missing")
        before = asked()
        self.click("#missing")
        wait_until(lambda: asked() == before + 1, what="the missing page")
        for keys in ("F5", "ctrl+r"):
            n = asked()
            self.key(keys)
            wait_until(lambda: asked() == n + 1, timeout=10, what=f"loaded again by {keys}")
        self.key("alt+Left")
        home = lambda: server.run("return [location.pathname, typeof window.kvx]") == ["/kvx", "object"]
        wait_until(home, what="back in the application")
        # The mouse's back button does the same.
        self.click("#missing")
        wait_until(lambda: asked() == n + 2, what="the missing page again")
        self.desktop.run("xdotool", "mousemove", "--window", self.window, "300", "300", "click", "8")
        wait_until(home, what="back in the application by the mouse")


if __name__ == "__main__":
    unittest.main()
