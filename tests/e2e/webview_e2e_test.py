#!/usr/bin/env python3
"""The web view host end to end, with the real engine.

Starts its own X server (Xvfb), gives the run its own XDG_RUNTIME_DIR, HOME and XDG data
folders in a temporary folder, serves test pages on 127.0.0.1, and drives the test host
program (argument 1) through its standard input and output. Pages report what they see by
requesting /report on the server they came from.

    webview_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from program_words import said

HOST_BIN = None
ENV = None
TMP = None
XVFB = None

LOAD_FAILED = "error: " + " ".join((said("The page failed to load."),
                                    said("The server %s refused the connection.", "127.0.0.1"),
                                    said("Start the web application's server or check APP_BASE_URL.")))
WAIT = 60  # seconds for something that must happen
QUIET = 2  # seconds of watching for something that must not happen


class Reports:
    """Reports from every page, in arrival order."""

    def __init__(self):
        self.items = []
        self.cond = threading.Condition()

    def add(self, kind, value):
        with self.cond:
            self.items.append((kind, value))
            self.cond.notify_all()

    def take(self, kind, timeout=WAIT, alive=None):
        """The oldest unread report of this kind; fails the test when none comes, or at once
        when `alive` (the page's host is running) turns false."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i, (k, v) in enumerate(self.items):
                    if k == kind:
                        del self.items[i]
                        return v
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no {kind!r} report within {timeout}s; have {self.items!r}")
                if alive and not alive():
                    raise AssertionError(f"the host ended before the {kind!r} report")
                self.cond.wait(min(left, 1))

    def none(self, kind, quiet=QUIET):
        time.sleep(quiet)
        with self.cond:
            found = [v for k, v in self.items if k == kind]
        if found:
            raise AssertionError(f"unexpected {kind!r} report: {found!r}")


class PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, reports, port=0):
        super().__init__(("127.0.0.1", port), PageHandler)
        self.reports = reports
        self.pages = {}
        self.hits = {}  # path -> list of request headers
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


class PageHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/report":
            query = urllib.parse.parse_qs(url.query)
            self.server.reports.add(query["kind"][0], json.loads(query.get("value", ["null"])[0]))
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            return
        self.server.hits.setdefault(url.path, []).append(dict(self.headers))
        page = self.server.pages.get(url.path)
        if page is None:
            self.send_error(404)
            return
        if callable(page):  # a response of its own: headers, a body cut short, ...
            page(self)
            return
        body = page.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "max-age=3600")
        self.end_headers()
        self.wfile.write(body)


# Every page starts with this: report(kind, value) sends one report to the page's server.
REPORT_JS = """
<script>
function report(kind, value) {
  return fetch('/report?' + new URLSearchParams({kind: kind, value: JSON.stringify(value === undefined ? null : value)}));
}
function settlesWithin(promise, ms) {
  return Promise.race([promise.then(() => true, () => true),
                       new Promise(resolve => setTimeout(() => resolve(false), ms))]);
}
// 'resolved', 'rejected: <message>' or 'pending' after `ms`.
function outcomeWithin(promise, ms) {
  return Promise.race([promise.then(() => 'resolved', e => 'rejected: ' + e.message),
                       new Promise(resolve => setTimeout(() => resolve('pending'), ms))]);
}
</script>
"""


def page(body):
    return "<!doctype html><html><head><meta charset='utf-8'>" + REPORT_JS + "</head><body>" + body + "</body></html>"


