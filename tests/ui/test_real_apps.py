"""Real web applications from Debian's packages as the start address, driven with real clicks
and keys: the notebook server (signed in by the token in the start address, as its own
printed address does) and the wiki (signed in through its own sign-in form). Each docstring
names the behaviour of the program that the test needs."""
import io
import os
import shutil
import tempfile
import time
import unittest
import zipfile

from harness import Client, Desktop, free_port, request_close, wait_until
from real_apps import DokuWiki, Hands, Jupyter, Pages, program_windows


def setUpModule():
    global desktop, hands
    desktop = Desktop(tray=False)
    hands = Hands(desktop)


def tearDownModule():
    desktop.stop()


def blob():
    """A small zip archive: bytes a server must hand over unchanged."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("inside.txt", "the archive's own text\n" * 20)
    return out.getvalue()


class _AppRun(unittest.TestCase):
    """One program run with the application's start address; the leave-page question is
    answered by the lines of `self.leave`."""

    @classmethod
    def start_program(cls, start_url):
        cls.tmp = tempfile.mkdtemp(prefix="kvx-ui-real-")
        cls.leave = os.path.join(cls.tmp, "leave.txt")
        open(cls.leave, "w").close()
        cls.pages = Pages(free_port())
        env = dict(cls.pages.env(), KVX_TEST_LEAVE_DIALOG=cls.leave, HOME=os.path.join(cls.tmp, "home"))
        os.makedirs(env["HOME"])
        cls.client = Client(desktop, None, start_url=start_url, env=env)
        cls.client.wait_line("Start application")
        cls.main = wait_until(lambda: program_windows(desktop), what="the main window")[0]
        cls.saved = os.path.join(cls.tmp, "saved")
        os.makedirs(cls.saved)

    @classmethod
    def tearDownClass(cls):
        cls.client.cleanup()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        # A window that an earlier case left behind must neither cover the main one nor count
        # in this case: closed, or if it will not close, taken off the screen.
        extra = [w for w in program_windows(desktop) if w != self.main]
        for w in extra:
            request_close(desktop, w)
        try:
            wait_until(lambda: program_windows(desktop) == [self.main], timeout=10, what="earlier windows closed")
        except AssertionError:
            for w in program_windows(desktop):
                if w != self.main:
                    desktop.run("xdotool", "windowunmap", "--sync", w)
        desktop.run("xdotool", "windowraise", self.main)
        self.asked_before = len(self.leave_asked())

    def answer_leave(self, answer):
        with open(self.leave, "a") as f:
            f.write(answer + "\n")

    def leave_asked(self):
        try:
            with open(self.leave + ".asked") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def new_questions(self):
        return len(self.leave_asked()) - self.asked_before

    def wait(self, predicate, what, timeout=30):
        """wait_until, with the program's last log lines in its failure."""
        try:
            return wait_until(predicate, timeout=timeout, interval=0.2, what=what)
        except AssertionError as e:
            raise AssertionError(f"{e}; the program's last lines: {self.client.log()[-8:]}") from None

    def saved_file(self, name, data):
        """Waits until the download chosen at `name` in the saved folder holds `data`."""
        path = os.path.join(self.saved, name)

        def complete():
            try:
                with open(path, "rb") as f:
                    return f.read() == data
            except OSError:
                return False
        self.wait(complete, f"{name} saved whole")
        self.assertFalse([l for l in self.client.log() if l.startswith("Download failed:")], self.client.log())

    def windows_settle_to(self, expected, what):
        """The program's windows are `expected` and stay so for a moment (a window that is
        going to be left behind has time to show)."""
        since = [None]

        def settled():
            if sorted(program_windows(desktop)) != sorted(expected):
                since[0] = None
                return False
            since[0] = since[0] or time.monotonic()
            return time.monotonic() - since[0] >= 2.0
        wait_until(settled, timeout=20, interval=0.2, what=what)


