#!/usr/bin/env python3
"""The real page under load, with the real engine: nothing lost, nothing doubled.

A page of the application sends a stream of mixed requests (file writes of 1 KB to 1 MiB,
reads, existence tests, root and session calls) keeping a fixed number in flight. It
checks every value against its own model of the workspace: a read or existence test made
while a write to the same file is under way may see the old or the new file, never a part
of one. Every promise must settle exactly once, every reply must arrive once, and the files
and the session file on disk must be exactly what was last written. The program's memory is
taken after the first 1,000 requests and after the last; the second must be within 10 % of
the first.

    load_e2e_test.py PATH/TO/webview_test_host [unittest options]

QUORVEL_LOAD_TOTAL (default 3000) and QUORVEL_LOAD_IN_FLIGHT (default 200) size the run;
the full campaign is QUORVEL_LOAD_TOTAL=10000. Figures go to standard output.
"""
import http.server
import json
import os
import tempfile
import time
import unittest
import urllib.parse

import e2e_env
from e2e_env import base

TOTAL = int(os.environ.get("QUORVEL_LOAD_TOTAL", "3000"))
IN_FLIGHT = int(os.environ.get("QUORVEL_LOAD_IN_FLIGHT", "200"))
CHECKPOINT = 1000
FILES = 128
UNIT = "abcdefghijklmnopqrstuvwxyz \u00e9\u2713\n"  # 33 bytes of UTF-8
UNIT_BYTES = len(UNIT.encode("utf-8"))
RUN_TIMEOUT = 3000  # seconds for the whole stream, however slow the build


def file_content(index, version, size):
    """What the page writes as `version` of file `index`: exactly `size` bytes of UTF-8."""
    head = f"f{index}#{version}#"
    units = (size - len(head)) // UNIT_BYTES
    return head + UNIT * units + "." * (size - len(head) - units * UNIT_BYTES)


