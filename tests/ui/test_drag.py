"""Moving the frameless window by dragging its page, under a window manager (openbox carries
out the move that the program asks for)."""
import time
import unittest

import harness
from harness import Client, Desktop, PageServer, wait_until

IMAGE = ("data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' width='80' height='80'>"
         "<rect width='80' height='80' fill='teal'/></svg>")
PAGE = f"""<!doctype html><html><body style="margin:0; font: 28px sans-serif">
<p id="text" style="position:absolute; left:40px; top:40px; margin:0">A paragraph of text to select</p>
<a id="link" href="#target" style="position:absolute; left:40px; top:120px">a link</a>
<img id="image" src="{IMAGE}" width="80" height="80" style="position:absolute; left:40px; top:200px">
<input id="field" value="some input" style="position:absolute; left:40px; top:320px; width:300px; font: inherit">
<div id="empty" style="position:absolute; left:450px; top:40px; width:300px; height:400px"></div>
</body></html>"""

STEP = (20, 10)
STEPS = 5


def setUpModule():
    global desktop, server
    desktop = Desktop(tray=False, notifications=False, window_manager=True)
    server = PageServer()
    server.pages["/kvx"] = PAGE


def tearDownModule():
    server.stop()
    desktop.stop()


class DragByPage(unittest.TestCase):
    def setUp(self):
        self.client = Client(desktop, server)
        self.addCleanup(self.client.cleanup)
        self.client.wait_line("Start application")
        self.window = wait_until(lambda: harness.window_ids(desktop), what="window")[0]
        # Well clear of the screen's edges, where the window manager holds a moving window back.
        server.call("resizeWindow", 800, 600)
        desktop.run("xdotool", "windowmove", self.window, "200", "150")
        wait_until(lambda: harness.geometry(desktop, self.window) == {"X": 200, "Y": 150, "WIDTH": 800, "HEIGHT": 600},
                   timeout=5, what="window placed")

    def drag_from(self, element):
        """Presses the left button on the centre of `element` and drags by STEPS times STEP."""
        x, y = server.run(f"const r = document.getElementById('{element}').getBoundingClientRect();"
                          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        desktop.run("xdotool", "mousemove", "--window", self.window, str(x), str(y))
        time.sleep(0.2)
        desktop.run("xdotool", "mousedown", "1")
        time.sleep(0.5)  # the page asks for the move on the press; the window manager takes over
        for _ in range(STEPS):
            desktop.run("xdotool", "mousemove_relative", "--", str(STEP[0]), str(STEP[1]))
            time.sleep(0.05)
        desktop.run("xdotool", "mouseup", "1")
        time.sleep(0.5)

    def test_only_the_empty_area_moves_the_window(self):
        for element, moves in (("empty", True), ("text", False), ("link", False), ("image", False),
                               ("field", False), ("empty", True)):  # the last: dragging still works
            with self.subTest(element=element):
                before = harness.geometry(desktop, self.window)
                self.drag_from(element)
                after = harness.geometry(desktop, self.window)
                moved = (after["X"] - before["X"], after["Y"] - before["Y"])
                if moves:
                    self.assertAlmostEqual(moved[0], STEPS * STEP[0], delta=4)
                    self.assertAlmostEqual(moved[1], STEPS * STEP[1], delta=4)
                else:
                    self.assertEqual(moved, (0, 0))
                self.assertEqual((after["WIDTH"], after["HEIGHT"]), (before["WIDTH"], before["HEIGHT"]))

    def test_a_tap_leaves_the_window_in_place(self):
        # Press and release with no time between, as a touchpad tap gives them: the press may
        # reach the window manager's move only after the release. The window must not follow
        # the pointer afterwards.
        x, y = server.run("const r = document.getElementById('empty').getBoundingClientRect();"
                          "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        before = harness.geometry(desktop, self.window)
        for tap in range(5):
            with self.subTest(tap=tap + 1):
                desktop.run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1")
                time.sleep(0.3)
                for _ in range(STEPS):
                    desktop.run("xdotool", "mousemove_relative", "--", str(STEP[0]), str(STEP[1]))
                    time.sleep(0.05)
                time.sleep(0.3)
                self.assertEqual(harness.geometry(desktop, self.window), before)
        # And a real drag still moves it.
        self.drag_from("empty")
        after = harness.geometry(desktop, self.window)
        self.assertAlmostEqual(after["X"] - before["X"], STEPS * STEP[0], delta=4)


if __name__ == "__main__":
    unittest.main()