class Notebook(_AppRun):
    """jupyter-notebook, signed in by ?token= in the start address; one program run."""

    @classmethod
    def setUpClass(cls):
        cls.data = blob()
        cls.app = Jupyter(files={"report.zip": cls.data})
        try:
            cls.start_program(cls.app.start_url())
        except Exception:
            cls.app.stop()
            raise
        cls.tree = cls.pages.page("/tree")
        wait_until(lambda: cls.tree.value("!!document.querySelector('#notebook_list a.item_link[href$=\"report.zip\"]')"),
                   timeout=60, interval=0.2, what="the notebook server's file list")

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.app.stop()

    def untitled(self):
        return sorted(f["name"] for f in self.app.api("/api/contents")["content"] if f["name"].startswith("untitled"))

    def test_new_text_file_opens_its_window_which_asks_before_it_closes_with_an_edit(self):
        """Needs: a window opened blank and then given its address becomes a program window with
        that page (window.open('') then w.location), with its opener, titled by its page; closing a
        window by the window manager asks the page's beforeunload through the leave question: Stay
        keeps it, Leave closes it."""
        hands.click(self.tree, self.main, "#new-dropdown-button")
        hands.click(self.tree, self.main, "#new-file a")
        editor = self.pages.page("/edit/untitled")
        self.wait(lambda: editor.value("!!(document.querySelector('.CodeMirror') && "
                                       "document.querySelector('#save_widget .filename').textContent.trim())"),
                  "the new file's editor")
        # The server made one file, and it shows in a program window of its own.
        self.assertEqual(self.untitled(), ["untitled.txt"])
        second = wait_until(lambda: [w for w in program_windows(desktop) if w != self.main], what="second window")
        self.assertEqual(len(second), 1)
        second = second[0]
        self.assertTrue(editor.value("!!window.opener"), "the page's own window has its opener")
        title = editor.value("document.title")
        wait_until(lambda: desktop.run("xdotool", "getwindowname", second).stdout.strip() == f"{title} — KVX",
                   timeout=10, what=f"the window titled {title!r} — KVX")

        hands.click(editor, second, ".CodeMirror-lines")
        hands.type(second, "typed in the new file")
        wait_until(lambda: editor.value("document.querySelector('.CodeMirror').CodeMirror.getValue()")
                   == "typed in the new file", timeout=15, what="the typed text")

        self.answer_leave("stay")
        request_close(desktop, second)
        self.wait(lambda: self.new_questions() == 1, "the leave question", timeout=15)
        self.assertIn(second, program_windows(desktop))
        self.assertEqual(editor.value("document.querySelector('.CodeMirror').CodeMirror.getValue()"),
                         "typed in the new file")

        self.answer_leave("leave")
        request_close(desktop, second)
        wait_until(lambda: second not in program_windows(desktop), timeout=15, what="the file's window closed")
        self.assertEqual(self.new_questions(), 2)
        self.assertEqual(program_windows(desktop), [self.main])
        self.assertEqual(self.app.api("/api/contents/untitled.txt")["content"], "")  # never saved

    def test_download_button_saves_the_file_with_the_session_and_leaves_no_window(self):
        """Needs: a same-origin window that the page opens is the page's own (the Referer that
        the server's file handler asks of a signed-in GET); a window whose page turns into a
        download closes once the download has started."""
        self.client.answer_dialog(os.path.join(self.saved, "report.zip"))
        row_box = ("[...document.querySelectorAll('#notebook_list .list_item')].find(r => "
                   "r.querySelector('a.item_link[href$=\"report.zip\"]')).querySelector('input[type=checkbox]')")
        hands.click(self.tree, self.main, row_box, by_expression=True)
        hands.click(self.tree, self.main, "#notebook_toolbar .download-button")
        self.saved_file("report.zip", self.data)
        self.assertEqual(self.client.asked()[-1:], ["report.zip"])
        self.windows_settle_to([self.main], "only the main window left after the download")