def allow_folders(origin, folders):
    """Remembers, as the user's "Allow" would, that `origin` may use `folders` as its workspace."""
    path = os.path.join(ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as f:
            decisions = json.load(f)
    except (OSError, ValueError):
        decisions = {}
    kept = decisions.setdefault("workspaceFolders", {}).setdefault(origin, [])
    kept.extend(os.path.realpath(folder) for folder in folders if os.path.realpath(folder) not in kept)
    with open(path, "w") as f:
        json.dump(decisions, f)


class Host:
    """One run of the test host program. Unless told otherwise (`allowed=()`), the page may use
    any folder below the run's temporary folder, where the tests keep their workspaces, as if
    the user had allowed it before: only the tests of that question see it."""

    def __init__(self, url, title, arguments=(), allowed=None):
        origin = "{0.scheme}://{0.netloc}".format(urllib.parse.urlsplit(url))
        allow_folders(origin, [TMP] if allowed is None else allowed)
        self.title = title
        self.lines = []
        self.cond = threading.Condition()
        self.stderr = open(os.path.join(TMP, f"host-{title}.log"), "ab")
        self.proc = subprocess.Popen([HOST_BIN, url, title, *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=ENV, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, wanted, timeout=WAIT):
        deadline = time.monotonic() + timeout
        with self.cond:
            while wanted not in self.lines:
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"host did not print {wanted!r}; it printed {self.lines!r}")
                self.cond.wait(min(left, 0.5))
            self.lines.remove(wanted)

    def wait_prefix(self, prefix, timeout=WAIT):
        """The first printed line starting with `prefix`, taken out of the list."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line.startswith(prefix):
                        self.lines.remove(line)
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"host printed no {prefix!r} line; it printed {self.lines!r}")
                self.cond.wait(min(left, 0.5))

    def count(self, wanted):
        with self.cond:
            return self.lines.count(wanted)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def window(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", self.title],
                                 env=ENV, capture_output=True, text=True)
            ids = out.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        raise AssertionError("the host window did not appear")

    def keys(self, combo):
        wid = self.window()
        subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "200"], env=ENV, check=True)
        subprocess.run(["xdotool", "key", "--delay", "50", combo], env=ENV, check=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.stderr.close()
        with open(self.stderr.name, errors="replace") as log:
            # A GLib critical or an object used after it was freed is a fault of the program's
            # too, however well the window seemed to work.
            problems = [line for line in log if "ERROR: AddressSanitizer" in line or "runtime error" in line
                        or "unhandled asynchronous error" in line or "CRITICAL" in line
                        or "invalid (NULL) class pointer" in line]
        if problems:
            raise AssertionError(f"the host reported problems: {problems!r}")


class TwoOriginsTest(unittest.TestCase):
    """Pages of the application's origin and of another one, and the hosts a test started."""

    def setUp(self):
        self.reports = Reports()
        self.app = PageServer(self.reports)
        self.other = PageServer(self.reports)  # another origin: same host, another port
        self.hosts = []

    def tearDown(self):
        for h in self.hosts:
            h.stop()
        for server in (self.app, self.other):
            server.shutdown()
            server.server_close()


class WebViewHostTest(TwoOriginsTest):

    def start(self, url, title):
        h = Host(url, title)
        self.hosts.append(h)
        return h

    def test_page_api_cookie_and_a_restart(self):
        workspace = tempfile.mkdtemp(dir=TMP)
        self.app.pages["/app.html"] = page("""
<script>
report('first-script', {api: typeof window.quorvelDesktop, webkit: typeof window.webkit});
(async () => {
  try {
    await quorvelDesktop.setWorkspaceRoot(new URLSearchParams(location.search).get('root'));
    await quorvelDesktop.writeFile('notes/a.md', 'h\\u00e9llo \\u2713');
    report('round-trip', await quorvelDesktop.readFile('notes/a.md'));
  } catch (e) {
    report('round-trip', 'failed: ' + e.message);
  }
})();
document.cookie = 'kept=yes; Path=/; Max-Age=86400';
(function waitForCookie(tries) {
  if (document.cookie.includes('client_surface=desktop_shell') || tries === 0) report('cookie', document.cookie);
  else setTimeout(() => waitForCookie(tries - 1), 50);
})(400);
</script>""")
        self.app.pages["/again.html"] = page("<script>report('cookie-after-restart', document.cookie);</script>")

        h = self.start(self.app.origin + "/app.html?root=" + urllib.parse.quote(workspace), "api")
        self.assertEqual(self.reports.take("first-script"), {"api": "object", "webkit": "undefined"})
        self.assertEqual(self.reports.take("round-trip"), "h\u00e9llo \u2713")
        with open(os.path.join(workspace, "notes", "a.md"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "h\u00e9llo \u2713")
        self.assertIn("client_surface=desktop_shell", self.reports.take("cookie"))
        h.wait_line("ready")
        h.stop()

        h = self.start(self.app.origin + "/again.html", "restarted")
        self.assertIn("kept=yes", self.reports.take("cookie-after-restart"))
        h.wait_line("ready")

    def test_a_port_no_page_may_use_is_a_failure_not_an_empty_page(self):
        h = self.start("http://127.0.0.1:6000/", "restricted")
        h.wait_line(f"error: {said('The page failed to load.')} "
                    + said("The address uses a port that is not allowed for web pages."))
        time.sleep(QUIET)
        self.assertEqual(h.count("ready"), 0, h.lines)

    def test_closed_port_reports_the_load_failure_and_it_stays(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        h = self.start(f"http://127.0.0.1:{port}/", "closed")
        h.wait_line(LOAD_FAILED)
        time.sleep(QUIET)
        self.assertEqual(h.count("ready"), 0, h.lines)
        self.assertEqual(h.count(LOAD_FAILED), 0, "one report")
        # Retry gives a new instance, which fails the same way.
        h.send("retry")
        h.wait_line(LOAD_FAILED)

    def test_reload_shortcuts_and_actions(self):
        self.app.pages["/count.html"] = page("<script>report('loaded');</script>")
        h = self.start(self.app.origin + "/count.html", "reload")
        hits = self.app.hits.setdefault("/count.html", [])
        self.reports.take("loaded")
        h.wait_line("ready")

        h.keys("ctrl+r")
        self.reports.take("loaded")
        self.reports.none("loaded")
        self.assertEqual(len(hits), 2)

        h.keys("alt+r")
        self.reports.none("loaded")
        h.keys("r")
        self.reports.none("loaded")

        # The hard reload asks the server again instead of revalidating a cached copy.
        h.keys("ctrl+shift+r")
        self.reports.take("loaded")
        self.reports.none("loaded")
        self.assertEqual(len(hits), 3)
        self.assertIn("no-cache", (hits[-1].get("Cache-Control", "") + hits[-1].get("Pragma", "")).lower())

        h.send("action reload")
        self.reports.take("loaded")
        h.send("action hard-reload")
        self.reports.take("loaded")
        self.reports.none("loaded")

    def test_other_origins_and_frames_cannot_reach_the_bridge(self):
        self.other.pages["/frame.html"] = page("""
<script>
(async () => {
  const calls = [quorvelDesktop.setWorkspaceRoot('/from-frame'), quorvelDesktop.getWorkspaceRoot()];
  const outcomes = await Promise.all(calls.map(c => outcomeWithin(c, 2000)));
  report('frame', {api: typeof window.quorvelDesktop, webkit: typeof window.webkit, outcomes: outcomes});
})();
</script>""")
        self.other.pages["/elsewhere.html"] = page("""
<script>
(async () => {
  const calls = [quorvelDesktop.setWorkspaceRoot('/from-elsewhere'), quorvelDesktop.getWorkspaceRoot()];
  const outcomes = await Promise.all(calls.map(c => outcomeWithin(c, 2000)));
  report('elsewhere', {api: typeof window.quorvelDesktop, outcomes: outcomes});
})();
</script>""")
        self.app.pages["/app.html"] = page(f"""
<script>
window.addEventListener('load', async () => {{
  await new Promise(resolve => setTimeout(resolve, 2500));
  // Awaited: leaving at once could cancel the report's request.
  await report('root-after-frame', await quorvelDesktop.getWorkspaceRoot());
  location.href = '{self.other.origin}/elsewhere.html';
}});
</script>
<iframe src="{self.other.origin}/frame.html"></iframe>""")
        h = self.start(self.app.origin + "/app.html", "senders")
        # Refused at once, not left waiting.
        refused = ["rejected: quorvel_desktop_bridge_missing"] * 2
        self.assertEqual(self.reports.take("frame"), {"api": "object", "webkit": "undefined", "outcomes": refused})
        # The top document still reaches the bridge, and the frame changed nothing.
        self.assertIsNone(self.reports.take("root-after-frame"))
        self.assertEqual(self.reports.take("elsewhere"), {"api": "object", "outcomes": refused})
        self.assertEqual(h.count(LOAD_FAILED), 0)

    def test_a_late_reply_never_runs_in_a_page_of_another_origin(self):
        spy = """
<script>
const resolve = window.__quorvelResolveDesktop;
window.__quorvelResolveDesktop = function (reply, text) {
  report('reply-ran', location.origin);
  return resolve(reply, text);
};
</script>"""
        self.app.pages["/app.html"] = page(spy + f"""
<script>
(async () => {{
  report('picked', await quorvelDesktop.pickDirectory());
  quorvelDesktop.pickDirectory();
  setTimeout(() => {{ location.href = '{self.other.origin}/trap.html'; }}, 300);
}})();
</script>""")
        self.other.pages["/trap.html"] = page(spy + "<script>report('trap-ready');</script>")
        h = self.start(self.app.origin + "/app.html", "late")
        # While the page stays, the answer reaches it.
        h.wait_line("folder-dialog")
        h.send("folder /tmp/first")
        self.assertEqual(self.reports.take("reply-ran"), self.app.origin)
        self.assertEqual(self.reports.take("picked"), "/tmp/first")
        # The second question is answered after the user went to another site.
        h.wait_line("folder-dialog")
        self.reports.take("trap-ready")
        h.send("folder /tmp/second")
        self.reports.none("reply-ran")


def isolated_env(tmp):
    """The environment of a run: the caller's, without its display or session bus, with its
    own HOME, XDG folders and runtime folder (0700) below `tmp`."""
    runtime = os.path.join(tmp, "run")
    os.mkdir(runtime, 0o700)
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update({
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1",
        # GTK and fontconfig keep some memory until exit on purpose.
        "ASAN_OPTIONS": (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"),
        # JavaScriptCore's own shared_ptr releases, seen through our instrumented inline code
        # (see ubsan.supp); they come whenever the UI process's script engine winds down.
        "UBSAN_OPTIONS": (env.get("UBSAN_OPTIONS", "") + ":print_stacktrace=1:suppressions=" +
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), "ubsan.supp")).lstrip(":"),
    })
    return env


def start_xvfb():
    """Starts an X server on a free display; returns the process and the display name."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def main():
    global HOST_BIN, ENV, TMP, XVFB
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    HOST_BIN = os.path.abspath(sys.argv.pop(1))
    TMP = tempfile.mkdtemp(prefix="quorvel-e2e-")
    try:
        env = isolated_env(TMP)
        XVFB, env["DISPLAY"] = start_xvfb()
        ENV = env
        program = unittest.main(exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        if XVFB:
            XVFB.terminate()
            XVFB.wait()
        shutil.rmtree(TMP, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
