#!/usr/bin/env python3
"""The main window as the desktop sees it: its title follows the page, and its size and
maximised state come back after a restart.

    main_window_e2e_test.py PATH/TO/webview_test_host PATH/TO/quorvel [unittest options]

The program itself (argument 2) runs on a session bus of its own. Where a window manager
(openbox) runs on the run's X server, the window is resized, maximised and closed the way a
user does it: each through the window manager, a close being its WM_DELETE_WINDOW.
What the X server holds (the window's name, class, geometry and state) is what is checked.
"""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webview_e2e_test as base  # noqa: E402
from e2e_env import run_suite  # noqa: E402
from page_features_e2e_test import file_response  # noqa: E402

PROGRAM = None
SCREEN = (1280, 800)  # the run's Xvfb screen (webview_e2e_test.start_xvfb)
APP_CLASS = '"quorvel", "quorvel"'


def x(*args):
    return subprocess.run(list(args), env=base.ENV, capture_output=True, text=True).stdout


def wait_for(predicate, what, timeout=base.WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"gave up waiting for {what}")


def program_windows():
    """The program's shown windows, found by their class."""
    return x("xdotool", "search", "--onlyvisible", "--class", "^quorvel$").split()


def size_of(wid):
    for line in x("xdotool", "getwindowgeometry", wid).splitlines():
        if "Geometry:" in line:
            width, height = line.split()[-1].split("x")
            return int(width), int(height)
    return None


def maximised(wid):
    state = x("xprop", "-id", wid, "_NET_WM_STATE")
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def state_file():
    return os.path.join(base.ENV["XDG_STATE_HOME"], "quorvel", "window-state.json")


class Program:
    """One run of the real program on a session bus of its own."""

    def __init__(self):
        self.log = open(os.path.join(base.TMP, "program.log"), "ab")
        self.proc = subprocess.Popen(["dbus-run-session", "--", PROGRAM], env=base.ENV, stdout=self.log,
                                     stderr=self.log, start_new_session=True)
        self.wid = wait_for(lambda: (program_windows() or [None])[0], "the program's window")

    def close(self):
        """Closes the window as the window manager's close button does, and waits for the end."""
        subprocess.run(["wmctrl", "-i", "-c", self.wid], env=base.ENV, check=True)
        try:
            self.proc.wait(base.WAIT)
        finally:
            self.stop()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
            self.proc.wait(20)
        self.log.close()
        wait_for(lambda: not program_windows(), "the program's window to go")


class MainWindowTest(base.TwoOriginsTest):

    def setUp(self):
        super().setUp()
        self.programs = []
        if os.path.exists(state_file()):
            os.remove(state_file())

    def tearDown(self):
        for p in self.programs:
            p.stop()
        super().tearDown()

    def start_window_manager(self):
        """Openbox on the run's X server until the test ends."""
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=base.ENV, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

        def stop():
            wm.terminate()
            wm.wait()
            # The window manager's mark on the screen goes with it, for the next test.
            x("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK")

        self.addCleanup(stop)
        wait_for(lambda: "window id" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), "the window manager")

    def start_program(self):
        p = Program()
        self.programs.append(p)
        return p

    def test_the_title_follows_the_page_and_the_new_page_after_retry(self):
        loads = []

        def titled(handler):
            loads.append(1)
            # The second load has no title.
            title = "" if len(loads) == 2 else f"<title>Inbox {len(loads)}</title>"
            file_response(base.page(title + "<p>mail</p>").encode(),
                          [("Content-Type", "text/html; charset=utf-8"), ("Cache-Control", "no-store")])(handler)

        self.app.pages["/inbox.html"] = titled
        # An empty title: the host's window follows its page, as the program's does.
        h = base.Host(self.app.origin + "/inbox.html", "")
        self.hosts.append(h)
        h.wait_line("ready")
        wid = wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", "^Inbox 1$").split(), "Inbox 1")[0]
        self.assertIn('"Inbox 1"', x("xprop", "-id", wid, "_NET_WM_NAME"))
        self.assertIn('"Inbox 1"', x("xprop", "-id", wid, "WM_NAME"))

        # A page without a title: the program's name.
        h.send("action reload")
        wait_for(lambda: x("xdotool", "getwindowname", wid).strip() == "quorvel", "the program's name")

        # Retry shows a new view; its page's title is the window's, the old view's is gone.
        h.send("retry")
        wait_for(lambda: x("xdotool", "getwindowname", wid).strip() == "Inbox 3", "the new view's title")

    def test_the_program_is_named_where_its_page_has_no_title(self):
        # The program's own address does not answer here: an error page without a title.
        p = self.start_program()
        self.assertEqual(x("xdotool", "getwindowname", p.wid).strip(), "quorvel")
        self.assertIn(APP_CLASS, x("xprop", "-id", p.wid, "WM_CLASS"))

    def test_size_and_maximised_state_come_back_after_a_restart(self):
        self.start_window_manager()
        p = self.start_program()
        subprocess.run(["xdotool", "windowsize", p.wid, "900", "600"], env=base.ENV, check=True)
        wait_for(lambda: size_of(p.wid) == (900, 600), "the resized window")
        # GTK takes a new size in at its next layout, after the X server reported it; a user
        # closes the window later than that.
        time.sleep(1)
        p.close()
        with open(state_file()) as f:
            self.assertEqual(json.load(f), {"width": 900, "height": 600, "maximized": False})

        p = self.start_program()
        wait_for(lambda: size_of(p.wid) == (900, 600), "the remembered size")
        subprocess.run(["wmctrl", "-i", "-r", p.wid, "-b", "add,maximized_vert,maximized_horz"], env=base.ENV,
                       check=True)
        wait_for(lambda: maximised(p.wid), "the maximised window")
        p.close()

        # Maximised again, and back to the size the user gave it when unmaximised.
        p = self.start_program()
        wait_for(lambda: maximised(p.wid), "the window maximised after the restart")
        subprocess.run(["wmctrl", "-i", "-r", p.wid, "-b", "remove,maximized_vert,maximized_horz"], env=base.ENV,
                       check=True)
        wait_for(lambda: size_of(p.wid) == (900, 600), "the unmaximised size")
        p.close()

    def test_a_stored_size_that_does_not_fit_or_cannot_be_read(self):
        # No window manager: the X server gives the window whatever size it asks for.
        fitted = SCREEN  # the program's 1280 x 820, made to fit
        cases = [
            ("larger than the screen", '{"width": 5000, "height": 3000, "maximized": false}', SCREEN),
            ("one side larger", '{"width": 700, "height": 3000, "maximized": false}', (700, SCREEN[1])),
            ("not JSON", "{width", fitted),
            ("a side that is no size", '{"width": -4, "height": 600}', fitted),
        ]
        for name, stored, expected in cases:
            with self.subTest(name):
                os.makedirs(os.path.dirname(state_file()), exist_ok=True)
                with open(state_file(), "w") as f:
                    f.write(stored)
                p = self.start_program()
                self.assertEqual(wait_for(lambda: size_of(p.wid), "the window's size"), expected)
                p.stop()

if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv.pop(2))
    run_suite(__doc__)
