#!/usr/bin/env python3
"""What the program takes from the desktop, with the real engine on the run's own session bus:
the dark style, high contrast and motion (from the Settings portal, or GNOME's settings where
no portal runs), switched while the program runs; the download folder of an account that has
none; menus where no compositing manager runs.

    desktop_e2e_test.py PATH/TO/webview_test_host [unittest options]

The portal and a dock are stand-ins on the bus (desktop_services.py); GNOME's settings are
the real dconf ones, written with `gsettings`. Colours are read off screenshots of the window.
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webview_e2e_test as base  # noqa: E402
from e2e_env import run_suite  # noqa: E402
from page_features_e2e_test import big_link, file_response  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # the system's, with GObject introspection, for the bus services

# The page reports what its media queries say, at load and at every change.
MEDIA_PAGE = base.page("""<p>media</p><script>
const queries = {dark: '(prefers-color-scheme: dark)', contrast: '(prefers-contrast: more)',
                 reduced: '(prefers-reduced-motion: reduce)'};
function state() {
  const s = {};
  for (const [name, query] of Object.entries(queries)) s[name] = matchMedia(query).matches;
  return s;
}
report('media', state());
for (const query of Object.values(queries)) matchMedia(query).addEventListener('change', () => report('media', state()));
</script>""")


class BusService:
    """One of desktop_services.py's stand-ins, until stop()."""

    def __init__(self, kind):
        self.proc = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "desktop_services.py"), kind],
                                     env=base.ENV, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1)
        assert self.proc.stdout.readline().strip() == "ready", f"the {kind} did not start"

    def set(self, namespace, key, value):
        self.proc.stdin.write(f"{namespace} {key} {value}\n")
        assert self.proc.stdout.readline().strip() == "ok"

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(20)
        self.proc.stdout.close()


def luminance(rgb):
    r, g, b = (c / 255 for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def pixels(wid, x, y, width, height):
    """The window's pixels in a rectangle (window coordinates), row by row, as (r, g, b)."""
    shot = os.path.join(base.TMP, "shot.png")
    subprocess.run(["import", "-window", wid, shot], env=base.ENV, check=True)
    out = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out), 3)]


