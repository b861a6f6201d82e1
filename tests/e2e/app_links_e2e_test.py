#!/usr/bin/env python3
"""Links of the program's scheme opened from the desktop, as a mail, a chat or a sign-in in
the browser opens them.

    app_links_e2e_test.py PATH/TO/webview_test_host PATH/TO/quorvel_links_program PORT ENTRY
                          [unittest options]

The program (argument 2) is the real one, built for the entry address
http://127.0.0.1:PORT/start.html, whose pages the test serves. The run has a session bus of its
own, and its XDG folders hold the program's desktop entry (ENTRY, as the build configured it,
with Exec pointing at the program) registered in mimeapps.list for x-scheme-handler/quorvel;
links are opened with `gio open`, the desktop's own way. The test host (argument 1) runs the
same wiring and shows what the window says.
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webview_e2e_test as base  # noqa: E402
from e2e_env import run_suite  # noqa: E402
from main_window_e2e_test import program_windows, wait_for, x  # noqa: E402
from program_words import said  # noqa: E402

PROGRAM = None
PORT = None
ENTRY = None

# Each page says where it is, and a page with unsaved work asks before it is left.
SHOWN = """<script>
report('shown', location.href);
addEventListener('beforeunload', e => { if (window.dirty) { e.preventDefault(); e.returnValue = ''; } });
addEventListener('click', () => { window.dirty = true; report('dirty', location.pathname); });
</script><p style='height:2000px'>page</p>"""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child of gio that ended and was not reaped yet is a zombie: ended all the same.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


class AppLinksTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(base.TMP, "links")
        os.makedirs(cls.folder)
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    f"--address=unix:path={cls.folder}/bus"],
                                   env=base.ENV, stdout=subprocess.PIPE, text=True)
        base.ENV["DBUS_SESSION_BUS_ADDRESS"] = cls.bus.stdout.readline().strip()
        # Every start of the program goes through this script, which notes its process id.
        cls.pids = os.path.join(cls.folder, "pids")
        launcher = os.path.join(cls.folder, "quorvel-links")
        with open(launcher, "w") as f:
            f.write(f'#!/bin/sh\necho $$ >>"{cls.pids}"\nexec "{PROGRAM}" "$@" >>"{cls.folder}/program.log" 2>&1\n')
        os.chmod(launcher, 0o755)
        applications = os.path.join(base.ENV["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(ENTRY) as f:
            entry = f.read()
        # The configured entry, its program found where the test built it.
        assert "\nExec=quorvel %u\n" in entry and "\nMimeType=x-scheme-handler/quorvel;\n" in entry, entry
        with open(os.path.join(applications, os.path.basename(ENTRY)), "w") as f:
            f.write(entry.replace("\nExec=quorvel ", f"\nExec={launcher} "))
        os.makedirs(base.ENV["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(base.ENV["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write(f"[Default Applications]\nx-scheme-handler/quorvel={os.path.basename(ENTRY)}\n")

    @classmethod
    def tearDownClass(cls):
        cls.bus.terminate()
        cls.bus.wait()
        del base.ENV["DBUS_SESSION_BUS_ADDRESS"]

    def setUp(self):
        self.reports = base.Reports()
        self.app = base.PageServer(self.reports, int(PORT))
        self.other = base.PageServer(self.reports)
        for path in ("/start.html", "/auth/callback", "/docs/42", "/x"):
            self.app.pages[path] = base.page(SHOWN)
            self.other.pages[path] = base.page(SHOWN)
        self.hosts = []
        if os.path.exists(self.pids):
            os.remove(self.pids)

    def tearDown(self):
        for h in self.hosts:
            h.stop()
        for pid in self.started():
            if alive(pid):
                os.kill(pid, 15)
        wait_for(lambda: not program_windows(), "the program's window to go")
        for server in (self.app, self.other):
            server.shutdown()
            server.server_close()

    def started(self):
        if not os.path.exists(self.pids):
            return []
        with open(self.pids) as f:
            return [int(line) for line in f]

    def gio_open(self, link):
        # gio hands the link to the default handler of its scheme and returns; the program
        # started (or handed on to the one running) goes on by itself.
        done = subprocess.run(["gio", "open", link], env=base.ENV, capture_output=True, text=True, timeout=base.WAIT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def address(self, path):
        return f"http://127.0.0.1:{PORT}{path}"

    def test_a_link_starts_the_program_on_its_page_and_the_next_reaches_the_same_window(self):
        self.gio_open("quorvel://auth/callback?code=1&state=a%2Fb#done")
        self.assertEqual(self.reports.take("shown"), self.address("/auth/callback?code=1&state=a%2Fb#done"))
        wid = wait_for(program_windows, "the program's window")[0]
        self.assertNotIn("/start.html", self.app.hits, "the entry address was loaded first")

        # The page gets unsaved work from a click; the next link finds it running, and its
        # page asks before it is left: nothing loads until the user answers.
        subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "300", "click", "1"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("dirty"), "/auth/callback")
        self.gio_open("QUORVEL://docs/42?view=full#p3")
        # The second start ends once the running program took its link in: one program.
        first, second = wait_for(lambda: len(self.started()) == 2 and self.started(), "the second start")
        wait_for(lambda: not alive(second), "the second start to end")
        self.assertTrue(alive(first))
        self.reports.none("shown")
        # Enter is the question's Leave.
        subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "300", "key", "Return"], env=base.ENV,
                       check=True)
        self.assertEqual(self.reports.take("shown"), self.address("/docs/42?view=full#p3"))
        # One window: the running program's, which the link came to.
        self.assertEqual(program_windows(), [wid])

    def test_a_link_reaches_the_main_window_while_a_popup_has_the_focus(self):
        self.app.pages["/opener.html"] = base.page(
            "<script>report('shown', location.href)</script>"
            "<a href='/x' target='_blank' style='display:block;position:fixed;inset:0'>open</a>")
        self.gio_open("quorvel://opener.html")
        self.assertEqual(self.reports.take("shown"), self.address("/opener.html"))
        main = wait_for(program_windows, "the program's window")[0]
        subprocess.run(["xdotool", "mousemove", "--window", main, "300", "300", "click", "1"], env=base.ENV,
                       check=True)
        self.assertEqual(self.reports.take("shown"), self.address("/x"))
        popup = wait_for(lambda: [w for w in program_windows() if w != main], "the popup")[0]

        self.app.pages["/docs/42"] = base.page("<title>Doc 42</title>" + SHOWN)
        self.gio_open("quorvel://docs/42")
        self.assertEqual(self.reports.take("shown"), self.address("/docs/42"))
        # The main window went there; the popup is still there, on its own page.
        wait_for(lambda: x("xdotool", "getwindowname", main).strip() == "Doc 42", "the main window's new title")
        self.assertNotEqual(x("xdotool", "getwindowname", popup).strip(), "Doc 42")
        self.assertEqual(sorted(program_windows()), sorted([main, popup]))

    def test_links_that_would_leave_the_origin_open_nothing(self):
        other = self.other.server_address[1]
        hostile = [
            f"quorvel://evil.example@127.0.0.1:{other}/x",
            f"quorvel:%2F%2F127.0.0.1:{other}/x",
            f"quorvel:////127.0.0.1:{other}/x",
            f"quorvel:\\\\127.0.0.1:{other}/x",
            f"quorvel://127.0.0.1:{other}/x",
            "quorvel://docs/%2e%2e/%2e%2e/x",
        ]
        # A refused link still starts the program, at its entry address.
        self.gio_open(hostile[0])
        self.assertEqual(self.reports.take("shown"), self.address("/start.html"))
        wid = wait_for(program_windows, "the program's window")[0]
        for link in hostile[1:]:
            self.gio_open(link)

        def refusals():
            with open(os.path.join(self.folder, "program.log")) as f:
                return f.read().count("not opening")

        # Each start hands its link on and ends; the running program logs each refusal.
        wait_for(lambda: refusals() == len(hostile) and not any(map(alive, self.started()[1:])), "every refusal")
        self.reports.none("shown")
        self.assertEqual(self.other.hits, {})
        self.assertEqual(list(self.app.hits), ["/start.html"])
        self.assertEqual(program_windows(), [wid])

    def test_the_window_says_what_it_did_with_the_command_line(self):
        # The same wiring in the test host, which reads the window's widgets.
        h = base.Host(self.address("/start.html"), "links",
                      [self.address("/docs/42?from=cli#top"), f"https://example.org/page", "quorvel:%2F%2Fevil.example"])
        self.hosts.append(h)
        # An address of the application's origin is a page of the application: it starts there.
        self.assertEqual(self.reports.take("shown"), self.address("/docs/42?from=cli#top"))
        # Another site's address goes to the browser (the host's launcher prints it).
        self.assertEqual(h.wait_prefix("launch: "), "launch: https://example.org/page")
        h.send("text window-notice")
        self.assertEqual(h.wait_prefix("text: "),
                         "text: " + said("A link was not opened: it does not lead to a page of quorvel."))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    ENTRY = os.path.abspath(sys.argv.pop(4))
    PORT = sys.argv.pop(3)
    PROGRAM = os.path.abspath(sys.argv.pop(2))
    if not shutil.which("gio") or not shutil.which("dbus-daemon"):
        sys.exit("needs gio (libglib2.0-bin) and dbus-daemon (dbus)")
    run_suite(__doc__)