LOAD_JS = """
<script>
const q = new URLSearchParams(location.search);
const TOTAL = +q.get('total'), IN_FLIGHT = +q.get('inflight'), CHECKPOINT = +q.get('checkpoint');
const ROOT = q.get('root'), FILES = +q.get('files');
const UNIT = %(unit)s, UNIT_BYTES = %(unit_bytes)d;
const SIZES = [1024, 4096, 16384, 65536, 262144, 1048576];
const SIZE_WEIGHTS = [30, 25, 20, 13, 8, 4];

let seed = 12345;
function random() {  // xorshift: the same stream on every run
  seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
}
function pick(weights) {
  let r = random() * weights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < weights.length; i++) { r -= weights[i]; if (r < 0) return i; }
  return weights.length - 1;
}
function content(index, version, size) {
  const head = 'f' + index + '#' + version + '#';
  const units = Math.floor((size - head.length) / UNIT_BYTES);
  return head + UNIT.repeat(units) + '.'.repeat(size - head.length - units * UNIT_BYTES);
}

// The model: what each file holds (null: no file), and the write under way, if any.
const disk = new Array(FILES).fill(null);
const writing = new Array(FILES).fill(null);
let session = undefined, sessionWriting = null, sessionCount = 0;

const seenReplies = new Set();
let replies = 0, duplicateReplies = 0;
const realResolve = window.__quorvelResolveDesktop;
window.__quorvelResolveDesktop = function (payload, text) {
  // The host may pass the reply as an object or as its JSON text, and a large text beside it.
  const reply = typeof payload === 'string' ? JSON.parse(payload) : payload;
  replies++;
  if (seenReplies.has(reply.requestId)) duplicateReplies++;
  seenReplies.add(reply.requestId);
  return realResolve(payload, text);
};

const counts = {};
const mismatches = [];
let started = 0, settled = 0, doubleSettled = 0, inFlight = 0;
function mismatch(what) { if (mismatches.length < 10) mismatches.push(what); }
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Starts one request; `check(value, failed)` judges its outcome.
function issue(kind, promise, check) {
  started++; inFlight++;
  counts[kind] = (counts[kind] || 0) + 1;
  let done = false;
  const settle = (value, failed) => {
    if (done) { doubleSettled++; return; }
    done = true; settled++; inFlight--;
    try { check(value, failed); } catch (e) { mismatch(kind + ': ' + e); }
    pump();
  };
  promise.then(v => settle(v, null), e => settle(undefined, e));
}

// Reads under way per file (and of the session): a write that starts while one of them
// waits may be what it sees.
const watchers = Array.from({length: FILES}, () => new Set());
const sessionWatchers = new Set();
function watch(set, allowed, promise) {
  set.add(allowed);
  return promise.finally(() => set.delete(allowed));
}

function next() {
  const api = quorvelDesktop;
  const op = pick([30, 30, 15, 8, 5, 6, 6]);
  const index = Math.floor(random() * FILES);
  const path = 'load/' + (index %% 4) + '/f' + index + '.txt';
  if (op === 0 && writing[index] === null) {
    const version = started;
    const size = SIZES[pick(SIZE_WEIGHTS)];
    const entry = {version: version, size: size, text: content(index, version, size)};
    writing[index] = entry;
    for (const allowed of watchers[index]) allowed.push(entry);
    issue('writeFile', api.writeFile(path, entry.text), (v, failed) => {
      if (failed || v !== undefined) mismatch('write ' + path + ': ' + failed);
      disk[index] = entry;
      writing[index] = null;
    });
  } else if (op <= 1) {
    const allowed = [disk[index]];
    if (writing[index] !== null) allowed.push(writing[index]);
    issue('readFile', watch(watchers[index], allowed, api.readFile(path)), (v, failed) => {
      const ok = !failed && allowed.some(x => x === null ? v === undefined : v === x.text);
      if (!ok) mismatch('read ' + path + ': ' + (failed || (v === undefined ? 'undefined' : String(v).slice(0, 40))));
    });
  } else if (op === 2) {
    const allowed = [disk[index]];
    if (writing[index] !== null) allowed.push(writing[index]);
    issue('fileExists', watch(watchers[index], allowed, api.fileExists(path)), (v, failed) => {
      if (failed || !allowed.some(x => v === (x !== null))) mismatch('exists ' + path + ': ' + (failed || v));
    });
  } else if (op === 3) {
    issue('getWorkspaceRoot', api.getWorkspaceRoot(), (v, failed) => {
      if (failed || v !== ROOT) mismatch('root: ' + (failed || v));
    });
  } else if (op === 4) {
    issue('setWorkspaceRoot', api.setWorkspaceRoot(ROOT), (v, failed) => {
      if (failed || v !== undefined) mismatch('set root: ' + failed);
    });
  } else if (op === 5) {
    const allowed = [session];
    if (sessionWriting) allowed.push(sessionWriting);
    issue('readWorkspaceSession', watch(sessionWatchers, allowed, api.readWorkspaceSession()), (v, failed) => {
      if (failed || !allowed.some(s => same(s, v))) mismatch('session: ' + (failed || JSON.stringify(v)));
    });
  } else if (sessionWriting === null) {
    const stored = {rootPath: ROOT, n: ++sessionCount, note: 'h\\u00e9llo'};
    sessionWriting = stored;
    for (const allowed of sessionWatchers) allowed.push(stored);
    issue('persistWorkspaceSession', api.persistWorkspaceSession(stored), (v, failed) => {
      if (failed || v !== undefined) mismatch('persist: ' + failed);
      session = stored;
      sessionWriting = null;
    });
  } else {
    issue('fileExists', api.fileExists('load/missing.txt'), (v, failed) => {
      if (failed || v !== false) mismatch('missing: ' + (failed || v));
    });
  }
}

let pausedAt = null;
let finished = false;
async function checkpoint(n) {
  await fetch('/checkpoint?n=' + n);
}
function pump() {
  if (finished) return;
  if (pausedAt !== null) {
    if (inFlight > 0) return;
    const n = pausedAt;
    pausedAt = -1;  // waiting for the checkpoint
    checkpoint(n).then(() => { pausedAt = null; pump(); });
    return;
  }
  if (pausedAt === -1) return;
  while (inFlight < IN_FLIGHT && started < TOTAL) {
    next();
    if (started === CHECKPOINT && started < TOTAL) { pausedAt = CHECKPOINT; return; }
  }
  if (started === TOTAL && inFlight === 0) {
    finished = true;
    checkpoint(TOTAL).then(() => report('load', {
      started: started, settled: settled, doubleSettled: doubleSettled, replies: replies,
      duplicateReplies: duplicateReplies, pendingLeft: Object.keys(window.__quorvelDesktopPending).length,
      mismatches: mismatches, counts: counts,
      disk: disk.map(x => x === null ? null : [x.version, x.size]), session: session === undefined ? null : session,
    }));
  }
}

(async () => {
  await quorvelDesktop.setWorkspaceRoot(ROOT);
  replies = 0;
  seenReplies.clear();
  report('load-started', Date.now());
  pump();
})();
</script>
"""


