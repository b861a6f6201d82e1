#!/usr/bin/env python3
"""The window tests under a Wayland compositor: sway's headless backend, with keys typed on its
virtual keyboard (wtype), windows read and closed through sway's IPC (swaymsg) and the screen
taken with grim.

    wayland_e2e_test.py PATH/TO/webview_test_host [unittest options]

sway refuses to run as root; a root run starts it as the user "nobody" in a runtime folder of
that user's (and a /dev/shm of its own), and the program, as root, reaches its socket by its path. Windows float, as on a
desktop that does not tile, so that each has the size it asks for.
"""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_e2e_test as desktop  # noqa: E402  (the stand-in portal and the media page)
import webview_e2e_test as base  # noqa: E402

SWAY_CONFIG = """
xwayland disable
output HEADLESS-1 resolution 1280x800
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
"""

UNSAVED = """<script>
addEventListener('beforeunload', e => { if (window.dirty) { e.preventDefault(); e.returnValue = ''; } });
addEventListener('keydown', e => { if (e.key === 'x') { window.dirty = true; report('dirty', document.title); } });
</script>"""


class Sway:
    """A headless sway until stop()."""

    def __init__(self, tmp):
        self.runtime = tempfile.mkdtemp(prefix="quorvel-sway-")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        user = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.runtime, nobody.pw_uid, nobody.pw_gid)
            os.chmod(config, 0o644)
            # The compositor hands each client its key map in a file of /dev/shm, which "nobody"
            # may not be able to write where /dev/shm is not the usual world-writable tmpfs (a
            # system root made by debootstrap with /dev bound in): sway gets one of its own.
            user = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"', "_",
                    "setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        env = {"PATH": os.environ["PATH"], "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log = open(os.path.join(tmp, "sway.log"), "ab")
        self.proc = subprocess.Popen(user + ["sway", "-c", config], env=env, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + base.WAIT
        while not (self.ipc() and os.path.exists(self.socket())):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("sway did not start; see sway.log")
            time.sleep(0.1)

    def socket(self):
        return os.path.join(self.runtime, "wayland-1")

    def ipc(self):
        found = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
        return os.path.join(self.runtime, found[0]) if found else None

    def msg(self, *args):
        out = subprocess.run(["swaymsg", "-s", self.ipc(), *args], capture_output=True, text=True)
        return out.stdout

    def rects(self):
        """Every window sway shows: {title: (x, y, width, height)} on the output."""
        found = {}

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("app_id") is not None:
                rect = node["rect"]
                found[node.get("name") or ""] = (rect["x"], rect["y"], rect["width"], rect["height"])
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.msg("-t", "get_tree") or "{}"))
        return found

    def windows(self):
        """Every window sway shows: {title: (width, height)}."""
        return {title: rect[2:] for title, rect in self.rects().items()}

    def stop(self):
        self.proc.terminate()
        self.proc.wait(20)
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


SWAY = None


def wait_for(predicate, what, timeout=base.WAIT):
    deadline = time.monotonic() + timeout
    while not (value := predicate()):
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.2)
    return value


def keys(*args):
    """wtype on sway's virtual keyboard: to the window with the keyboard focus. Every wtype is a
    keyboard of its own, plugged in with its own key map; the window takes a moment to read that
    map, and a key sent before is lost, so the keys wait for it."""
    subprocess.run(["wtype", "-s", "400", *args], env=base.ENV, check=True)
    time.sleep(0.1)


def state_file():
    return os.path.join(base.ENV["XDG_STATE_HOME"], "quorvel", "window-state.json")


