#!/usr/bin/env python3
"""End-to-end benchmark: the bare WebKitGTK baseline against the real program, side by side.

Starts its own Xvfb, gives the runs their own XDG_RUNTIME_DIR (mode 0700) and HOME in a
temporary folder, serves bench/page on 127.0.0.1:PORT and runs the same page first in the
baseline window and then in the program, PAIRS times over (A B A B ...). Every run has a
session bus of its own, started before the run's clock: without one GLib would launch a bus
at every start and charge it to the start. As on a user's desktop, the accessibility bus and
its registry run on it before the clock (GTK and WebKit would otherwise start them and wait);
they are the session's, and neither their memory nor their CPU is counted as the run's.

A pair is four runs: baseline and program with the page's cross-origin isolation headers,
then both without them. Isolation makes WebKit move the page to a second web process after
the first response, which costs start-up time and leaves one more process at rest, so both
are measured. In each run this script times process start to the engine's request for the
page (the window and the engine's processes are up) and to the page's first ready report,
waits IDLE seconds and reads the summed proportional set size (PSS, smaps_rollup) of every
process of the run: UI, web, network and their helpers, and any service the run's bus
started. Only with isolation does the page then go on to its calls (the timer is too coarse
without), timing each with performance.now(); the peak resident sets (VmHWM) are summed
last. One table per header setting, both columns and their ratio, and the in-process
dispatch time from bridge_bench.

Then the program alone (WINDOW_RUNS times, without the isolation headers) shows what closed
windows leave behind: the processes at rest and their summed PSS after a fresh start, after
the page opened ten windows of its own and closed each, and after three visits that failed,
each followed by Retry (which the benchmark build presses on SIGUSR1), each reading IDLE
seconds after its step. `--pairs 0` runs only that.

With --cost-rounds N, last, what a page costs (no desktop API involved): the bare window,
Chromium in app mode (a fresh profile per run) and the program, and with --cost-before another
build of the program, one after the other on each of three pages, N rounds: a small page,
Python's library index from Debian's python3.11-doc, and a page that fades a dimmed backdrop
in, slides a panel in and out and shows a toast. Each run: start to the page's request and to
its load, summed PSS 15 s after the load, CPU of the run's processes and of the X server in the
30 s after the load, then 20 wheel steps on the documentation page, or the animations, and the
CPU they cost. `--pairs 0 --window-runs 0 --cost-rounds 3` runs only that.

    run_e2e.py --build build/perf [--pairs 3] [--port 47613] [--cpus 0-1] [--idle 15] [--window-runs 1]
               [--cost-rounds 0] [--cost-before PROGRAM] [--json out.json]

The program must be built with QUORVEL_BENCH_HOOKS=ON and
APP_BASE_URL=http://127.0.0.1:PORT/index.html (run.sh does that).
"""
import argparse
import http.server
import json
import os
import queue
import shutil
import socket
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")
MIB = 1 << 20
RUN_TIMEOUT = 300  # seconds for one run of the page


