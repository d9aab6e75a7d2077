#!/usr/bin/env python3
"""Runs an installed program against the demo page under a virtual desktop.

Usage: check_installed.py PREFIX PORT [SCREENSHOT]

PREFIX is the folder that holds bin/kvx and share/ (usr/ of an unpacked package, or the
prefix given to cmake --install), PORT the loopback port of the start address that the
program was built for. Checks that the spell-check dictionaries are installed, that the
program finds its five icons in the installed resource directory (by the page's own
set_window_icon calls), that its window carries the class of the installed desktop entry,
and that closeApp ends it cleanly.
"""
import configparser
import os
import sys

prefix, port = os.path.abspath(sys.argv[1]), int(sys.argv[2])
screenshot = sys.argv[3] if len(sys.argv) > 3 else None
os.environ["KVX_BINARY"] = os.path.join(prefix, "bin/kvx")
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "ui"))
import harness  # noqa: E402
from harness import Client, Desktop, PageError, PageServer, wait_until  # noqa: E402

DEMO = os.path.join(here, "..", "..", "demo")
ICONS = ("icon.ico", "iconNotification.ico", "icon_dark.ico", "icon_light.ico", "favicon.ico")


def fail(message):
    print(f"installed program: {message}", file=sys.stderr)
    sys.exit(1)


def demo_asset(handler, url, body):
    name = os.path.basename(url.path)
    with open(os.path.join(DEMO, "static", name), "rb") as f:
        handler.reply(200, f.read(), "image/svg+xml")


def main():
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(os.path.join(prefix, "share/applications/kvx.desktop"))
    wm_class = entry["Desktop Entry"]["StartupWMClass"]
    # kvx: links reach the program: the entry handles the scheme and passes the link on.
    if "x-scheme-handler/kvx" not in entry["Desktop Entry"].get("MimeType", "").split(";"):
        fail("kvx.desktop does not handle x-scheme-handler/kvx")
    if "%u" not in entry["Desktop Entry"]["Exec"].split():
        fail(f"kvx.desktop does not pass the link: Exec={entry['Desktop Entry']['Exec']}")
    # The spell-check dictionaries the build converted, where the program looks for them.
    dictionaries = os.path.join(prefix, "share/kvx/qtwebengine_dictionaries")
    if not os.path.isfile(os.path.join(dictionaries, "en-US.bdic")):
        fail(f"no en-US.bdic in {dictionaries}")

    desktop = Desktop(tray=False, notifications=False)
    server = PageServer(port=port)
    with open(os.path.join(DEMO, "index.html")) as f:
        server.pages["/kvx"] = f.read()
    server.routes["/static/photo.svg"] = demo_asset
    client = Client(desktop, server)
    try:
        client.wait_line("Start application", timeout=60)
        window = wait_until(lambda: harness.window_ids(desktop), what="the KVX window")[0]
        for name in ICONS:
            server.call("set_window_icon", name)
        icon = desktop.run("xprop", "-id", window, "_NET_WM_ICON").stdout
        if "_NET_WM_ICON(CARDINAL)" not in icon:
            fail("the window got no icon")
        # The error names the folder the program looks in: the installed one.
        expected = os.path.join(prefix, "share/kvx/src/missing.ico")
        try:
            server.call("set_window_icon", "missing.ico")
            fail("a missing icon was accepted")
        except PageError as error:
            if not str(error).endswith(expected):
                fail(f"resource directory: {error} (expected {expected})")
        classes = desktop.run("xprop", "-id", window, "WM_CLASS").stdout
        if classes.strip() != f'WM_CLASS(STRING) = "kvx", "{wm_class}"':
            fail(f"{classes.strip()} does not match kvx.desktop (StartupWMClass={wm_class})")
        if screenshot:
            desktop.screenshot(screenshot)
        # Later than the command's answer, which a closing page might not send.
        server.run("setTimeout(() => window.kvx.api.closeApp(), 500); return 1;")
        status = client.wait_exit(timeout=60)
        if status != 0:
            fail(f"exit status {status}")
        print(f"installed program: ran from {prefix}, icons found in {os.path.dirname(expected)}, {classes.strip()}")
    except BaseException:
        print("".join(line + "\n" for line in client.log()), file=sys.stderr, end="")
        with open(client.stderr_path) as f:
            sys.stderr.write(f.read()[-4000:])
        raise
    finally:
        client.cleanup()
        server.stop()
        desktop.stop()


main()