class Wiki(_AppRun):
    """dokuwiki, signed in through its own sign-in form with real keys; one program run. The
    tests run in the order of their names: the last one ends the program."""

    @classmethod
    def setUpClass(cls):
        cls.data = blob()
        cls.app = DokuWiki(pages={"start": "====== Start ======\n\nThe archive: {{:secret.zip|}}\n"},
                           media={"secret.zip": cls.data})
        try:
            cls.start_program(cls.app.start_url())
            cls.sign_in()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.app.stop()

    @classmethod
    def sign_in(cls):
        page = cls.pages.page("doku.php")
        hands.click(page, cls.main, "#dw__login input[name=u]")
        hands.type(cls.main, DokuWiki.USER)
        hands.click(page, cls.main, "#dw__login input[name=p]")
        hands.type(cls.main, cls.app.password)
        hands.keys(cls.main, "Return")
        # The wiki's one PHP process also builds its style sheet and scripts on their first
        # request, which takes long on a loaded machine.
        try:
            wait_until(lambda: page.value("!!document.querySelector('a.mediafile')"), timeout=60, interval=0.2,
                       what="the start page after signing in")
        except AssertionError as e:
            shown = page.value("location.href + ': ' + document.body.innerText.slice(0, 400)")
            raise AssertionError(f"{e}; the window shows {shown!r}") from None
        cls.wiki = page

    def test_1_media_link_opening_a_window_saves_the_file_and_leaves_no_window(self):
        """Needs: a target=_blank download link (here with rel=noopener) leaves no window behind.
        The file itself comes with the session's cookie from the engine."""
        self.client.answer_dialog(os.path.join(self.saved, "by-click.zip"))
        hands.click(self.wiki, self.main, "a.mediafile")
        self.saved_file("by-click.zip", self.data)
        self.assertEqual(self.client.asked()[-1:], ["secret.zip"])
        self.windows_settle_to([self.main], "only the main window left after the download")

    def test_2_save_as_on_the_media_link_sends_the_session(self):
        """Needs: "SaveAs" of the right-click menu sends the session's cookies (the wiki answers
        403 to a request without them)."""
        self.client.answer_dialog(os.path.join(self.saved, "by-menu.zip"))
        hands.click(self.wiki, self.main, "a.mediafile", button="3")
        entry = ("[...document.querySelectorAll('#contextMenu > div')].find(e => e.textContent === 'SaveAs')")
        hands.click(self.wiki, self.main, entry, by_expression=True)
        self.saved_file("by-menu.zip", self.data)
        self.assertEqual(program_windows(desktop), [self.main])

    def test_3_edited_page_closed_by_the_window_manager_stays_then_leaves(self):
        """Needs: closing the (last) window by the window manager asks the page's beforeunload
        through the leave question: Stay keeps the window and the edit, Leave ends the program."""
        hands.click(self.wiki, self.main, "#dokuwiki__pagetools li.edit a")
        editor = self.pages.page("do=edit")
        # Keys count as an edit once the editor's script has set up (its tool bar drawn).
        self.wait(lambda: editor.value("document.readyState === 'complete' && "
                                       "!!document.querySelector('#tool__bar button')"), "the wiki's editor")
        hands.click(editor, self.main, "#wiki__text")
        hands.keys(self.main, "ctrl+End")
        hands.type(self.main, " edited here")
        text = "document.getElementById('wiki__text').value"
        self.wait(lambda: (editor.value(text) or "").endswith(" edited here") and editor.value("window.textChanged"),
                  "the edit typed", timeout=15)

        self.answer_leave("stay")
        request_close(desktop, self.main)
        self.wait(lambda: self.new_questions() == 1, "the leave question", timeout=15)
        self.assertEqual(program_windows(desktop), [self.main])
        self.assertIsNone(self.client.proc.poll())
        self.assertTrue(editor.value(text).endswith(" edited here"))

        self.answer_leave("leave")
        request_close(desktop, self.main)
        self.assertEqual(self.client.wait_exit(timeout=30), 0)
        self.assertEqual(self.new_questions(), 2)
        self.assertNotIn("edited here", self.app.page_text("start"))


if __name__ == "__main__":
    unittest.main()