def sample_text(size):
    """Text with newlines, quotes, backslashes, tabs and non-ASCII letters, cut at a whole
    character: the JSON escaping of a reply has real work to do."""
    line = 'line with "quotes", a back\\slash and\ttabs: \u00e9t\u00e9 42\n'.encode("utf-8")
    data = (line * (size // len(line) + 1))[:size]
    return data.decode("utf-8", errors="ignore")


def picked_bytes(size):
    """PNG signature, then bytes that do not compress: a picture as far as type and size go."""
    head = b"\x89PNG\r\n\x1a\n"
    body = bytearray(size - len(head))
    x = 2463534242
    for i in range(0, len(body), 4):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        body[i:i + 4] = x.to_bytes(4, "little")[: len(body) - i]
    return head + bytes(body)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, config, isolated):
        super().__init__(("127.0.0.1", port), Handler)
        self.config = json.dumps(config).encode()
        self.isolated = isolated
        self.cond = threading.Condition()
        self.events = {}
        self.steps = queue.Queue()  # the answers to the page's /go, in order
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def release(self, calls):
        """Answers the page's /go: go on to the calls, or stay at rest."""
        self.steps.put({"calls": calls})

    def step(self, answer):
        """Answers the page's next /go with `answer`: {"popups": N} or {"leave": URL}."""
        self.steps.put(answer)

    def forget(self, kind):
        with self.cond:
            self.events.pop(kind, None)

    def record(self, kind, value, first_only=False):
        with self.cond:
            if first_only and kind in self.events:
                return
            self.events[kind] = (time.monotonic(), value)
            self.cond.notify_all()

    def wait(self, kind, timeout, alive):
        deadline = time.monotonic() + timeout
        with self.cond:
            while kind not in self.events:
                left = deadline - time.monotonic()
                if left <= 0 or not alive():
                    return None
                self.cond.wait(min(left, 0.5))
            return self.events[kind]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if self.server.isolated:
            # Cross-origin isolation: the engine then gives performance.now() a finer step.
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/config.json":
            return self.send_body(self.server.config, "application/json")
        if path == "/go":
            try:
                answer = self.server.steps.get(timeout=RUN_TIMEOUT)
            except queue.Empty:
                answer = {"calls": False}
            return self.send_body(json.dumps(answer).encode(), "application/json")
        name = {"/": "index.html", "/index.html": "index.html", "/bench.js": "bench.js",
                "/popup.html": "popup.html"}.get(path)
        if not name:
            return self.send_error(404)
        if name == "index.html":
            # The engine asks for the page: the window and the engine's processes are up.
            self.server.record("request", None, first_only=True)
        with open(os.path.join(PAGE_DIR, name), "rb") as f:
            kind = "text/html; charset=utf-8" if name.endswith(".html") else "text/javascript"
            self.send_body(f.read(), kind)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"null")
        self.send_response(204)
        self.end_headers()
        self.server.record(path.strip("/"), body)


DOC_ROOT = "/usr/share/doc/python3.11/html"  # python3.11-doc (bench/setup.sh)
COST_PAGES = ("small", "doc", "animations")


class CostServer(Server):
    """Serves one page of the page-cost comparison as /index.html (the program's entry
    address): the small page, Python's library index from its Debian package (with the
    documentation's own styles and scripts, and the report script added), or the page with
    the animations."""

    def __init__(self, port, page):
        http.server.ThreadingHTTPServer.__init__(self, ("127.0.0.1", port), CostHandler)
        self.page = page
        self.isolated = False
        self.cond = threading.Condition()
        self.events = {}
        self.steps = queue.Queue()
        threading.Thread(target=self.serve_forever, daemon=True).start()


class CostHandler(Handler):
    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if path == "/go":
            try:
                answer = self.server.steps.get(timeout=RUN_TIMEOUT)
            except queue.Empty:
                answer = {}
            return self.send_body(json.dumps(answer).encode(), "application/json")
        if path == "/cost.js":
            with open(os.path.join(PAGE_DIR, "cost.js"), "rb") as f:
                return self.send_body(f.read(), "text/javascript")
        page = self.server.page
        if path in ("/", "/index.html"):
            self.server.record("request", None, first_only=True)
            if page == "doc":
                with open(os.path.join(DOC_ROOT, "library", "index.html"), "rb") as f:
                    body = f.read().replace(b"</head>", b'<script src="/cost.js" defer></script></head>', 1)
            else:
                with open(os.path.join(PAGE_DIR, f"cost-{page}.html"), "rb") as f:
                    body = f.read()
            return self.send_body(body, "text/html; charset=utf-8")
        # The documentation's styles, scripts and pictures, by its own relative addresses.
        full = os.path.realpath(os.path.join(DOC_ROOT, path.lstrip("/")))
        if page != "doc" or not full.startswith(("/usr/share/doc/", "/usr/share/javascript/")) or \
                not os.path.isfile(full):
            return self.send_error(404)
        kinds = {".css": "text/css", ".js": "text/javascript", ".png": "image/png", ".svg": "image/svg+xml"}
        with open(full, "rb") as f:
            self.send_body(f.read(), kinds.get(os.path.splitext(full)[1], "application/octet-stream"))


def cpu_seconds(pids):
    """User and system CPU time, in seconds, of the live processes among `pids`."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def process_tree(root):
    """Every live process started by `root`, itself included."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_by_process(pids, field="Pss:"):
    """Each process's name and proportional set size in bytes: shared pages split between
    the processes that map them, so the sum is what the run adds to the machine. With
    field="Pss_Dirty:", only the pages written to (the heaps, relocated library data), which
    no process outside the run shares: the clean pages of a library count less while another
    program on the machine maps them too, and that part of a run's PSS moves with what else
    runs (the same build's web process: 40 to 72 MiB of library pages within minutes)."""
    found = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                pss = next(int(line.split()[1]) * 1024 for line in f if line.startswith(field))
        except (OSError, StopIteration):
            continue
        found.append((name, pss))
    return found