class DesktopTest(base.TwoOriginsTest):

    def setUp(self):
        super().setUp()
        self.app.pages["/media.html"] = MEDIA_PAGE

    def start(self, path, title):
        h = base.Host(self.app.origin + path, title)
        self.hosts.append(h)
        return h

    def service(self, kind):
        s = BusService(kind)
        self.addCleanup(s.stop)
        return s

    def gsettings(self, *args):
        subprocess.run(["gsettings", "set", *args], env=base.ENV, check=True)

    def media(self, expected):
        """Waits for the page to report `expected` (a dict) from its media queries."""
        while (got := self.reports.take("media")) != expected:
            pass
        return got

    def wait_setting(self, h, name, expected):
        """Waits for GTK's boolean setting `name` to read `expected` ("yes" or "no")."""
        deadline = time.monotonic() + base.WAIT
        while True:
            h.send("setting " + name)
            if h.wait_prefix("setting: ") == "setting: " + expected:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"{name} never became {expected}")
            time.sleep(0.2)

    def keys(self, wid, combo):
        subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "120", "key", "--delay", "50", combo],
                       env=base.ENV, check=True)

    def find_bar_shades(self, h, wid):
        """The find bar's card, as the lightness of the card behind the field and the darkest
        lightness on the way up from there out of the card (its outline, if it has one)."""
        h.send("locate find-entry")
        _, x, y = h.wait_prefix("at: ")[4:].rsplit(" ", 2)
        x, y = int(x), int(y)
        # From above the field's text up past the card's edge, in the field's middle.
        column = pixels(wid, x, y - 40, 1, 28)
        return luminance(column[-1]), min(luminance(p) for p in column)

    def wait_shades(self, h, wid, check, what):
        deadline = time.monotonic() + base.WAIT
        while not check(*(shades := self.find_bar_shades(h, wid))):
            if time.monotonic() > deadline:
                raise AssertionError(f"the find bar never looked {what}: {shades}")
            time.sleep(0.3)

    def test_the_portal_s_style_contrast_and_motion_reach_the_program_and_its_pages_live(self):
        portal = self.service("portal")
        portal.set("org.freedesktop.appearance", "color-scheme", "uint32 1")
        h = self.start("/media.html", "Desktop")
        h.wait_line("ready")
        self.media({"dark": True, "contrast": False, "reduced": False})
        wid = h.window()
        self.keys(wid, "ctrl+f")
        self.wait_shades(h, wid, lambda card, _: card < 0.2, "dark")

        # The user picks the light style: page and card follow without a restart.
        portal.set("org.freedesktop.appearance", "color-scheme", "uint32 2")
        self.media({"dark": False, "contrast": False, "reduced": False})
        self.wait_shades(h, wid, lambda card, edge: card > 0.8 and edge > 0.6, "light")

        # High contrast: the card gets a dark outline. WebKitGTK has no prefers-contrast: more
        # to give the page.
        portal.set("org.freedesktop.appearance", "contrast", "uint32 1")
        self.wait_shades(h, wid, lambda card, edge: card > 0.8 and edge < 0.4, "outlined")

        # No animations: GTK's transitions stop at once; WebKitGTK hands the page the setting at
        # its next load (it announces no change to a page already open).
        self.wait_setting(h, "gtk-enable-animations", "yes")
        portal.set("org.gnome.desktop.interface", "enable-animations", "false")
        self.wait_setting(h, "gtk-enable-animations", "no")
        h.send("action reload")
        self.media({"dark": False, "contrast": False, "reduced": True})

    def test_gnome_s_settings_serve_where_no_portal_runs(self):
        self.gsettings("org.gnome.desktop.interface", "color-scheme", "prefer-dark")
        self.addCleanup(self.gsettings, "org.gnome.desktop.interface", "color-scheme", "default")
        h = self.start("/media.html", "Desktop")
        h.wait_line("ready")
        self.media({"dark": True, "contrast": False, "reduced": False})
        self.gsettings("org.gnome.desktop.interface", "color-scheme", "default")
        self.media({"dark": False, "contrast": False, "reduced": False})
        self.wait_setting(h, "gtk-application-prefer-dark-theme", "no")

    def test_the_unread_count_reaches_the_dock_or_else_the_title_and_no_other_origin_sets_it(self):
        self.other.pages["/frame.html"] = base.page("<script>navigator.setAppBadge(7).then(() => report('framed', 'settled'));</script>")
        self.app.pages["/inbox.html"] = base.page(f"""<title>Inbox</title><p>mail</p>
<iframe src="{self.other.origin}/frame.html"></iframe><script>
(async () => {{
  await navigator.setAppBadge(3);
  const refused = await navigator.setAppBadge(-1).then(() => 'set', e => e.name);
  report('badge', {{refused}});
}})();
addEventListener('keydown', e => {{ if (e.key === 'c') navigator.clearAppBadge(); }});
</script>""")
        h = self.start("/inbox.html", "")
        self.assertEqual(self.reports.take("badge"), {"refused": "TypeError"})
        self.assertEqual(self.reports.take("framed"), "settled")

        def title():
            h.send("windows")
            return h.wait_prefix("windows: ")[len("windows: "):]

        # No dock on the bus: the count stands in the title, the frame's count nowhere.
        deadline = time.monotonic() + base.WAIT
        while title() != "(3) Inbox":
            if time.monotonic() > deadline:
                raise AssertionError(f"the title is {title()!r}")
            time.sleep(0.2)
        time.sleep(base.QUIET)
        self.assertEqual(title(), "(3) Inbox")

        # A dock starts: it is told the count, and the title is the page's again.
        dock = self.service("dock")
        self.assertEqual(dock.proc.stdout.readline().strip(), "update application://org.quorvel.Desktop.desktop 3 True")
        while title() != "Inbox":
            time.sleep(0.2)
        self.keys(h.window(), "c")
        self.assertEqual(dock.proc.stdout.readline().strip(), "update application://org.quorvel.Desktop.desktop 0 False")

    def test_a_download_makes_the_download_folder_where_the_desktop_names_none(self):
        downloads = os.path.join(base.ENV["HOME"], "Downloads")
        self.assertFalse(os.path.exists(downloads))
        self.app.pages["/page.html"] = base.page(big_link("href='/report.csv' download"))
        self.app.pages["/report.csv"] = file_response(b"a,b\n", [("Content-Type", "text/csv")])
        h = self.start("/page.html", "Download")
        h.wait_line("ready")
        subprocess.run(["xdotool", "mousemove", "--window", h.window(), "200", "120", "click", "1"], env=base.ENV,
                       check=True)
        path = os.path.join(downloads, "report.csv")
        deadline = time.monotonic() + base.WAIT
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError(f"nothing arrived in {downloads}: {os.listdir(base.ENV['HOME'])}")
            time.sleep(0.2)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"a,b\n")

    def test_a_menu_draws_no_black_frame_where_nothing_composites(self):
        # Xvfb without a compositing manager: a popover's shadow margin would be black.
        self.app.pages["/white.html"] = base.page("<p style='margin:300px'>menu</p>")
        h = self.start("/white.html", "Menu")
        h.wait_line("ready")
        wid = h.window()
        subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "200", "click", "3"], env=base.ENV, check=True)
        deadline = time.monotonic() + base.WAIT
        while True:
            h.send("menu")
            if h.wait_prefix("menu: ") != "menu: ":
                break
            if time.monotonic() > deadline:
                raise AssertionError("no context menu showed")
            time.sleep(0.2)
        time.sleep(0.5)
        shot = os.path.join(base.TMP, "menu.png")
        subprocess.run(["import", "-window", "root", shot], env=base.ENV, check=True)
        out = subprocess.run(["convert", shot, "-crop", "400x400+260+160", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        black = sum(1 for i in range(0, len(out), 3) if max(out[i:i + 3]) < 8)
        self.assertLess(black, 20, "black pixels around the menu")


_BUS = []


def setUpModule():
    """A session bus of the run's own, for the portal, dconf and the program alike."""
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=base.ENV,
                            stdout=subprocess.PIPE, text=True)
    base.ENV["DBUS_SESSION_BUS_ADDRESS"] = proc.stdout.readline().strip()
    _BUS.append(proc)


def tearDownModule():
    for proc in _BUS:
        proc.terminate()
        proc.wait()
        proc.stdout.close()


if __name__ == "__main__":
    run_suite(__doc__)