def process_memory(pid):
    """Resident memory in KiB of `pid`, and of `pid` with all its descendants."""
    def rss(p):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += rss(p)
        todo.extend(children.get(p, []))
    return rss(pid), total


class LoadHandler(base.PageHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/checkpoint":
            n = int(urllib.parse.parse_qs(url.query)["n"][0])
            self.server.on_checkpoint(n)
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()


class LoadTest(unittest.TestCase):
    def test_mixed_requests_under_load(self):
        reports = base.Reports()
        server = base.PageServer(reports)
        server.RequestHandlerClass = LoadHandler
        ws = tempfile.mkdtemp(dir=base.TMP)
        memory = {}
        times = {}
        host = None

        def on_checkpoint(n):
            time.sleep(0.5)  # let the last replies' memory go back
            memory[n] = process_memory(host.proc.pid)
            times[n] = time.monotonic()

        server.on_checkpoint = on_checkpoint
        server.pages["/load.html"] = base.page(LOAD_JS % {"unit": json.dumps(UNIT), "unit_bytes": UNIT_BYTES})
        query = urllib.parse.urlencode({"root": ws, "total": TOTAL, "inflight": IN_FLIGHT,
                                        "checkpoint": CHECKPOINT, "files": FILES})
        try:
            host = base.Host(server.origin + "/load.html?" + query, "load")
            reports.take("load-started")
            begin = time.monotonic()
            result = reports.take("load", timeout=RUN_TIMEOUT, alive=lambda: host.proc.poll() is None)
            elapsed = time.monotonic() - begin
        finally:
            if host:
                host.stop()
            server.shutdown()
            server.server_close()

        first = memory.get(min(CHECKPOINT, TOTAL))
        last = memory[TOTAL]
        print(f"\nload: {TOTAL} requests, {IN_FLIGHT} in flight, {elapsed:.1f} s "
              f"({TOTAL / elapsed:.0f} requests/s); kinds {result['counts']}")
        if first:
            print(f"load: program memory after {CHECKPOINT}: {first[0] / 1024:.1f} MiB "
                  f"(with web processes {first[1] / 1024:.1f} MiB); after {TOTAL}: {last[0] / 1024:.1f} MiB "
                  f"({last[1] / 1024:.1f} MiB); change {100 * (last[0] - first[0]) / first[0]:+.1f} %")

        self.assertEqual(result["mismatches"], [])
        self.assertEqual((result["started"], result["settled"], result["doubleSettled"]), (TOTAL, TOTAL, 0))
        self.assertEqual((result["replies"], result["duplicateReplies"], result["pendingLeft"]), (TOTAL, 0, 0))

        # The files on disk are what was written last, and nothing else is there.
        expected = {}
        for index, entry in enumerate(result["disk"]):
            if entry is not None:
                expected[f"load/{index % 4}/f{index}.txt"] = file_content(index, entry[0], entry[1])
        found = {}
        for folder, _, names in os.walk(ws):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, ws)] = f.read().decode("utf-8")
        self.assertEqual(sorted(found), sorted(expected))
        for path, text in expected.items():
            self.assertTrue(found[path] == text, f"{path} differs from the last write")
        session_file = os.path.join(base.ENV["HOME"], ".quorvel", "desktop-workspace-session.json")
        if result["session"] is not None:
            with open(session_file, encoding="utf-8") as f:
                self.assertEqual(f.read(), json.dumps(result["session"], separators=(",", ":"), ensure_ascii=False))

        if first and TOTAL > CHECKPOINT:
            self.assertLessEqual(abs(last[0] - first[0]), first[0] * 0.10,
                                 "the program's memory moved by more than 10 % after the first 1,000 requests")


if __name__ == "__main__":
    # In a sanitizer build, freed memory waits in AddressSanitizer's quarantine (256 MiB by
    # default) before it is reused; a small one keeps the memory figures about the program.
    asan = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0:quarantine_size_mb=16"
    e2e_env.run_suite(__doc__, {"ASAN_OPTIONS": asan.lstrip(":")})
