"""What every window does with its page: print, find in page, zoom and spell-check, driven
by real keys and clicks (xdotool) in the real program."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Client, Desktop, PageServer, wait_until

GAP = "<div style='height:1400px'></div>"
PAGE = f"""<!doctype html><html><head><title>Habits</title></head>
<body style='margin:0; font: 16px sans-serif; background: white; color: black'>
<p>first needle here</p>
<textarea id='field' spellcheck='true' rows='2' cols='30'
  style='font: 20px monospace; padding: 0; margin: 0; border: 1px solid gray'></textarea>
<input id='own' style='display: block'>
{GAP}<p>second needle</p>{GAP}<p>third needle</p></body></html>"""


def small_pdf(text):
    """A one-page PDF that says `text`."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
               " /Resources << /Font << /F1 5 0 R >> >> >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    stream = f"BT /F1 18 Tf 20 100 Td ({text}) Tj ET"
    objects[3] = f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream"
    out, offsets = "%PDF-1.4\n", []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n"
    out += "".join(f"{o:010d} 00000 n \n" for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
    return out.encode("latin-1")


def setUpModule():
    global desktop, server
    desktop = Desktop(tray=False, notifications=False, window_manager=True)
    server = PageServer()
    server.pages["/kvx"] = PAGE
    pdf = small_pdf("needle in a PDF")
    server.routes["/doc.pdf"] = lambda handler, url, body: handler.reply(200, pdf, "application/pdf")


def tearDownModule():
    server.stop()
    desktop.stop()


def key(*keys):
    desktop.run("xdotool", "key", *keys)


def start(client):
    """Waits for the window and for keys to reach its page; returns the window id."""
    client.wait_line("Start application")
    window = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
    desktop.run("xdotool", "windowactivate", "--sync", window)
    server.run("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key)); return 1;")
    wait_until(lambda: key("Shift") or server.run("return __keys.length"), timeout=10, what="keys reach the page")
    return window


def zoom():
    return round(server.run("return window.devicePixelRatio"), 2)


def check_spelling(test, window, wrong, right):
    """Types `wrong` into the text area, right-clicks it until the engine's suggestions show
    in the program's menu, and picks `right` there."""
    server.run("const f = document.getElementById('field'); f.value = ''; f.focus(); return 1;")
    typed = f"I {wrong} "
    if typed.isascii():
        desktop.run("xdotool", "type", "--delay", "30", typed)
    else:  # the virtual keyboard has no Cyrillic keys: the way an input method puts text in
        server.run(f"document.execCommand('insertText', false, {typed!r}); return 1;")
    wait_until(lambda: server.run("return document.getElementById('field').value") == typed, what="typed")
    # The middle of the word in the monospace field.
    spot = server.run(f"""
        const f = document.getElementById('field'), r = f.getBoundingClientRect();
        const c = document.createElement('canvas').getContext('2d'); c.font = getComputedStyle(f).font;
        return [r.left + 1 + {2 + len(wrong) / 2} * c.measureText('x').width, r.top + 12];""")
    g = harness.geometry(desktop, window)
    x, y = g["X"] + int(spot[0]), g["Y"] + int(spot[1])
    entries = "return [...document.querySelectorAll('#contextMenu > div')].map(e => e.textContent)"

    def right_click_offers():
        desktop.run("xdotool", "mousemove", str(x), str(y), "click", "3")
        return right in server.run(entries)
    # The engine marks the word a moment after it was typed.
    wait_until(right_click_offers, timeout=15, interval=0.5, what=f"{right!r} offered in the menu")
    test.assertEqual(server.run(entries)[-3:], ["Cut", "Copy", "Paste"])  # the script's entries stay
    box = server.run(f"""
        const e = [...document.querySelectorAll('#contextMenu > div')].find(e => e.textContent === {right!r});
        const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];""")
    desktop.run("xdotool", "mousemove", str(g["X"] + int(box[0])), str(g["Y"] + int(box[1])), "click", "1")
    wait_until(lambda: server.run("return document.getElementById('field').value") == f"I {right} ", timeout=10,
               what="the word replaced")
    test.assertEqual(server.run("return document.getElementById('contextMenu').style.display"), "none")
    # A right-click on a word spelt right offers no suggestions.
    desktop.run("xdotool", "mousemove", str(x), str(y), "click", "3")
    wait_until(lambda: server.run("return document.getElementById('contextMenu').style.display") == "block",
               what="menu")
    test.assertEqual(server.run(entries), ["Cut", "Copy", "Paste"])
    server.run("document.body.click(); return 1;")


class OneWindow(unittest.TestCase):
    """One program start for print, find and spelling; each test leaves the page as it found it."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kvx-habits-")
        cls.answers = os.path.join(cls.tmp, "print.txt")
        open(cls.answers, "w").close()
        # No dictionary of the C locale's own: English (US).
        cls.client = Client(desktop, server, env={"KVX_TEST_PRINT": cls.answers, "LC_ALL": "C.UTF-8"})
        cls.window = start(cls.client)

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        server.run("window.scrollTo(0, 0); document.activeElement.blur(); return 1;")

    def bar_text(self):
        """The count of the find bar: its place there, left of the three buttons."""
        g = harness.geometry(desktop, self.window)
        return " ".join(desktop.read_text(g["X"] + g["WIDTH"] - 183, g["Y"] + 20, 76, 28))

    def find_marks(self):
        """Pixels of the engine's match marks (yellow, the active one orange) on the page's first
        line (above the field, whose focus ring is orange too)."""
        g = harness.geometry(desktop, self.window)
        shot = desktop.grab(g["X"], g["Y"], 400, 40)
        return shot.count(lambda p: p[0] > 200 and p[1] > 100 and p[2] < 100)

    def test_a_pdf_of_the_application_shows_in_the_viewer_and_alt_left_goes_back(self):
        server.run("location.href = '/doc.pdf'; return 1;")
        g = harness.geometry(desktop, self.window)
        # The viewer's dark tool bar across the top of the window, where the page is white.
        def toolbar():
            strip = desktop.grab(g["X"], g["Y"] + 10, g["WIDTH"], 20)
            return strip.count(lambda p: max(p) < 90) > strip.width * 20 * 0.8
        wait_until(toolbar, timeout=20, interval=0.3, what="the PDF viewer")
        self.assertFalse(os.path.exists(self.client.dialog + ".asked"))  # no download either
        desktop.run("xdotool", "windowactivate", "--sync", self.window)
        key("alt+Left")
        wait_until(lambda: server.run("return location.pathname") == "/kvx", timeout=20, what="back on the page")
        # The page as start() left it: loaded again, it watches the keys anew.
        server.run("window.__keys = []; addEventListener('keydown', (e) => __keys.push(e.key)); return 1;")

    def test_print_goes_to_the_dialog_and_a_cancel_prints_nothing(self):
        pdf = os.path.join(self.tmp, "page.pdf")
        asked = self.answers + ".asked"
        # The first dialog is cancelled, the second prints to the PDF file.
        with open(self.answers, "w") as f:
            f.write("\n" + pdf + "\n")
        def asked_for():
            with open(asked) as f:
                return f.read().splitlines()
        server.run("window.print(); return 1;")
        wait_until(lambda: os.path.exists(asked) and asked_for() == ["Habits"], what="window.print() dialog")
        key("ctrl+p")
        wait_until(lambda: asked_for() == ["Habits", "Habits"], what="Ctrl+P dialog")
        wait_until(lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0, what="the PDF")
        text = wait_until(lambda: subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                                 text=True).stdout, what="text in the PDF")
        for line in ("first needle here", "second needle", "third needle"):
            self.assertIn(line, text)
        self.assertEqual([f for f in os.listdir(self.tmp) if f.endswith(".pdf")], ["page.pdf"])

    def test_find_bar_counts_moves_and_clears(self):
        def count():
            text = self.bar_text()
            return next((n for n in (1, 2, 3) if f"{n} of 3" in text), None)

        key("ctrl+f")
        try:
            desktop.run("xdotool", "type", "--delay", "30", "needle")
            # The search starts where the page's focus was last.
            first = wait_until(count, timeout=10, what="N of 3")
            after = first % 3 + 1
            key("Return")
            wait_until(lambda: count() == after, timeout=10, what=f"{after} of 3")
            # The second or third; the engine scrolls to it after it counts.
            wait_until(lambda: server.run("return window.scrollY") > 1000, timeout=10, what="scrolled to it")
            key("shift+Return")
            wait_until(lambda: count() == first, timeout=10, what=f"back to {first} of 3")
            server.run("window.scrollTo(0, 0); return 1;")
            wait_until(lambda: self.find_marks() > 50, timeout=10, what="the first match marked")
            desktop.screenshot(os.path.join(self.tmp, "find.png"))
        finally:
            key("Escape")
        wait_until(lambda: count() is None, timeout=10, what="bar closed")
        wait_until(lambda: self.find_marks() == 0, timeout=10, what="marks cleared")
        # The keys are the page's again.
        key("x")
        wait_until(lambda: server.run("return __keys.includes('x')"), timeout=5, what="page has the keys")

    def test_esc_in_full_screen_closes_the_bar_before_full_screen(self):
        def full():
            return "_NET_WM_STATE_FULLSCREEN" in desktop.run("xprop", "-id", self.window, "_NET_WM_STATE").stdout
        key("F11")
        try:
            wait_until(full, timeout=10, what="full screen")
            key("ctrl+f")
            desktop.run("xdotool", "type", "--delay", "30", "needle")
            wait_until(lambda: "of 3" in self.bar_text(), timeout=10, what="the bar")
            key("Escape")
            wait_until(lambda: "of 3" not in self.bar_text(), timeout=10, what="bar closed")
            self.assertTrue(full())
            key("Escape")
            wait_until(lambda: not full(), timeout=10, what="full screen left")
        finally:
            if full():
                key("F11")
            wait_until(lambda: not full(), timeout=10, what="window back")

    def test_a_page_that_takes_ctrl_f_keeps_its_own_search(self):
        server.run("""
            window.__ownFind = (e) => {
              if (e.ctrlKey && e.key === 'f') { e.preventDefault(); document.getElementById('own').focus(); }
            };
            addEventListener('keydown', __ownFind); return 1;""")
        try:
            key("ctrl+f")
            desktop.run("xdotool", "type", "--delay", "30", "abc")
            wait_until(lambda: server.run("return document.getElementById('own').value") == "abc", timeout=10,
                       what="the page's own search got the text")
            self.assertNotIn("of", self.bar_text())
        finally:
            server.run("removeEventListener('keydown', __ownFind); document.getElementById('own').value = '';"
                       " return 1;")

    def test_misspelt_word_is_marked_and_a_suggestion_replaces_it(self):
        check_spelling(self, self.window, "wnat", "want")


class SpellingLanguage(unittest.TestCase):
    def test_the_system_locale_picks_the_dictionary(self):
        client = Client(desktop, server, env={"LC_ALL": "ru_RU.UTF-8"})
        try:
            check_spelling(self, start(client), "превет", "привет")
        finally:
            client.cleanup()


class PrintDialog(unittest.TestCase):
    def test_the_system_dialog_prints_the_page_to_a_pdf_file(self):
        home = tempfile.mkdtemp(prefix="kvx-home-")
        client = Client(desktop, server, env={"HOME": home})
        try:
            start(client)
            key("ctrl+p")
            dialog = wait_until(lambda: harness.window_ids(desktop, "Print"), what="the print dialog")[0]
            desktop.run("xdotool", "windowactivate", "--sync", dialog)
            key("Return")  # "Print", to the file the dialog offers: the page's title in the home folder
            pdf = os.path.join(home, "Habits.pdf")
            text = wait_until(lambda: os.path.exists(pdf) and subprocess.run(
                ["pdftotext", pdf, "-"], capture_output=True, text=True).stdout, what="the PDF")
            self.assertIn("third needle", text)
        finally:
            client.cleanup()
            shutil.rmtree(home, ignore_errors=True)


    def test_window_print_returns_once_the_dialog_has_closed(self):
        client = Client(desktop, server)
        try:
            start(client)
            server.run("setTimeout(() => { window.printed = [Date.now()]; window.print();"
                       " window.printed.push(Date.now()); }, 0); return 1;")
            dialog = wait_until(lambda: harness.window_ids(desktop, "Print"), what="the print dialog")[0]
            closing = time.time() * 1000
            desktop.run("xdotool", "windowactivate", "--sync", dialog)
            key("Escape")
            printed = wait_until(lambda: server.run("return window.printed && window.printed[1] && window.printed"),
                                 what="window.print() returned")
            self.assertGreaterEqual(printed[1], closing)
        finally:
            client.cleanup()


class Zoom(unittest.TestCase):
    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="kvx-zoom-")

    def tearDown(self):
        shutil.rmtree(self.data_home, ignore_errors=True)

    def test_the_level_survives_a_restart_and_the_frame_toggle(self):
        client = Client(desktop, server, data_home=self.data_home)
        try:
            start(client)
            key("ctrl+plus")
            wait_until(lambda: zoom() == 1.1, timeout=5, what="110 %")
            key("ctrl+plus")
            wait_until(lambda: zoom() == 1.25, timeout=5, what="125 %")
        finally:
            client.cleanup()
        settings = os.path.join(self.data_home, "KVX", "settings.ini")
        self.assertIn("zoom=1.25", open(settings).read())

        client = Client(desktop, server, data_home=self.data_home)
        try:
            window = start(client)
            self.assertEqual(zoom(), 1.25)
            server.run("window.kvx.api.toggleFrameless(); return 1;")
            wait_until(lambda: window not in harness.window_ids(desktop) and harness.window_ids(desktop),
                       what="the new window")
            wait_until(lambda: server.run("return typeof window.kvx") == "object", what="new page")
            self.assertEqual(zoom(), 1.25)
            start_keys = start(client)
            self.assertTrue(start_keys)
            # The keys as browsers take them, each from the level the one before left.
            for keys, level in (("ctrl+minus", 1.1), ("ctrl+0", 1), ("ctrl+equal", 1.1),
                                ("ctrl+shift+equal", 1.25), ("ctrl+KP_Add", 1.5), ("ctrl+KP_Subtract", 1.25),
                                ("ctrl+shift+minus", 1.1), ("ctrl+KP_0", 1)):
                with self.subTest(keys=keys):
                    key(keys)
                    wait_until(lambda: zoom() == level, timeout=5, what=f"{keys}: {level}")
            desktop.run("xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl")
            wait_until(lambda: zoom() == 1.1, timeout=5, what="Ctrl+wheel up: 110 %")
            for _ in range(12):
                key("ctrl+minus")
            wait_until(lambda: zoom() == 0.25, timeout=5, what="at most out: 25 %")
        finally:
            client.cleanup()


if __name__ == "__main__":
    unittest.main()
