"""Start-up, the page bridge, clipboard, external links and the context menu, in the real
program under a virtual desktop."""
import json
import os
import stat
import tempfile
import time
import unittest

import harness
from harness import Client, Desktop, PageError, PageServer, wait_until

MENU_PAGE = """<!doctype html><html><body style="margin:0">
<p id="text">Some text to select in the page.</p>
<a id="imglink" href="/files/inner.bin"><img id="img" src="/static/photo.png?v=3" width="40" height="40"></a>
<a id="spanlink" href="/files/spanned.bin"><span id="span">wrapped</span></a>
<a id="nohref">no address</a>
<a id="plain" href="/files/report.pdf">report</a>
<IMG id="caps" SRC="/static/CAPS.PNG" width="20" height="20">
<textarea id="field"></textarea>
<div id="stopper" style="height:30px">stops</div>
<div id="blank" style="height:200px"></div>
<script>document.getElementById('stopper').addEventListener('contextmenu', e => e.stopPropagation());</script>
</body></html>"""

# Dispatches a right-click at the centre of an element, as the browser would.
RIGHT_CLICK = """
const rightClick = (id) => {
  const el = document.getElementById(id);
  const r = el.getBoundingClientRect();
  const ev = new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
    clientX: r.left + r.width / 2, clientY: r.top + r.height / 2});
  el.dispatchEvent(ev);
  return ev;
};
const menu = () => document.getElementById('contextMenu');
const entry = (label) => [...menu().children].find(e => e.textContent === label);
"""


def setUpModule():
    global desktop, server
    desktop = Desktop()
    server = PageServer()


def tearDownModule():
    server.stop()
    desktop.stop()


class StartAndBridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server.pages["/kvx"] = MENU_PAGE
        cls.client = Client(desktop, server)
        cls.client.wait_line("Start application")
        # The menu script ran before the line: its element is in the loaded page, hidden.
        cls.menu_at_start = server.run("const m = document.getElementById('contextMenu');"
                                       "return [!!m && m.parentNode === document.body && m === document.body.lastElementChild"
                                       " || !!m && m.parentNode === document.body, m && m.style.display];")

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()

    def test_start_line_once_after_the_page_and_menu(self):
        self.assertEqual(self.menu_at_start, [True, "none"])
        page_request = next(i for i, r in enumerate(server.requests) if r[1] == "/kvx")
        self.assertGreaterEqual(page_request, 0)
        time.sleep(1.0)
        self.assertEqual(self.client.log().count("Start application"), 1)

    def test_round_trip_and_failure_messages(self):
        self.assertIsNone(server.run("return await window.kvx.api.handleMenuAction('');"))
        self.assertEqual(server.run("return await window.kvx.ready === undefined"), True)
        cases = [
            ("return await window.kvx.api.copy();", "copy: missing argument 'selected_text'"),
            ("return await window.kvx.api.copy('a', 'b');", "copy takes at most 1 argument(s), 2 given"),
            ("return await window.kvx.api.resizeWindow('wide', 3);", "width must be a number, not text"),
        ]
        for code, message in cases:
            with self.subTest(code=code):
                with self.assertRaises(PageError) as caught:
                    server.run(code)
                self.assertEqual(str(caught.exception), message)
        # The rejection is a real Error with the message.
        self.assertEqual(server.run("try { await window.kvx.api.copy(); } catch (e) { return e instanceof Error; }"),
                         True)

    def test_bridge_object_is_not_global_writable(self):
        self.assertEqual(server.run("window.kvx = null; return typeof window.kvx.api.copy;"), "function")
        self.assertEqual(server.run("return Object.keys(window).includes('kvx');"), False)

    def test_clipboard_copy_and_paste(self):
        text = 'say "hi" \\ then\nnext line ünï'
        server.call("copy", text)
        self.assertEqual(desktop.clipboard(), text)

        tricky = 'quote " backslash \\ newline\nend </script> ${x} `b`'
        desktop.set_clipboard(tricky)
        server.run("const f = document.getElementById('field'); f.value = ''; f.focus(); return 1;")
        server.call("paste")
        self.assertEqual(server.run("return document.getElementById('field').value;"), tricky)
        # handleMenuAction "paste" ignores its second argument.
        server.call("handleMenuAction", "paste", None)
        self.assertEqual(server.run("return document.getElementById('field').value;"), tricky + tricky)


