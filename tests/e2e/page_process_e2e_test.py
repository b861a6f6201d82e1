#!/usr/bin/env python3
"""When the page's process dies or hangs, with the real engine: the window says so, and Retry
(or a reload) brings the page back with the desktop API working and the bridge's state kept.

The page's process is found among the test host's descendants and killed with SIGKILL, as
the out-of-memory killer would; a stuck page runs a script that never ends after a click.

    page_process_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import os
import signal
import subprocess
import tempfile
import time

import e2e_env
from e2e_env import base
from program_words import said

GONE = "error: " + said("The page stopped working: %s.", said("its process crashed"))
STUCK = "error: " + said("The page is not responding.")
# WebKit finds a page unresponsive after about 3 s, the program waits 10 s more.
STUCK_WITHIN = 40


def descendants(pid):
    """Every process below `pid`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_processes(pid):
    out = []
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    out.append(child)
        except OSError:
            pass
    return out


# The application's page: sets the workspace root the first time, then reports what the
# bridge holds; a click runs a script for `spin` seconds (-1: forever).
APP_JS = """
<a id='link' href='#' style='display:block;position:fixed;left:0;top:0;width:100%;height:300px'>work</a>
<script>
const q = new URLSearchParams(location.search);
(async () => {
  try {
    if (!(await quorvelDesktop.getWorkspaceRoot())) await quorvelDesktop.setWorkspaceRoot(q.get('root'));
    report('root', await quorvelDesktop.getWorkspaceRoot());
    if (q.get('pick')) quorvelDesktop.pickDirectory();
  } catch (e) {
    report('root', 'failed: ' + e.message);
  }
})();
document.getElementById('link').addEventListener('click', (e) => {
  e.preventDefault();
  const spin = +q.get('spin');
  const end = Date.now() + spin * 1000;
  while (spin < 0 || Date.now() < end) {}
});
</script>"""


class PageProcessTest(base.TwoOriginsTest):
    def start(self, title, spin=0, pick=""):
        self.ws = tempfile.mkdtemp(dir=base.TMP)
        self.app.pages["/app.html"] = base.page(APP_JS)
        h = base.Host(f"{self.app.origin}/app.html?root={self.ws}&spin={spin}&pick={pick}", title)
        self.hosts.append(h)
        h.wait_line("ready")
        self.assertEqual(self.reports.take("root"), self.ws)
        return h

    def kill_page_process(self, h):
        pids = web_processes(h.proc.pid)
        self.assertTrue(pids, "the page's process was not found")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def click(self, h):
        subprocess.run(["xdotool", "mousemove", "--window", h.window(), "200", "120", "click", "1"], env=base.ENV,
                       check=True)

    def test_a_killed_page_process_is_reported_and_retry_or_reload_brings_the_page_back(self):
        h = self.start("killed", pick="1")
        h.wait_line("folder-dialog")  # a request in flight when the process dies
        self.kill_page_process(h)
        h.wait_line(GONE, timeout=10)
        # Its answer finds no page: dropped without noise (the host's log is checked at the end).
        h.send("folder")
        h.send("retry")
        h.wait_line("ready")
        # The desktop API works in the new page and the bridge kept its root.
        self.assertEqual(self.reports.take("root"), self.ws)

        self.kill_page_process(h)
        h.wait_line(GONE, timeout=10)
        h.keys("ctrl+r")
        h.wait_line("ready")
        self.assertEqual(self.reports.take("root"), self.ws)
        self.assertEqual(h.count(GONE), 0)

    def test_a_page_stuck_in_a_script_is_reported_and_retry_ends_it(self):
        h = self.start("stuck", spin=-1)
        stuck = web_processes(h.proc.pid)
        self.click(h)
        h.wait_line(STUCK, timeout=STUCK_WITHIN)
        h.send("retry")
        h.wait_line("ready")
        self.assertEqual(self.reports.take("root"), self.ws)
        # The stuck process was ended, not left spinning.
        deadline = time.monotonic() + 10
        while any(pid in web_processes(h.proc.pid) for pid in stuck) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertFalse([pid for pid in stuck if pid in web_processes(h.proc.pid)])

    def test_a_page_that_answers_again_takes_the_message_away(self):
        h = self.start("recovers", spin=18)
        self.click(h)
        h.wait_line(STUCK, timeout=STUCK_WITHIN)
        h.wait_line("ready", timeout=STUCK_WITHIN)


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