def peak_memory(pids):
    """Sum of each process's peak resident set (VmHWM), in bytes, and what was counted."""
    total, names = 0, []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        hwm = fields.get("VmHWM")
        if hwm:
            total += int(hwm.split()[0]) * 1024
            names.append(fields["Name"].strip())
    return total, names


class Runner:
    def __init__(self, args, tmp):
        self.args = args
        self.tmp = tmp
        self.build = os.path.abspath(args.build)
        self.origin = f"http://127.0.0.1:{args.port}"
        self.workspace = os.path.join(tmp, "workspace")
        self.replies = os.path.join(tmp, "replies")
        os.makedirs(self.workspace)
        os.makedirs(self.replies)
        self.pick_path = os.path.join(tmp, "picked", "bench-8mib.png")
        os.makedirs(os.path.dirname(self.pick_path))
        self.prepare_files()
        self.env = self.make_env()
        self.xvfb = None
        self.chromium_runs = 0

    def prepare_files(self):
        reads = []
        for size, repeat in ((MIB, self.args.read_repeat), (10 * MIB, max(3, self.args.read_repeat // 2))):
            name = f"read-{size // MIB}mib.txt"
            text = sample_text(size)
            with open(os.path.join(self.workspace, name), "w", encoding="utf-8", newline="") as f:
                f.write(text)
            with open(os.path.join(self.replies, f"readFile-{name}.json"), "w", encoding="utf-8") as f:
                f.write(compact(text))
            reads.append({"path": name, "length": len(text), "repeat": repeat})
        data = picked_bytes(8 * MIB)
        with open(self.pick_path, "wb") as f:
            f.write(data)
        import base64
        encoded = base64.b64encode(data).decode()
        with open(os.path.join(self.replies, "pickFiles.json"), "w") as f:
            f.write(compact({"name": os.path.basename(self.pick_path), "mime": "image/png", "base64": encoded}))
        with open(os.path.join(self.replies, "getWorkspaceRoot.json"), "w") as f:
            f.write(compact(self.workspace))
        with open(os.path.join(self.replies, "setWorkspaceRoot.json"), "w") as f:
            f.write("true")
        self.config = {
            "root": self.workspace, "warmup": 300, "sequential": self.args.calls, "inFlight": 100,
            "reads": reads, "pick": {"repeat": self.args.pick_repeat, "base64Length": len(encoded)},
        }

    def make_env(self):
        runtime = os.path.join(self.tmp, "run")
        os.mkdir(runtime, 0o700)
        home = os.path.join(self.tmp, "home")
        os.mkdir(home)
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update({
            "HOME": home, "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
            "QUORVEL_BENCH_PICK_FILE": self.pick_path,
            "QUORVEL_BASELINE_REPLIES": self.replies,
        })
        # The program asks before a page may use a folder it names; nobody is at the screen to
        # answer, so the run's profile holds the answer already, as after a first "Allow".
        decisions = os.path.join(env["XDG_DATA_HOME"], "quorvel", "decisions.json")
        os.makedirs(os.path.dirname(decisions))
        with open(decisions, "w") as f:
            json.dump({"workspaceFolders": {self.origin: [os.path.realpath(self.workspace)]}}, f)
        return env

    def start_xvfb(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                                      "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        if not display:
            sys.exit("run_e2e: Xvfb did not start")
        self.env["DISPLAY"] = ":" + display

    def command(self, which):
        if which == "baseline":
            cmd = [os.path.join(self.build, "bench", "baseline_webview"), self.origin + "/index.html"]
        elif which == "chromium":
            # A fresh profile per run, and what a machine without network needs: no first-run
            # tour, no background fetches, no component or sync traffic, no QUIC probes.
            self.chromium_runs += 1
            profile = os.path.join(self.tmp, f"chromium-profile-{self.chromium_runs}")
            cmd = ["chromium", f"--app={self.origin}/index.html", f"--user-data-dir={profile}", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-quic", "--window-position=0,0", "--window-size=1280,820"]
            if os.geteuid() == 0:
                cmd.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
        elif which == "before":
            cmd = [self.args.cost_before]
        elif self.args.program:
            cmd = shlex.split(self.args.program.replace("{url}", self.origin + "/index.html"))
        else:
            cmd = [os.path.join(self.build, "src", "quorvel")]
        if self.args.cpus:
            cmd = ["taskset", "-c", self.args.cpus] + cmd
        return cmd

    def start_bus(self):
        """A session bus for one run, in a process group of its own (with what it starts), with
        the accessibility bus and its registry running on it, as in a desktop session."""
        read, write = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write}"],
                               pass_fds=(write,), env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        with os.fdopen(read) as f:
            address = f.readline().strip()
        if not address:
            self.stop(bus)
            raise RuntimeError("dbus-daemon did not start (install the dbus-daemon package)")
        try:
            self.start_accessibility_bus(address)
        except (OSError, subprocess.SubprocessError, IndexError) as e:
            self.stop(bus)
            raise RuntimeError(f"the accessibility bus did not start (install at-spi2-core): {e}") from e
        # The session's services, there before the run: not counted as the run's.
        bus.session_pids = set(process_tree(bus.pid))
        return bus, address

    def start_accessibility_bus(self, address):
        """A desktop session has the accessibility bus (at-spi-bus-launcher and a bus of its
        own) and its registry running before any program starts. A fresh session bus has
        neither: the first GTK or WebKit process to ask for it would start both and wait for
        them, a cost a user's desktop does not have and that Chromium (which does not ask)
        never pays. So it is started here, before every run's clock, for every column alike."""
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)

        def call(where, dest, path, method, *args):
            return subprocess.run(["gdbus", "call", *where, "--dest", dest, "--object-path", path, "--method", method,
                                   *args], env=env, capture_output=True, text=True, check=True, timeout=30).stdout

        reply = call(["--session"], "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
        a11y = reply.split("'")[1]  # ('unix:path=...,guid=...',)
        call(["--address", a11y], "org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.StartServiceByName", "org.a11y.atspi.Registry", "0")

    def run_once(self, which, index, isolated, calls, idle_seconds):
        """One run of the page. `isolated`: serve it with the cross-origin isolation headers;
        `calls`: after the idle reading, let the page run its calls."""
        server = Server(self.args.port, self.config, isolated)
        tag = "isolated" if isolated else "plain"
        log = open(os.path.join(self.tmp, f"{which}-{tag}-{index}.log"), "wb")
        bus, address = self.start_bus()
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)
        proc = None
        try:
            started = time.monotonic()
            proc = subprocess.Popen(self.command(which), env=env, stdout=log, stderr=log, start_new_session=True)
            alive = lambda: proc.poll() is None
            ready = server.wait("ready", 60, alive)
            if ready is None:
                raise RuntimeError(f"{which}: no ready report (see {log.name})")
            # At rest: the page is loaded and waits for /go; nothing else happens.
            deadline = ready[0] + idle_seconds
            while time.monotonic() < deadline and alive():
                time.sleep(0.1)
            if not alive():
                raise RuntimeError(f"{which}: ended while at rest (see {log.name})")
            tree = self.run_tree(proc, bus)
            at_rest = pss_by_process(tree)
            results = {"idlePss": sum(pss for _, pss in at_rest), "idleProcesses": [name for name, _ in at_rest],
                       "idlePssByProcess": at_rest}
            server.release(calls)
            if calls:
                done = server.wait("results", RUN_TIMEOUT, alive)
                if done is None:
                    raise RuntimeError(f"{which}: no results (see {log.name})")
                if "error" in done[1]:
                    raise RuntimeError(f"{which}: the page failed: {done[1]['error']}")
                results.update(done[1])
                tree = self.run_tree(proc, bus)
            memory, names = peak_memory(tree)
            results["startToReadyMs"] = (ready[0] - started) * 1000
            results["startToRequestMs"] = (server.events["request"][0] - started) * 1000
            results["peakMemory"] = memory
            results["processes"] = names
            return results
        finally:
            self.end_run(server, proc, bus, log)

    def run_windows(self, index, popups, retries, idle_seconds):
        """What closed windows leave behind, in the program alone and without the isolation
        headers: the processes at rest and their summed PSS after a fresh start, after the page
        opened `popups` windows of its own site one after the other and closed each once it
        had loaded, and after `retries` visits that failed (a refused connection) each followed
        by Retry, which replaces the web view. Every reading comes `idle_seconds` after the
        step, with the page at rest."""
        server = Server(self.args.port, self.config, False)
        log = open(os.path.join(self.tmp, f"windows-{index}.log"), "wb")
        bus, address = self.start_bus()
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)
        proc = None
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            refused = f"http://127.0.0.1:{s.getsockname()[1]}/"
        try:
            proc = subprocess.Popen(self.command("quorvel"), env=env, stdout=log, stderr=log, start_new_session=True)
            alive = lambda: proc.poll() is None

            def reading(step):
                time.sleep(idle_seconds)
                if not alive():
                    raise RuntimeError(f"windows: ended before the reading {step!r} (see {log.name})")
                tree = self.run_tree(proc, bus)
                return {"step": step, "pssByProcess": pss_by_process(tree)}

            def ready(what):
                if server.wait("ready", 60, alive) is None:
                    raise RuntimeError(f"windows: no ready report {what} (see {log.name})")

            ready("at the start")
            readings = [reading("fresh start")]
            server.step({"popups": popups})
            if server.wait("popups-closed", RUN_TIMEOUT, alive) is None:
                raise RuntimeError(f"windows: the popups were not closed (see {log.name})")
            readings.append(reading(f"after {popups} popups opened and closed"))
            for _ in range(retries):
                server.forget("ready")
                server.step({"leave": refused})
                # The refused connection fails at once; the overlay then offers Retry, which
                # the benchmark build presses on SIGUSR1.
                time.sleep(2)
                os.kill(proc.pid, signal.SIGUSR1)
                ready("after Retry")
            readings.append(reading(f"after {retries} failed visits, each retried"))
            return readings
        finally:
            self.end_run(server, proc, bus, log)

    def cost_run(self, which, page, index):
        """What one page costs in one program: start to the page's request and to its load,
        summed PSS 15 s after the load, CPU (the program's processes and, apart, the X server)
        in the 30 s after the load; then, on the documentation page, CPU of 20 wheel steps down
        (one each 100 ms) and the 5 s after them; on the animations page, CPU from the start of
        the animations to 3 s after their end."""
        server = CostServer(self.args.port, page)
        log = open(os.path.join(self.tmp, f"cost-{which}-{page}-{index}.log"), "wb")
        bus, address = self.start_bus()
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)
        proc = None
        try:
            started = time.monotonic()
            proc = subprocess.Popen(self.command(which), env=env, stdout=log, stderr=log, start_new_session=True)
            alive = lambda: proc.poll() is None
            ready = server.wait("ready", 60, alive)
            if ready is None:
                raise RuntimeError(f"{which}: no load report from the {page} page (see {log.name})")
            tree = lambda: self.run_tree(proc, bus)

            def cpu():
                return cpu_seconds(tree()), cpu_seconds([self.xvfb.pid])

            def until(moment):
                while time.monotonic() < moment and alive():
                    time.sleep(0.05)
                if not alive():
                    raise RuntimeError(f"{which}: ended on the {page} page (see {log.name})")

            c0 = cpu()
            until(ready[0] + 15)
            pss = sum(p for _, p in pss_by_process(tree()))
            written = sum(p for _, p in pss_by_process(tree(), "Pss_Dirty:"))
            until(ready[0] + 30)
            c1 = cpu()
            results = {"startToRequestMs": (server.events["request"][0] - started) * 1000,
                       "startToLoadMs": (ready[0] - started) * 1000, "idlePss": pss, "idleWritten": written,
                       "cpuAfterLoad": c1[0] - c0[0], "xAfterLoad": c1[1] - c0[1]}
            if page == "doc":
                subprocess.run(["xdotool", "mousemove", "640", "400"], env=env, check=True)
                time.sleep(1)
                c2 = cpu()
                subprocess.run(["xdotool", "click", "--repeat", "20", "--delay", "100", "5"], env=env, check=True)
                until(time.monotonic() + 5)
                c3 = cpu()
                results.update(cpuScroll=c3[0] - c2[0], xScroll=c3[1] - c2[1])
            if page == "animations":
                c2 = cpu()
                server.step({"animate": True})
                if server.wait("animated", 30, alive) is None:
                    raise RuntimeError(f"{which}: the animations did not end (see {log.name})")
                until(time.monotonic() + 3)
                c3 = cpu()
                results.update(cpuAnimations=c3[0] - c2[0], xAnimations=c3[1] - c2[1])
            return results
        finally:
            self.end_run(server, proc, bus, log)

    def end_run(self, server, proc, bus, log):
        server.release(False)  # never leave the page's request hanging
        if proc:
            self.stop(proc)
        self.stop(bus)
        log.close()
        server.shutdown()
        server.server_close()

    @staticmethod
    def run_tree(proc, bus):
        """The run's processes: the program's tree and whatever its bus started for it, not
        the bus and the desktop's services that ran before the run."""
        session = getattr(bus, "session_pids", {bus.pid})
        return process_tree(proc.pid) + [p for p in process_tree(bus.pid) if p not in session]

    @staticmethod
    def stop(proc):
        tree = process_tree(proc.pid)
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        # The next run starts only when every process of this one is gone.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in tree):
            time.sleep(0.05)

    def dispatch_figures(self):
        bench = os.path.join(self.build, "bench", "bridge_bench")
        if not os.path.exists(bench):
            return {}
        cmd = [bench, "--benchmark_filter=BM_GetWorkspaceRoot|BM_FileExists", "--benchmark_repetitions=5",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"]
        if self.args.cpus:
            cmd = ["taskset", "-c", self.args.cpus] + cmd
        out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
        figures = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
                figures[b["run_name"]] = b["real_time"] * scale
        return figures


def call_figures(results):
    reads = results["readFileMs"]
    return {
        "small round trip p50 (ms)": results["smallRoundTripMs"]["p50"],
        "small round trip p99 (ms)": results["smallRoundTripMs"]["p99"],
        "100 in flight (ms per call)": 1000 / results["callsPerSecond"],
        "readFile 1 MiB (ms)": reads["read-1mib.txt"]["p50"],
        "readFile 10 MiB (ms)": reads["read-10mib.txt"]["p50"],
        "pickFiles 8 MiB (ms)": results["pickFilesMs"]["p50"],
    }


def start_figures(results, after_calls):
    return {
        "start to page request (ms)": results["startToRequestMs"],
        "start to ready (ms)": results["startToReadyMs"],
        "idle memory, summed PSS (MiB)": results["idlePss"] / MIB,
        "processes at rest": len(results["idleProcesses"]),
        ("peak memory after the calls (MiB)" if after_calls else "peak memory (MiB)"): results["peakMemory"] / MIB,
    }


def isolated_figures(results):
    return {**call_figures(results), **start_figures(results, True)}


def plain_figures(results):
    return start_figures(results, False)


TARGETS = {
    "small round trip p50 (ms)": 1.2,
    "pickFiles 8 MiB (ms)": 1.3,
    "start to ready (ms)": 0.95,
    "idle memory, summed PSS (MiB)": 0.65,
}


def table(pairs, figures, title):
    rows = []
    names = list(figures(pairs[0][0]).keys())
    for name in names:
        a = [figures(b)[name] for b, _ in pairs]
        b = [figures(q)[name] for _, q in pairs]
        ratios = [y / x for x, y in zip(a, b)]
        rows.append((name, statistics.median(a), statistics.median(b), statistics.median(ratios), TARGETS.get(name)))
    head = f"{title:36} {'baseline':>10} {'quorvel':>10} {'ratio':>7}  target"
    lines = [head, "-" * len(head) + "-------"]
    for name, a, b, r, target in rows:
        verdict = ""
        if target:
            verdict = f"<= {target:.2f}x  " + ("met" if r <= target else "MISSED")
        lines.append(f"{name:36} {a:10.3f} {b:10.3f} {r:6.2f}x  {verdict}")
    return "\n".join(lines)


def dispatch_lines(dispatch):
    lines = []
    for name, micros in sorted(dispatch.items()):
        label = "in-process " + name.replace("BM_", "") + " (us)"
        lines.append(f"{label:36} {'':>10} {micros:10.3f} {'':>7}  < 5 us  " + ("met" if micros < 5 else "MISSED"))
    return "\n".join(lines)


def windows_lines(runs):
    """The readings of run_windows, medians over the runs, against the fresh start."""
    steps = [r["step"] for r in runs[0]]
    head = f"{'closed windows, quorvel alone':44} {'processes':>9} {'web':>4} {'PSS (MiB)':>10} {'vs fresh':>9}"
    lines = [head, "-" * len(head)]
    fresh = statistics.median(sum(pss for _, pss in run[0]["pssByProcess"]) for run in runs) / MIB
    for i, step in enumerate(steps):
        found = [run[i]["pssByProcess"] for run in runs]
        count = statistics.median(len(f) for f in found)
        web = statistics.median(sum(1 for name, _ in f if name.startswith("WebKitWebProces")) for f in found)
        pss = statistics.median(sum(p for _, p in f) for f in found) / MIB
        lines.append(f"{step:44} {count:9.0f} {web:4.0f} {pss:10.1f} {pss / fresh:8.2f}x")
    return "\n".join(lines)


COST_FIGURES = (
    ("start to page request (ms)", lambda r: r["startToRequestMs"]),
    ("start to load (ms)", lambda r: r["startToLoadMs"]),
    ("summed PSS 15 s after load (MiB)", lambda r: r["idlePss"] / MIB),
    ("  of it written (Pss_Dirty) (MiB)", lambda r: r["idleWritten"] / MIB),
    ("CPU in the 30 s after load (s)", lambda r: r["cpuAfterLoad"]),
    ("  X server's part of it (s)", lambda r: r["xAfterLoad"]),
    ("CPU, program and X (s)", lambda r: r["cpuAfterLoad"] + r["xAfterLoad"]),
    ("CPU of 20 wheel steps and 5 s (s)", lambda r: r["cpuScroll"] + r["xScroll"]),
    ("CPU of the animations and 3 s (s)", lambda r: r["cpuAnimations"] + r["xAnimations"]),
)


def cost_lines(rounds, columns):
    """One table per page: the median of every figure per program, and the median of the
    rounds' ratios of quorvel (and of the build before, if any) to Chromium and to the bare
    window. A ratio's denominator below 0.01 s of CPU is taken as 0.01 s."""
    lines = []
    ratios = [(a, b) for a in ("quorvel", "before") if a in columns for b in ("chromium", "baseline")]
    for page in COST_PAGES:
        runs = [r[page] for r in rounds if page in r]
        if not runs:
            continue
        head = f"{'page: ' + page:38}" + "".join(f"{c:>10}" for c in columns) + \
            "".join(f"{a[:6] + '/' + b[:6]:>16}" for a, b in ratios)
        lines += ["", head, "-" * len(head)]
        for name, figure in COST_FIGURES:
            try:
                values = {c: [figure(run[c]) for run in runs] for c in columns}
            except KeyError:
                continue
            row = f"{name:38}" + "".join(f"{statistics.median(values[c]):10.2f}" for c in columns)
            for a, b in ratios:
                floor = 0.01 if "(s)" in name else 0
                pairs = [x / max(y, floor) if max(y, floor) else float("nan") for x, y in zip(values[a], values[b])]
                row += f"{statistics.median(pairs):15.2f}x"
            lines.append(row)
    return "\n".join(lines)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with src/quorvel and bench/baseline_webview")
    parser.add_argument("--pairs", type=int, default=3, help="baseline/program pairs, run A B A B")
    parser.add_argument("--port", type=int, default=47613)
    parser.add_argument("--calls", type=int, default=5000, help="sequential small calls per run")
    parser.add_argument("--read-repeat", type=int, default=10)
    parser.add_argument("--pick-repeat", type=int, default=10)
    parser.add_argument("--cpus", help="taskset CPU list for every process of a run, e.g. 0-1")
    parser.add_argument("--program", help="another command for the second column ({url}: the page)")
    parser.add_argument("--idle", type=float, default=15, help="seconds at rest before the idle memory reading")
    parser.add_argument("--window-runs", type=int, default=1,
                        help="runs of the program alone that open and close windows (0: none)")
    parser.add_argument("--cost-rounds", type=int, default=0,
                        help="rounds of the page-cost comparison with Chromium's app mode (0: none)")
    parser.add_argument("--cost-before", help="another build of the program for the page-cost comparison's last "
                        "column (its APP_BASE_URL on the same port)")
    parser.add_argument("--json", help="write every run's figures here")
    args = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="quorvel-bench-")
    runner = None
    try:
        runner = Runner(args, tmp)
        runner.start_xvfb()
        load_before = load_average()
        # One pair first whose figures are dropped: fonts, caches and the profile are warm
        # for every counted run alike.
        for which in ("baseline", "quorvel") if args.pairs else ():
            print(f"warm-up: {which} ...", file=sys.stderr, flush=True)
            runner.run_once(which, "warmup", True, True, 1)
        isolated, plain = [], []
        for i in range(args.pairs):
            for isolation, pairs, figures in ((True, isolated, isolated_figures), (False, plain, plain_figures)):
                pair = []
                for which in ("baseline", "quorvel"):
                    tag = "isolated" if isolation else "plain"
                    print(f"run {i + 1}/{args.pairs}: {which}, {tag} ...", file=sys.stderr, flush=True)
                    pair.append(runner.run_once(which, i, isolation, isolation, args.idle))
                pairs.append(tuple(pair))
                f, g = figures(pair[1]), figures(pair[0])
                print("  " + ", ".join(f"{k.split(' (')[0]} {g[k]:.3f}/{f[k]:.3f}" for k in f), file=sys.stderr,
                      flush=True)
        cost = []
        columns = ["baseline", "chromium", "quorvel"] + (["before"] if args.cost_before else [])
        if args.cost_rounds:
            for which in columns:  # warm-up, dropped: fonts, caches and the page files are warm for all
                print(f"cost warm-up: {which} ...", file=sys.stderr, flush=True)
                runner.cost_run(which, "small", "warmup")
        for i in range(args.cost_rounds):
            found = {}
            for page in COST_PAGES:
                found[page] = {}
                for which in columns:
                    print(f"cost {i + 1}/{args.cost_rounds}: {page}, {which} ...", file=sys.stderr, flush=True)
                    found[page][which] = runner.cost_run(which, page, i)
                print("  " + ", ".join(f"{w} {r['cpuAfterLoad'] + r['xAfterLoad']:.2f} s" for w, r in
                                       found[page].items()), file=sys.stderr, flush=True)
            cost.append(found)
        windows = []
        for i in range(args.window_runs):
            print(f"windows {i + 1}/{args.window_runs}: quorvel, popups and Retry ...", file=sys.stderr, flush=True)
            windows.append(runner.run_windows(i, 10, 3, args.idle))
        dispatch = runner.dispatch_figures()
        cpu = subprocess.run(["sh", "-c", "lscpu | sed -n 's/^Model name: *//p'"], capture_output=True,
                             text=True).stdout.strip()
        print(f"\n{args.pairs} pairs run A B A B, each pair with and then without the isolation headers; "
              f"medians; ratio = median of the pairs' quorvel/baseline (for '100 in flight' the time per "
              f"call). Idle memory {args.idle} s after the ready report. {os.cpu_count()} CPUs: {cpu}. "
              f"Load average before {load_before}, after {load_average()}. "
              + (f"Timer step in the page: {isolated[0][0]['timerResolutionMs']} ms." if isolated else "") + "\n")
        if isolated:
            print(table(isolated, isolated_figures, "with cross-origin isolation"))
            print(dispatch_lines(dispatch))
            print()
            print(table(plain, plain_figures, "without cross-origin isolation"))
            print("\nprocesses at rest: baseline " + ", ".join(plain[0][0]["idleProcesses"]) + "; quorvel " +
                  ", ".join(plain[0][1]["idleProcesses"]) + " (without isolation, first pair)")
        if windows:
            print()
            print(windows_lines(windows))
        if cost:
            print(f"\nWhat a page costs: {args.cost_rounds} rounds, each program in turn on each page "
                  f"({', '.join(columns)}); medians, and medians of the rounds' ratios. Load average "
                  f"before {load_before}, after {load_average()}.")
            print(cost_lines(cost, columns))
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"isolated": isolated, "plain": plain, "windows": windows, "dispatchMicros": dispatch,
                           "cost": cost}, f,
                          indent=1)
    except RuntimeError as e:
        for name in sorted(os.listdir(tmp)):
            if name.endswith(".log"):
                with open(os.path.join(tmp, name), errors="replace") as f:
                    print(f"--- {name} (last lines)\n" + "".join(f.readlines()[-20:]), file=sys.stderr)
        sys.exit(f"run_e2e: {e}")
    finally:
        if runner and runner.xvfb:
            runner.xvfb.terminate()
            runner.xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