class ContextMenu(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server.pages["/kvx"] = MENU_PAGE
        cls.client = Client(desktop, server)
        cls.client.wait_line("Start application")

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()

    def save_as_on(self, element_id):
        """Right-clicks the element, chooses SaveAs; returns the console diagnostics."""
        return server.run(RIGHT_CLICK + f"""
            const seen = [];
            const original = console.log;
            console.log = (...args) => seen.push(args);
            try {{
              rightClick({json.dumps(element_id)});
              entry('SaveAs').click();
            }} finally {{ console.log = original; }}
            return seen;""")

    def labels_on(self, element_id):
        return server.run(RIGHT_CLICK + f"rightClick({json.dumps(element_id)}); "
                          "const l = [...menu().children].map(e => e.textContent); document.body.click(); return l;")

    def test_save_as_sends_the_right_action_and_address(self):
        base = f"http://127.0.0.1:{server.port}"
        cases = [
            ("img", "saveImage", f"{base}/static/photo.png?v=3"),     # image inside a link
            ("caps", "saveImage", f"{base}/static/CAPS.PNG"),         # tag in capitals
            ("plain", "saveObject", f"{base}/files/report.pdf"),
            ("span", "saveObject", f"{base}/files/spanned.bin"),      # element inside a link
        ]
        for element, action, url in cases:
            with self.subTest(element=element):
                self.assertEqual(self.labels_on(element), ["SaveAs", "Copy"])
                seen = self.save_as_on(element)
                self.assertEqual(seen, [["Выбранный URL:", url], ["Тип действия:", action]])
                self.assertEqual(server.run("return document.getElementById('contextMenu').style.display"), "none")

    def test_save_as_only_where_there_is_something_to_save(self):
        cases = [
            ("text", ["Copy"]),              # plain text
            ("blank", ["Copy"]),
            ("nohref", ["Copy"]),            # a link without an address
            ("field", ["Cut", "Copy", "Paste"]),
        ]
        for element, labels in cases:
            with self.subTest(element=element):
                self.assertEqual(self.labels_on(element), labels)

    def test_menu_shape_and_placement(self):
        state = server.run(RIGHT_CLICK + """
            window.scrollTo(0, 0);
            const ev = rightClick('blank');
            const m = menu();
            return {prevented: ev.defaultPrevented, display: m.style.display, left: m.style.left,
                    top: m.style.top, labels: [...m.children].map(e => e.textContent),
                    z: m.style.zIndex, pageX: ev.pageX, pageY: ev.pageY,
                    colour: entry('Copy').style.color};""")
        self.assertTrue(state["prevented"])
        self.assertEqual(state["display"], "block")
        self.assertEqual(state["labels"], ["Copy"])
        self.assertEqual((state["left"], state["top"]), (f"{state['pageX']}px", f"{state['pageY']}px"))
        self.assertEqual(state["z"], "101")
        # Usable entries are drawn light, not in the grey of the menu (that of disabled ones).
        self.assertEqual(state["colour"], "rgb(225, 225, 230)")
        hover = server.run(RIGHT_CLICK + """
            const e = entry('Copy');
            e.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
            const over = [e.style.color, e.style.backgroundColor];
            e.dispatchEvent(new MouseEvent('mouseout', {bubbles: true}));
            return [over, [e.style.color, e.style.backgroundColor]];""")
        self.assertEqual(hover, [["rgb(255, 255, 255)", "rgb(60, 60, 68)"], ["rgb(225, 225, 230)", ""]])

    def test_hidden_by_click_and_mouseleave_not_by_stopped_click(self):
        hidden = server.run(RIGHT_CLICK + """
            const out = [];
            rightClick('blank');
            document.getElementById('text').click();
            out.push(menu().style.display);
            rightClick('blank');
            menu().dispatchEvent(new MouseEvent('mouseleave'));
            out.push(menu().style.display);
            rightClick('blank');
            const stop = (e) => e.stopPropagation();
            document.getElementById('text').addEventListener('click', stop);
            document.getElementById('text').click();
            out.push(menu().style.display);
            document.getElementById('text').removeEventListener('click', stop);
            rightClick('stopper');   // stops the right-click: the menu stays where it is
            out.push(menu().style.display);
            document.body.click();
            return out;""")
        self.assertEqual(hidden, ["none", "none", "block", "block"])

    def test_copy_sends_the_selection_of_the_right_click(self):
        server.run(RIGHT_CLICK + """
            const range = document.createRange();
            range.selectNodeContents(document.getElementById('text'));
            getSelection().removeAllRanges();
            getSelection().addRange(range);
            rightClick('text');
            getSelection().removeAllRanges();
            entry('Copy').click();
            return 1;""")
        wait_until(lambda: desktop.clipboard() == "Some text to select in the page.", what="clipboard")
        # Nothing selected: the empty text.
        server.run(RIGHT_CLICK + "getSelection().removeAllRanges(); rightClick('blank'); entry('Copy').click(); return 1;")
        wait_until(lambda: desktop.clipboard() == "", what="empty clipboard")

    def test_cut_copy_and_paste_in_a_text_field_by_real_clicks(self):
        """The engine's own editing, with the clipboard read and written through xclip."""
        g = harness.geometry(desktop, harness.window_ids(desktop)[0])
        entries = "[...document.getElementById('contextMenu').children]"

        def spot(code):
            x, y = server.run(code)
            return str(g["X"] + int(x)), str(g["Y"] + int(y))
        server.run("window.scrollTo(0, 0); const f = document.getElementById('field');"
                   "f.style.font = '20px monospace'; f.value = 'hello world'; f.focus(); f.select(); return 1;")
        # On the text, inside the selection, which a right-click keeps.
        field = spot("const r = document.getElementById('field').getBoundingClientRect(); return [r.left + 20, r.top + 12];")

        def menu_at_right_click():
            server.run("document.getElementById('contextMenu').style.display = 'none'; return 1;")
            desktop.run("xdotool", "mousemove", *field, "click", "3")
            wait_until(lambda: server.run("return document.getElementById('contextMenu').style.display") == "block",
                       timeout=5, what="menu")
            return server.run(f"return {entries}.map(e => [e.textContent, e.style.color]);")

        def choose(label):
            where = spot(f"const r = {entries}.find(e => e.textContent === {json.dumps(label)}).getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2];")
            desktop.run("xdotool", "mousemove", *where, "click", "1")

        def value():
            return server.run("return document.getElementById('field').value;")
        usable, grey = "rgb(225, 225, 230)", ""
        self.assertEqual(menu_at_right_click(), [["Cut", usable], ["Copy", usable], ["Paste", usable]])
        choose("Copy")
        wait_until(lambda: desktop.clipboard() == "hello world", timeout=5, what="copied")
        menu_at_right_click()
        choose("Cut")
        wait_until(lambda: value() == "", timeout=5, what="cut")
        self.assertEqual(desktop.clipboard(), "hello world")
        # Nothing selected: only Paste can be used.
        desktop.set_clipboard('pasted "ünï"')
        self.assertEqual(menu_at_right_click(), [["Cut", grey], ["Copy", grey], ["Paste", usable]])
        choose("Paste")
        wait_until(lambda: value() == 'pasted "ünï"', timeout=5, what="pasted")
        self.assertEqual(server.run("return document.activeElement.id"), "field")

    def test_real_right_click_shows_our_menu(self):
        ids = harness.window_ids(desktop)
        self.assertTrue(ids)
        server.run("window.scrollTo(0, 0); document.getElementById('contextMenu').style.display = 'none'; return 1;")
        shown = False
        for _ in range(5):  # the first pointer events may reach a page still settling
            desktop.run("xdotool", "mousemove", "--sync", "--window", ids[0], "300", "400")
            time.sleep(0.2)
            desktop.run("xdotool", "click", "3")
            try:
                wait_until(lambda: server.run("return document.getElementById('contextMenu').style.display")
                           == "block", timeout=3, what="menu shown")
                shown = True
                break
            except AssertionError:
                continue
        self.assertTrue(shown, "a real right-click did not show the menu")
        self.assertEqual(server.run("return document.getElementById('contextMenu').style.left"), "300px")
        # Escape takes it down, as a browser's menu, and the page does not see that key.
        server.run("window.escapes = 0; document.addEventListener('keydown', e => { "
                   "if (e.key === 'Escape') window.escapes++; }); return 1;")
        desktop.run("xdotool", "key", "--window", ids[0], "Escape")
        wait_until(lambda: server.run("return document.getElementById('contextMenu').style.display")
                   == "none", timeout=5, what="menu taken down by Escape")
        self.assertEqual(server.run("return window.escapes"), 0)


class OtherOrigins(unittest.TestCase):
    """Only pages of the start origin get the bridge; frames and other origins get nothing."""

    def test_other_origin_frame_and_page_get_no_bridge(self):
        server.pages["/kvx"] = f"<html><body><iframe src='http://127.0.0.2:{server.port}/inner'></iframe></body></html>"
        server.pages["/inner"] = "<html><body>inner</body></html>"
        client = Client(desktop, server)
        try:
            client.wait_line("Start application")
            self.assertEqual(server.run("return typeof window.kvx.api.copy"), "function")
            frame = server.run("return [typeof window.kvx, typeof window.qt].join(' ');",
                               where=f"127.0.0.2:{server.port}/frame")
            self.assertEqual(frame, "undefined undefined")
            server.run(f"setTimeout(() => location.href = 'http://127.0.0.2:{server.port}/inner', 0); return 1;")
            # Not even the toolkit's transport, which the native side would refuse as well.
            page = server.run("return [typeof window.kvx, typeof window.qt].join(' ');",
                              where=f"127.0.0.2:{server.port}")
            self.assertEqual(page, "undefined undefined")
        finally:
            client.cleanup()


class ExternalLinks(unittest.TestCase):
    def test_open_external_reaches_the_default_browser(self):
        tmp = tempfile.mkdtemp()
        opened = os.path.join(tmp, "opened.txt")
        stand_in = os.path.join(tmp, "xdg-open")
        with open(stand_in, "w") as f:
            f.write(f"#!/bin/sh\necho \"$@\" >> {opened}\n")
        os.chmod(stand_in, stat.S_IRWXU)
        server.pages["/kvx"] = "<html><body>links</body></html>"
        client = Client(desktop, server, env={"PATH": tmp + ":" + os.environ["PATH"]})
        try:
            client.wait_line("Start application")
            server.call("openExternal", "HTTPS://example.org/Path?q=1")
            server.call("openExternal", "file:///etc/passwd")
            server.call("handleMenuAction", "openExternal", "mailto:x@example.org")
            server.call("handleMenuAction", "openExternal", "http://example.org/second")
            wait_until(lambda: os.path.exists(opened) and len(open(opened).read().splitlines()) == 2,
                       what="two opened links")
            # The toolkit hands the browser the address with its scheme in lower case.
            self.assertEqual(open(opened).read().splitlines(),
                             ["https://example.org/Path?q=1", "http://example.org/second"])
            links = [l for l in client.log() if "external link" in l]
            self.assertEqual(links, ["Opened external link: HTTPS://example.org/Path?q=1",
                                     "Opened external link: http://example.org/second"])
        finally:
            client.cleanup()


class Persistence(unittest.TestCase):
    def test_cookie_and_storage_survive_a_restart(self):
        server.pages["/kvx"] = "<html><body>persist</body></html>"
        data = tempfile.mkdtemp()
        first = Client(desktop, server, data_home=data)
        try:
            first.wait_line("Start application")
            server.run("document.cookie = 'kept=yes; max-age=86400; path=/'; localStorage.setItem('k', 'v'); return 1;")
            first.stop()  # SIGTERM: the program closes its windows in good order
            self.assertEqual(first.proc.returncode, 0)
        finally:
            first.cleanup()
        second = Client(desktop, server, data_home=data)
        try:
            second.wait_line("Start application")
            self.assertEqual(server.run("return [document.cookie, localStorage.getItem('k')];"), ["kept=yes", "v"])
        finally:
            second.cleanup()


if __name__ == "__main__":
    unittest.main()
