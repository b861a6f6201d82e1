#!/usr/bin/env python3
"""Faults of the file system under the bridge, on the real file system.

Drives the headless driver (quorvel-bridge --concurrent, argument 1) request by request and
breaks things between and during the requests: a folder that becomes unreadable, a root
deleted while requests run, a file replaced by a folder (and a folder by a file), a full
file system and a session folder that cannot be created. Each request must get its reply
(an error code where something failed), the same process must go on serving the next
ones, and no file that was there loses content.

Permission cases run the driver as an unprivileged user (root ignores permission bits);
the full file system needs a tmpfs mount. Either is skipped where it cannot be had.

    faults_test.py PATH/TO/quorvel-bridge [unittest options]
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BRIDGE = None
NOBODY = 65534
WAIT = 30    # seconds for a reply that must come
QUIET = 1.0  # seconds of watching for a reply that must not come
PREFIX = "window.__quorvelResolveDesktop("


def can_drop_privileges():
    return os.geteuid() == 0 and shutil.which("setpriv") and subprocess.run(
        ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "true"]).returncode == 0


class Bridge:
    """One driver process; requests go in one per line, replies come back by requestId."""

    def __init__(self, home, as_nobody=False):
        command = [BRIDGE, "--concurrent"]
        if as_nobody:
            command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command
        env = dict(os.environ, HOME=home)
        env.pop("USERPROFILE", None)
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.replies = {}
        self.cond = threading.Condition()
        self.stderr = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()
        self.next_id = 0

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            assert line.startswith(PREFIX) and line.endswith(");"), line
            reply = json.loads(line[len(PREFIX):-2])
            with self.cond:
                self.replies.setdefault(reply["requestId"], []).append(reply)
                self.cond.notify_all()

    def send(self, action, **members):
        self.next_id += 1
        request_id = f"r{self.next_id}"
        self.proc.stdin.write(json.dumps(dict(action=action, requestId=request_id, **members)) + "\n")
        self.proc.stdin.flush()
        return request_id

    def wait(self, request_id, timeout=WAIT):
        """The reply to `request_id`, less its requestId and `cancelled` = false."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while request_id not in self.replies:
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise AssertionError(f"no reply to {request_id}; stderr: {''.join(self.stderr)}")
                self.cond.wait(min(left, 0.2))
            reply = dict(self.replies[request_id][0])
        del reply["requestId"]
        if reply.get("cancelled") is False:
            del reply["cancelled"]
        return reply

    def ask(self, action, **members):
        return self.wait(self.send(action, **members))

    def no_reply(self, request_id):
        time.sleep(QUIET)
        with self.cond:
            return request_id not in self.replies

    def close(self):
        """Ends the input; the driver exits once every request is handled. Returns how many
        replies each request got."""
        self.proc.stdin.close()
        try:
            code = self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = "killed"
        self.proc.stdout.close()
        self.proc.stderr.close()
        problems = [line for line in self.stderr if "AddressSanitizer" in line or "runtime error" in line]
        assert not problems, problems
        return code


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def tree(folder):
    """Every entry below `folder`, relative, sorted."""
    out = []
    for parent, dirs, files in os.walk(folder):
        for name in dirs + files:
            out.append(os.path.relpath(os.path.join(parent, name), folder))
    return sorted(out)


class FaultsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-faults-")
        os.chmod(self.tmp, 0o755)
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.bridges = []
        self.mounted = None

    def tearDown(self):
        for b in self.bridges:
            if b.proc.poll() is None:
                b.proc.kill()
                b.proc.wait()
            for stream in (b.proc.stdin, b.proc.stdout, b.proc.stderr):
                try:
                    stream.close()
                except (OSError, ValueError):
                    pass
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=False)
        for parent, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                os.chmod(os.path.join(parent, d), 0o755)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def bridge(self, as_nobody=False, home=None):
        b = Bridge(home or self.home, as_nobody)
        self.bridges.append(b)
        return b

    def test_paths_the_system_refuses_each_get_one_answer(self):
        ws = os.path.join(self.tmp, "ws")
        write(os.path.join(ws, "a"), "keep")
        b = self.bridge()
        self.assertEqual(b.ask("setWorkspaceRoot", rootPath=ws), {"result": True})
        for path in ["n" * 300, "a\0b", "a\0"]:
            self.assertEqual(b.ask("fileExists", path=path), {"result": False}, path)
            self.assertEqual(b.ask("readFile", path=path), {"error": "read_failed"}, path)
        # A name cut at the NUL would be "a": it is refused and "a" keeps its content.
        self.assertEqual(b.ask("writeFile", path="a\0b", content="lost"), {"error": "write_failed:22"})
        self.assertEqual(b.ask("writeFile", path="a\0", content="lost"), {"error": "write_failed:22"})
        self.assertEqual(b.ask("writeFile", path="n" * 300, content="x"), {"error": "write_failed:36"})
        self.assertEqual(b.close(), 0)
        self.assertEqual(read(os.path.join(ws, "a")), "keep")
        self.assertEqual(tree(ws), ["a"])

    def test_a_folder_that_becomes_unreadable(self):
        if not can_drop_privileges() and os.geteuid() == 0:
            self.skipTest("running as root, which ignores permission bits, and setpriv is unavailable")
        ws = os.path.join(self.tmp, "ws")
        write(os.path.join(ws, "locked", "a.txt"), "keep a")
        write(os.path.join(ws, "open.txt"), "keep open")
        write(os.path.join(ws, "sealed.txt"), "keep sealed")
        if os.geteuid() == 0:
            subprocess.run(["chown", "-R", f"{NOBODY}:{NOBODY}", ws, self.home], check=True)
        b = self.bridge(as_nobody=os.geteuid() == 0)
        self.assertEqual(b.ask("setWorkspaceRoot", rootPath=ws), {"result": True})
        self.assertEqual(b.ask("readFile", path="locked/a.txt"), {"result": "keep a"})

        os.chmod(os.path.join(ws, "locked"), 0)
        os.chmod(os.path.join(ws, "sealed.txt"), 0)
        self.assertEqual(b.ask("readFile", path="locked/a.txt"), {"error": "read_failed"})
        self.assertEqual(b.ask("writeFile", path="locked/a.txt", content="lost"), {"error": "write_failed:13"})
        self.assertEqual(b.ask("writeFile", path="locked/new/b.txt", content="x"), {"error": "write_failed:13"})
        self.assertEqual(b.ask("readFile", path="sealed.txt"), {"error": "read_failed"})
        self.assertEqual(b.ask("writeFile", path="sealed.txt", content="lost"), {"error": "write_failed:13"})
        self.assertEqual(b.ask("fileExists", path="sealed.txt"), {"result": True})
        # No file can be reached in a folder the program may not search.
        self.assertEqual(b.ask("fileExists", path="locked/a.txt"), {"result": False})
        # The same process goes on serving.
        self.assertEqual(b.ask("readFile", path="open.txt"), {"result": "keep open"})
        self.assertEqual(b.ask("writeFile", path="open.txt", content="changed"), {"result": True})
        self.assertEqual(b.close(), 0)

        os.chmod(os.path.join(ws, "locked"), 0o755)
        os.chmod(os.path.join(ws, "sealed.txt"), 0o644)
        self.assertEqual(read(os.path.join(ws, "locked", "a.txt")), "keep a")
        self.assertEqual(read(os.path.join(ws, "sealed.txt")), "keep sealed")
        self.assertEqual(read(os.path.join(ws, "open.txt")), "changed")
        self.assertEqual(tree(ws), ["locked", "locked/a.txt", "open.txt", "sealed.txt"])

    def test_a_root_deleted_while_requests_run(self):
        ws = os.path.join(self.tmp, "ws")
        for i in range(40):
            write(os.path.join(ws, "old", f"{i}.txt"), f"old {i}")
        b = self.bridge()
        self.assertEqual(b.ask("setWorkspaceRoot", rootPath=ws), {"result": True})
        written = {}
        sent = []
        for i in range(600):
            if i == 150:
                shutil.rmtree(ws, ignore_errors=True)
            kind = i % 4
            if kind == 0:
                path = f"new/{i % 7}/{i}.txt"
                written[path] = f"content {i} " + "\u00e9" * (i * 37 % 4000)
                sent.append((b.send("writeFile", path=path, content=written[path]), "writeFile", path))
            elif kind == 1:
                path = f"old/{i % 40}.txt"
                sent.append((b.send("readFile", path=path), "readFile", path))
            elif kind == 2:
                sent.append((b.send("fileExists", path=f"old/{i % 40}.txt"), "fileExists", None))
            else:
                sent.append((b.send("getWorkspaceRoot"), "getWorkspaceRoot", None))
        for request_id, action, path in sent:
            reply = b.wait(request_id)
            with self.subTest(action=action, path=path):
                if action == "writeFile":
                    # Either written (the folders are made again) or refused with a code.
                    self.assertTrue(reply == {"result": True} or re.fullmatch(r"write_failed:\d+", reply.get("error", "")),
                                    reply)
                elif action == "readFile":
                    self.assertIn(reply, ({"result": "old " + path[4:-4]}, {}, {"error": "read_failed"}))
                elif action == "fileExists":
                    self.assertIn(reply, ({"result": True}, {"result": False}))
                else:
                    self.assertEqual(reply, {"result": ws})
        with b.cond:
            self.assertTrue(all(len(r) == 1 for r in b.replies.values()))
        # Still serving: a write after the deletion makes the root again.
        self.assertEqual(b.ask("writeFile", path="after.txt", content="after"), {"result": True})
        self.assertEqual(b.ask("readFile", path="after.txt"), {"result": "after"})
        self.assertEqual(b.close(), 0)
        # Every file there is whole: an old one or the exact text of a write, no temporary files.
        for name in tree(ws):
            full = os.path.join(ws, name)
            if os.path.isdir(full):
                continue
            text = read(full)
            if name.startswith("new/"):
                self.assertEqual(text, written[name], name)
            else:
                self.assertIn(name, ("after.txt",) + tuple(f"old/{i}.txt" for i in range(40)))

    def test_a_file_replaced_by_a_folder_and_a_folder_by_a_file(self):
        ws = os.path.join(self.tmp, "ws")
        b = self.bridge()
        self.assertEqual(b.ask("setWorkspaceRoot", rootPath=ws), {"result": True})
        self.assertEqual(b.ask("writeFile", path="a.txt", content="first"), {"result": True})
        self.assertEqual(b.ask("writeFile", path="d/x.txt", content="in d"), {"result": True})

        os.remove(os.path.join(ws, "a.txt"))
        write(os.path.join(ws, "a.txt", "inner.txt"), "inner")
        shutil.rmtree(os.path.join(ws, "d"))
        write(os.path.join(ws, "d"), "d is a file now")

        self.assertEqual(b.ask("readFile", path="a.txt"), {})
        self.assertEqual(b.ask("fileExists", path="a.txt"), {"result": False})
        self.assertEqual(b.ask("writeFile", path="a.txt", content="lost"), {"error": "write_failed:21"})  # EISDIR
        self.assertEqual(b.ask("readFile", path="d/x.txt"), {})
        self.assertEqual(b.ask("fileExists", path="d/x.txt"), {"result": False})
        self.assertEqual(b.ask("writeFile", path="d/x.txt", content="lost"), {"error": "write_failed:20"})  # ENOTDIR
        self.assertEqual(b.ask("writeFile", path="a.txt/inner.txt", content="changed"), {"result": True})
        self.assertEqual(b.close(), 0)
        self.assertEqual(read(os.path.join(ws, "a.txt", "inner.txt")), "changed")
        self.assertEqual(read(os.path.join(ws, "d")), "d is a file now")
        self.assertEqual(tree(ws), ["a.txt", "a.txt/inner.txt", "d"])

    def test_a_full_file_system(self):
        full = os.path.join(self.tmp, "full")
        os.mkdir(full)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k,mode=0755", "quorvel-faults", full],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)")
        self.mounted = full
        ws = os.path.join(full, "ws")
        write(os.path.join(ws, "doc.txt"), "old content")
        session_file = os.path.join(full, ".quorvel", "desktop-workspace-session.json")
        b = self.bridge(home=full)
        self.assertEqual(b.ask("setWorkspaceRoot", rootPath=ws), {"result": True})
        self.assertEqual(b.ask("persistWorkspaceSession", session={"old": True}), {"result": True})
        filler = os.path.join(full, "filler")
        subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=4096"], capture_output=True)

        big = "x" * 200_000
        self.assertEqual(b.ask("writeFile", path="doc.txt", content=big), {"error": "write_failed:28"})
        self.assertEqual(b.ask("writeFile", path="new.txt", content=big), {"error": "write_failed:28"})
        self.assertEqual(b.ask("persistWorkspaceSession", session={"new": big}), {"error": "persist_session_failed"})
        self.assertEqual(b.ask("readWorkspaceSession"), {"result": {"old": True}})
        self.assertEqual(b.ask("readFile", path="doc.txt"), {"result": "old content"})
        self.assertEqual(read(session_file), '{"old":true}')
        self.assertEqual(sorted(os.listdir(ws)), ["doc.txt"], "no temporary file is left")

        # Room again: the same process writes.
        os.remove(filler)
        self.assertEqual(b.ask("writeFile", path="doc.txt", content=big), {"result": True})
        self.assertEqual(b.ask("persistWorkspaceSession", session={"new": 1}), {"result": True})
        self.assertEqual(b.close(), 0)
        self.assertEqual(read(os.path.join(ws, "doc.txt")), big)
        self.assertEqual(read(session_file), '{"new":1}')

    def test_a_session_folder_that_cannot_be_created(self):
        ws = os.path.join(self.tmp, "ws")
        homes = {}
        # HOME is a file: the folder cannot be made below it.
        homes["home is a file"] = os.path.join(self.tmp, "home-file")
        write(homes["home is a file"], "keep home")
        # ".quorvel" is taken by a file.
        homes["folder name taken"] = os.path.join(self.tmp, "taken")
        write(os.path.join(homes["folder name taken"], ".quorvel"), "keep taken")
        for name, home in homes.items():
            with self.subTest(name):
                b = self.bridge(home=home)
                self.assertEqual(b.ask("setWorkspaceRoot", rootPath=ws), {"result": True})
                self.assertEqual(b.ask("persistWorkspaceSession", session={"rootPath": "/elsewhere"}),
                                 {"error": "persist_session_failed"})
                self.assertEqual(b.ask("readWorkspaceSession"), {})
                self.assertEqual(b.ask("getWorkspaceRoot"), {"result": ws})
                self.assertEqual(b.ask("writeFile", path="still.txt", content="served"), {"result": True})
                self.assertEqual(b.ask("persistWorkspaceSession", session=None), {"result": True})
                self.assertEqual(b.close(), 0)
        self.assertEqual(read(homes["home is a file"]), "keep home")
        self.assertEqual(read(os.path.join(homes["folder name taken"], ".quorvel")), "keep taken")
        self.assertEqual(read(os.path.join(ws, "still.txt")), "served")

        if can_drop_privileges():
            # A home the user may not write in.
            locked = os.path.join(self.tmp, "locked-home")
            os.mkdir(locked, 0o755)
            b = self.bridge(as_nobody=True, home=locked)
            self.assertEqual(b.ask("persistWorkspaceSession", session={"a": 1}), {"error": "persist_session_failed"})
            self.assertEqual(b.ask("readWorkspaceSession"), {})
            self.assertEqual(b.close(), 0)
            self.assertEqual(os.listdir(locked), [])


def main():
    global BRIDGE
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BRIDGE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