class WaylandTest(base.TwoOriginsTest):

    def start(self, path, title):
        h = base.Host(self.app.origin + path, title)
        self.hosts.append(h)
        h.wait_line("ready")
        if title:
            wait_for(lambda: title in SWAY.windows(), f"the window {title!r}")
        return h

    def mapped(self, h, name):
        h.send("mapped " + name)
        return h.wait_prefix("mapped: ") == "mapped: yes"

    def text(self, h, name):
        h.send("text " + name)
        return h.wait_prefix("text: ")[len("text: "):]

    def focus(self, title):
        SWAY.msg(f'[title="^{title}$"]', "focus")
        time.sleep(0.3)

    def close(self, title):
        """The compositor asks the window to close, as its close binding or a task bar does."""
        SWAY.msg(f'[title="^{title}$"]', "kill")

    def test_the_page_draws_and_keys_reach_it_and_the_find_bar(self):
        self.app.pages["/page.html"] = base.page("""<style>body { background: rgb(0, 128, 255); }</style>
<p>needle in a haystack</p><script>
addEventListener('keydown', e => { if (!e.ctrlKey) report('key', e.key); });
</script>""")
        h = self.start("/page.html", "Keys")
        self.focus("Keys")
        keys("a")
        self.assertEqual(self.reports.take("key"), "a")

        # What the compositor shows is the page (grim takes the output).
        shot = os.path.join(base.TMP, "wayland.png")
        subprocess.run(["grim", shot], env=base.ENV, check=True)
        out = subprocess.run(["convert", shot, "-crop", "1x1+640+500", "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        self.assertEqual(tuple(out), (0, 128, 255))

        keys("-M", "ctrl", "f", "-m", "ctrl")
        wait_for(lambda: self.mapped(h, "find-entry"), "the find bar")
        keys("needle")
        wait_for(lambda: self.text(h, "find-count") == "1 match", "the match count")
        keys("-k", "Escape")
        wait_for(lambda: not self.mapped(h, "find-entry"), "the find bar to close")
        keys("b")
        self.assertEqual(self.reports.take("key"), "b")  # the page has the keyboard again

    def test_popups_open_at_their_size_and_a_close_from_the_compositor_asks_about_unsaved_work(self):
        self.app.pages["/small.html"] = base.page("<title>Small popup</title><p>small</p>")
        self.app.pages["/page.html"] = base.page("<title>Notes</title><p>draft</p>" + UNSAVED + """<script>
addEventListener('keydown', e => {
  if (e.key === 'p') report('opened', window.open('/small.html', 'small', 'width=420,height=310') !== null);
});
</script>""")
        h = self.start("/page.html", "")
        wait_for(lambda: "Notes" in SWAY.windows(), "the main window's title")
        self.focus("Notes")
        keys("p")
        self.assertTrue(self.reports.take("opened"))
        size = wait_for(lambda: SWAY.windows().get("Small popup"), "the popup")
        self.assertEqual(size, (420, 310))
        # Nothing to lose in the popup: it closes at once.
        self.close("Small popup")
        wait_for(lambda: "Small popup" not in SWAY.windows(), "the popup to close")

        self.focus("Notes")
        keys("x")
        self.assertEqual(self.reports.take("dirty"), "Notes")
        self.close("Notes")
        wait_for(lambda: self.mapped(h, "script-dialog"), "the question to leave")
        self.assertEqual(self.text(h, "script-dialog-title"), "Leave this page?")
        keys("-k", "Escape")  # Stay
        wait_for(lambda: not self.mapped(h, "script-dialog"), "the question to go")
        time.sleep(base.QUIET)
        self.assertIn("Notes", SWAY.windows())
        self.assertIsNone(h.proc.poll())

        # Asked again, Enter leaves and ends the program.
        self.close("Notes")
        wait_for(lambda: self.mapped(h, "script-dialog"), "the question to leave")
        keys("-k", "Return")
        self.assertEqual(h.proc.wait(base.WAIT), 0)

    def test_the_desktops_dark_style_and_motion_reach_the_window(self):
        portal = desktop.BusService("portal")
        self.addCleanup(portal.stop)
        portal.set("org.freedesktop.appearance", "color-scheme", "uint32 1")
        portal.set("org.gnome.desktop.interface", "enable-animations", "false")
        self.app.pages["/media.html"] = desktop.MEDIA_PAGE
        h = self.start("/media.html", "Media")
        self.assertEqual(self.reports.take("media"), {"dark": True, "contrast": False, "reduced": True})
        h.send("setting gtk-enable-animations")
        self.assertEqual(h.wait_prefix("setting: "), "setting: no")
        portal.set("org.freedesktop.appearance", "color-scheme", "uint32 0")
        self.assertEqual(self.reports.take("media"), {"dark": False, "contrast": False, "reduced": True})

    def test_the_size_comes_back_after_a_restart(self):
        if os.path.exists(state_file()):
            os.remove(state_file())
        self.app.pages["/page.html"] = base.page("<p>sized</p>")
        h = self.start("/page.html", "Sized")
        SWAY.msg('[title="^Sized$"]', "resize", "set", "900", "600")
        wait_for(lambda: SWAY.windows().get("Sized") == (900, 600), "the resized window")
        time.sleep(1)  # GTK takes the new size in at its next frame
        self.close("Sized")
        self.assertEqual(h.proc.wait(base.WAIT), 0)
        with open(state_file()) as f:
            self.assertEqual(json.load(f), {"width": 900, "height": 600, "maximized": False})

        self.start("/page.html", "Sized")
        self.assertEqual(SWAY.windows().get("Sized"), (900, 600))


def main():
    global SWAY
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    base.HOST_BIN = os.path.abspath(sys.argv.pop(1))
    base.TMP = tempfile.mkdtemp(prefix="quorvel-e2e-wayland-")
    ok = False
    bus = None
    try:
        SWAY = Sway(base.TMP)
        env = base.isolated_env(base.TMP)
        # The socket by name in the program's own runtime folder, where WebKit's sandbox lets
        # its web processes reach it.
        os.symlink(SWAY.socket(), os.path.join(env["XDG_RUNTIME_DIR"], "wayland-0"))
        env.update({"WAYLAND_DISPLAY": "wayland-0", "GDK_BACKEND": "wayland"})
        # A session bus, as every Wayland session has (X runs get one started for their display).
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        base.ENV = env
        program = unittest.main(module="__main__", exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        if bus:
            bus.terminate()
            bus.wait()
            bus.stdout.close()
        if SWAY:
            SWAY.stop()
        if os.environ.get("QUORVEL_E2E_KEEP") == "1":
            print("kept", base.TMP, file=sys.stderr)
        else:
            shutil.rmtree(base.TMP, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
