#!/usr/bin/env python3
"""The program's own controls as a screen reader meets them, with the real engine: read and
pressed through AT-SPI (the accessibility bus), on a session bus of the test's own; and the
same controls in German, with pages asked for in German.

Runs with the system's Python, which has the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0).

    accessibility_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import http.server
import os
import ssl
import subprocess
import threading
import time

import e2e_env
from e2e_env import base
from program_words import said

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

Role = Atspi.Role
# GTK reads an alert dialog (the error overlay, a page's alert and confirm) out as a dialog up
# to 4.8 and as an alert in later releases; a screen reader announces either as such.
ALERT_DIALOG = (Role.DIALOG, Role.ALERT)

CLICK_PAGE = "<button id='go' style='position:fixed;left:0;top:0;width:100%;height:100%'>go</button>"


def start_session_bus():
    """A session bus of the test's own: GTK finds the accessibility bus through it."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True).stdout.split()
    return out[0], int(out[1])


def send(handler, body, headers):
    handler.send_response(200)
    for name, value in headers:
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


class UntrustedServer(http.server.ThreadingHTTPServer):
    """An HTTPS server whose certificate nobody vouches for: its page fails to load at once, and
    not by chance, so the overlay stays until Retry is pressed."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
        key, cert = os.path.join(base.TMP, "untrusted.key"), os.path.join(base.TMP, "untrusted.pem")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"https://127.0.0.1:{self.server_address[1]}/"


def role_nick(role):
    return "|".join(r.value_nick for r in role) if isinstance(role, tuple) else role.value_nick


class Node:
    """One accessible object, with what a screen reader says of it."""

    def __init__(self, accessible):
        self.accessible = accessible
        # By role, not by its name: at-spi spells role names differently from release to release.
        self.role = accessible.get_role()
        self.name = accessible.get_name() or ""
        if not self.name and self.role == Role.STATUS_BAR and accessible.get_text_iface():
            # GTK 4.18 gives a status label no name of its own: a screen reader reads its text.
            self.name = Atspi.Text.get_text(accessible, 0, -1)

    def __repr__(self):
        return f"[{self.role.value_nick}] {self.name!r}"

    def is_a(self, role):
        return self.role in role if isinstance(role, tuple) else self.role == role

    def press(self):
        """The object's first action ("click" for a button), as a screen reader's user invokes it."""
        self.accessible.get_action_iface().do_action(0)

    def focused(self):
        self.accessible.clear_cache()  # the page's own objects are of another process, cached apart
        return self.accessible.get_state_set().contains(Atspi.StateType.FOCUSED)


class AccessibilityTest(base.TwoOriginsTest):

    def start(self, url, title, **env):
        saved = dict(base.ENV)
        base.ENV.update(env)
        try:
            h = base.Host(url, title)
        finally:
            base.ENV.clear()
            base.ENV.update(saved)
        self.hosts.append(h)
        return h

    def nodes(self, h):
        """Every shown object of the host's application, depth first."""
        found = []
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_process_id() != h.proc.pid:
                continue
            # Read afresh each time, as the program has it now: names change (the link under
            # the pointer), and not every change is announced for a cache to follow.
            app.set_cache_mask(Atspi.Cache.NONE)
            todo = [app]
            while todo:
                accessible = todo.pop()
                try:
                    # What is hidden (a closed bar, a card on its way out) a screen reader skips.
                    # The page's objects come from the engine's web process, whose frames around
                    # the document say nothing of being shown; those are entered.
                    hidden = not accessible.get_state_set().contains(Atspi.StateType.VISIBLE)
                    if hidden and accessible != app and accessible.get_process_id() == h.proc.pid:
                        continue
                    found.append(Node(accessible))
                    children = [accessible.get_child_at_index(k) for k in range(accessible.get_child_count())]
                except gi.repository.GLib.Error:
                    continue  # gone while it was read
                todo.extend(reversed([c for c in children if c is not None]))
        return found

    def find(self, h, role, name, timeout=base.WAIT):
        """The first object with this role and name, once it shows."""
        deadline = time.monotonic() + timeout
        while True:
            nodes = self.nodes(h)
            for node in nodes:
                if node.is_a(role) and node.name == name:
                    return node
            if time.monotonic() > deadline:
                seen = [n for n in nodes if n.role not in (Role.FILLER, Role.PANEL)]
                raise AssertionError(f"no [{role_nick(role)}] {name!r} read through AT-SPI; read: {seen!r}")
            time.sleep(0.3)

    def gone(self, h, role, name):
        deadline = time.monotonic() + base.WAIT
        while any(n.is_a(role) and n.name == name for n in self.nodes(h)):
            if time.monotonic() > deadline:
                raise AssertionError(f"[{role_nick(role)}] {name!r} is still there")
            time.sleep(0.3)

    def key(self, h, combo):
        h.keys(combo)

    def click_page(self, h):
        subprocess.run(["xdotool", "mousemove", "--window", h.window(), "200", "200", "click", "1"],
                       env=base.ENV, check=True)

    def untrusted(self):
        server = UntrustedServer()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return server.url

    def test_overlay_retry_is_a_named_button_that_a_screen_reader_can_press(self):
        h = self.start(self.untrusted(), "overlay")
        failure = h.wait_prefix("error: ")
        self.find(h, ALERT_DIALOG, said("The page cannot be shown"))
        retry = self.find(h, Role.PUSH_BUTTON, said("Retry"))
        self.assertTrue(retry.focused(), "Retry has the focus when the overlay shows")
        retry.press()
        self.assertEqual(h.wait_prefix("error: "), failure, "Retry loaded the page again")

    def test_find_bar_and_cards_have_names_and_give_the_focus_back(self):
        self.app.pages["/ask.html"] = base.page(CLICK_PAGE + """
<script>
document.getElementById('go').addEventListener('click', () => report('confirm', confirm('Delete the draft?')));
</script>""")
        h = self.start(self.app.origin + "/ask.html", "named")
        h.wait_line("ready")

        self.key(h, "ctrl+f")
        field = self.find(h, Role.ENTRY, said("Find in page"))
        self.assertTrue(field.focused())
        for name in ("Previous match", "Next match", "Close"):
            self.find(h, Role.PUSH_BUTTON, said(name))
        self.key(h, "Escape")
        self.gone(h, Role.ENTRY, said("Find in page"))

        self.click_page(h)
        port = self.app.server_address[1]
        self.find(h, ALERT_DIALOG, said("%s says", f"127.0.0.1:{port}"))
        self.find(h, Role.PUSH_BUTTON, said("Cancel"))
        ok = self.find(h, Role.PUSH_BUTTON, said("OK"))
        self.assertTrue(ok.focused(), "the card's answer has the focus")
        subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("confirm"), False)
        self.gone(h, ALERT_DIALOG, said("%s says", f"127.0.0.1:{port}"))
        h.send("focus")
        self.assertEqual(h.wait_prefix("focus: "), "focus: QuorvelWebView", "the focus went back to the page")

    def test_f6_takes_the_focus_to_the_download_card_and_back_to_the_page(self):
        self.app.pages["/report.csv"] = lambda handler: send(handler, b"a,b\n", [
            ("Content-Type", "text/csv"), ("Content-Disposition", 'attachment; filename="report.csv"')])
        self.app.pages["/get.html"] = base.page(
            "<a href='/report.csv' style='position:fixed;left:0;top:0;width:100%;height:100%'>get</a>")
        h = self.start(self.app.origin + "/get.html", "panes")
        h.wait_line("ready")
        self.click_page(h)
        self.find(h, Role.PUSH_BUTTON, said("Open"))
        self.key(h, "F6")
        buttons = [said(name) for name in ("Open", "Show in folder", "Dismiss")]
        self.eventually(lambda: any(n.focused() for n in self.nodes(h) if n.role == Role.PUSH_BUTTON
                                    and n.name in buttons), "a download button focused")
        subprocess.run(["xdotool", "key", "F6"], env=base.ENV, check=True)
        h.send("focus")
        self.assertEqual(h.wait_prefix("focus: "), "focus: QuorvelWebView")
        subprocess.run(["xdotool", "key", "shift+F6"], env=base.ENV, check=True)
        self.eventually(lambda: any(n.focused() for n in self.nodes(h) if n.role == Role.PUSH_BUTTON),
                        "a download button focused from the page backwards")

    def test_sign_in_card_and_the_link_under_the_pointer_are_read_out(self):
        def protected(handler):
            if handler.headers.get("Authorization"):
                send(handler, base.page("<a href='/elsewhere' style='position:fixed;left:0;top:0;width:100%;"
                                        "height:100%'>elsewhere</a>").encode(), [("Content-Type", "text/html")])
                return
            handler.send_response(401)
            handler.send_header("WWW-Authenticate", 'Basic realm="Reports"')
            handler.send_header("Content-Length", "0")
            handler.end_headers()
        self.app.pages["/reports"] = protected
        h = self.start(self.app.origin + "/reports", "sign-in")
        port = self.app.server_address[1]
        self.find(h, Role.DIALOG, said("Sign in to %s", f"127.0.0.1:{port}"))
        self.assertTrue(self.find(h, Role.TEXT, said("User name")).focused(), "the user name takes the focus")
        self.find(h, Role.PASSWORD_TEXT, said("Password"))
        self.find(h, Role.PUSH_BUTTON, said("Cancel"))
        self.find(h, Role.PUSH_BUTTON, said("Sign In"))
        subprocess.run(["xdotool", "type", "--delay", "40", "ada"], env=base.ENV, check=True)
        subprocess.run(["xdotool", "key", "Tab"], env=base.ENV, check=True)
        subprocess.run(["xdotool", "type", "--delay", "40", "secret"], env=base.ENV, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=base.ENV, check=True)
        h.wait_line("ready")
        subprocess.run(["xdotool", "mousemove", "--window", h.window(), "300", "200"], env=base.ENV, check=True)
        self.find(h, Role.STATUS_BAR, self.app.origin + "/elsewhere")

    def test_the_pages_own_content_is_read_out_and_tab_moves_through_it(self):
        self.app.pages["/content.html"] = base.page("""
<h1>Quarterly reports</h1>
<p>Three reports are ready.</p>
<a href='/archive.html'>Open the archive</a>
<button>Export</button>""")
        h = self.start(self.app.origin + "/content.html", "content")
        h.wait_line("ready")
        h.send("toolkit")
        version = h.wait_prefix("toolkit: ")[len("toolkit: "):]
        if tuple(int(part) for part in version.split(".")) < (4, 14):
            # The page's objects live in the engine's web process; GTK links them into the
            # window's own tree through an AT-SPI socket, which it has from 4.14 on.
            self.skipTest(f"GTK {version} cannot carry a page's content to a screen reader (4.14 can)")
        self.find(h, Role.HEADING, "Quarterly reports")
        link = self.find(h, Role.LINK, "Open the archive")
        button = self.find(h, Role.PUSH_BUTTON, "Export")
        # A click on the page's empty part gives it the keyboard; Tab then goes from one
        # control of the page to the next, and the screen reader follows.
        subprocess.run(["xdotool", "mousemove", "--window", h.window(), "600", "600", "click", "1"],
                       env=base.ENV, check=True)
        for control in (link, button):
            subprocess.run(["xdotool", "key", "Tab"], env=base.ENV, check=True)
            self.eventually(control.focused, f"{control!r} focused after Tab")

    def eventually(self, check, what):
        deadline = time.monotonic() + base.WAIT
        while not check():
            if time.monotonic() > deadline:
                raise AssertionError(f"never: {what}")
            time.sleep(0.3)

    def test_in_german_the_overlay_and_a_card_speak_german_and_pages_are_asked_for_in_german(self):
        # A German locale, as a German desktop has (scripts/setup.sh generates it): gettext
        # takes no LANGUAGE under the C locale.
        locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
        self.assertIn("de_DE.utf8", locales, "no German locale here; scripts/setup.sh generates it")
        german = {"LANG": "de_DE.UTF-8", "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""}

        def de(english, *values):
            return said(english, *values, language="de")
        h = self.start(self.untrusted(), "deutsch", **german)
        message = h.wait_prefix("error: ")
        self.assertTrue(message.startswith("error: " + de("The page failed to load.")), message)
        self.find(h, ALERT_DIALOG, de("The page cannot be shown"))
        self.find(h, Role.PUSH_BUTTON, de("Retry"))
        h.stop()

        self.app.pages["/frage.html"] = base.page(CLICK_PAGE + """
<script>
document.getElementById('go').addEventListener('click', () => report('confirm', confirm('Entwurf löschen?')));
</script>""")
        h = self.start(self.app.origin + "/frage.html", "frage", **german)
        h.wait_line("ready")
        self.assertTrue(self.app.hits["/frage.html"][0]["Accept-Language"].startswith("de"),
                        self.app.hits["/frage.html"][0])
        self.click_page(h)
        port = self.app.server_address[1]
        self.find(h, ALERT_DIALOG, de("%s says", f"127.0.0.1:{port}"))
        self.find(h, Role.PUSH_BUTTON, de("Cancel"))
        self.find(h, Role.PUSH_BUTTON, de("OK")).press()
        self.assertEqual(self.reports.take("confirm"), True)


if __name__ == "__main__":
    address, bus_pid = start_session_bus()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    try:
        e2e_env.run_suite(__doc__, extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
    finally:
        os.kill(bus_pid, 15)
