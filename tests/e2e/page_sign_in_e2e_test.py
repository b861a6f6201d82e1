#!/usr/bin/env python3
"""A server's question for a user name and password, and the address of the link under the
pointer, with the real engine, in the main window and in a popup, driven like a user: keys
typed and the pointer moved through the X server (xdotool).

    page_sign_in_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import base64
import os
import subprocess
import tempfile
import time

import e2e_env
import page_features_e2e_test as features
from e2e_env import base
from program_words import said

USER, PASSWORD, REALM = "ada", "lovelace", "Reports"


def protected(body, content_type="text/html; charset=utf-8"):
    """A response handler that wants Basic credentials for REALM before it sends `body`."""
    wanted = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()

    def respond(handler):
        ok = handler.headers.get("Authorization") == wanted
        data = body.encode() if ok else b"who are you?"
        handler.send_response(200 if ok else 401)
        if not ok:
            handler.send_header("WWW-Authenticate", f'Basic realm="{REALM}"')
        handler.send_header("Content-Type", content_type if ok else "text/plain")
        handler.send_header("Cache-Control", "no-store")
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        handler.wfile.write(data)
    return respond


# Asks its server every 200 ms, as a dashboard does; says when it was first refused and first
# let in. Refused the first time, it reloads itself once, as pages that meet a 401 do.
POLLING = base.page("""<title>poll</title>""" + features.big_link("href='/poll.html'", "again") + """<script>
report('loaded');
let refused = false, signedIn = false;
setInterval(() => fetch('/api/data').then(r => {
  if (r.status === 401 && !refused) {
    refused = true;
    report('refused').then(() => {
      if (!sessionStorage.getItem('reloaded')) { sessionStorage.setItem('reloaded', '1'); location.reload(); }
    });
  }
  if (r.status === 200 && !signedIn) { signedIn = true; r.json().then(v => report('signed-in', v)); }
}), 200);
</script>""")


class SignInTest(base.TwoOriginsTest):
    start = features.PageFeaturesTest.start
    where = features.PageFeaturesTest.where
    text = features.PageFeaturesTest.text
    mapped = features.PageFeaturesTest.mapped
    wait_for = features.PageFeaturesTest.wait_for
    windows = features.PageFeaturesTest.windows
    click_page = features.PageFeaturesTest.click_page
    click_widget = features.PageFeaturesTest.click_widget

    def type_in(self, wid, *steps):
        """Types into the window `wid`: ("type", text) or ("key", combo) steps, in order."""
        subprocess.run(["xdotool", "mousemove", "--window", wid, "5", "5"], env=base.ENV, check=True)
        for kind, what in steps:
            subprocess.run(["xdotool", kind, "--delay", "60", what], env=base.ENV, check=True)

    def card_in(self, h, title=None):
        """Waits for the sign-in card; returns the title of the window it shows over."""
        self.wait_for(lambda: self.where(h, "sign-in-ok") is not None, "the sign-in card")
        shown = self.where(h, "sign-in-ok")[0]
        if title is not None:
            self.assertEqual(shown, title)
        return shown

    def test_sign_in_over_plain_http_a_wrong_password_and_cancel_against_a_polling_page(self):
        self.app.pages["/poll.html"] = POLLING
        self.app.pages["/api/data"] = protected('{"rows": 3}', "application/json")
        h = self.start("/poll.html", "poll")
        self.reports.take("loaded")
        wid = h.window()

        self.card_in(h, "poll")
        self.assertEqual(self.text(h, "sign-in-title"), said("Sign in to %s", self.app.origin[len("http://"):]))
        self.assertIn(said("The server asks for your user name and password for “%s”.", REALM),
                      self.text(h, "sign-in-message"))
        self.assertEqual(self.text(h, "sign-in-unencrypted"),
                         said("This connection is not encrypted: others on the network can read the password."))
        self.assertFalse(self.mapped(h, "sign-in-refused"))
        self.assertFalse(self.mapped(h, "sign-in-remember"), "no keyring on this desktop: nothing to remember with")

        # The focus is in the user name; a wrong password brings the card back saying so.
        self.type_in(wid, ("type", USER), ("key", "Tab"), ("type", "wrong"), ("key", "Return"))
        self.wait_for(lambda: self.mapped(h, "sign-in-refused"), "the card to say the password was wrong")
        self.assertIn("not accepted", self.text(h, "sign-in-refused"))

        # Escape cancels: the page gets its 401, reloads itself, and goes on polling without a
        # question, one card having been shown at a time all along.
        self.type_in(wid, ("key", "Escape"))
        self.reports.take("refused")
        self.reports.take("loaded")
        self.reports.take("refused")
        polls = len(self.app.hits["/api/data"])
        time.sleep(base.QUIET)
        self.assertFalse(self.mapped(h, "sign-in"), "the card stays away while the page polls")
        self.assertGreater(len(self.app.hits["/api/data"]), polls + 5)

        # A link the user clicks is a new top-level load: the question comes again.
        self.click_page(h)
        self.reports.take("loaded")
        self.card_in(h, "poll")
        self.type_in(wid, ("key", "Escape"))
        self.reports.take("refused")
        time.sleep(base.QUIET)
        self.assertFalse(self.mapped(h, "sign-in"))

        # So is the user's own reload, and the right password lets the page in.
        h.keys("ctrl+r")
        self.reports.take("loaded")
        self.card_in(h, "poll")
        self.assertFalse(self.mapped(h, "sign-in-refused"))
        self.type_in(wid, ("type", USER), ("key", "Tab"), ("type", PASSWORD), ("key", "Return"))
        self.assertEqual(self.reports.take("signed-in"), {"rows": 3})
        self.wait_for(lambda: not self.mapped(h, "sign-in"), "the card to go")

    def session_bus_with_a_keyring(self):
        """Gives the hosts started from now on a session bus of their own that can start a
        Secret Service (whose program here ends at once: nothing is kept)."""
        folder = tempfile.mkdtemp(dir=base.TMP)
        services = os.path.join(folder, "services")
        os.makedirs(services)
        with open(os.path.join(services, "org.freedesktop.secrets.service"), "w") as f:
            f.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n")
        config = os.path.join(folder, "session.conf")
        with open(config, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir={folder}</listen><auth>EXTERNAL</auth>
<servicedir>{services}</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""")
        bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=base.ENV)
        address = bus.stdout.readline().strip()
        saved = base.ENV
        base.ENV = dict(saved, DBUS_SESSION_BUS_ADDRESS=address)

        def stop():
            base.ENV = saved
            bus.terminate()
            bus.wait()
            bus.stdout.close()
        self.addCleanup(stop)

    def test_remember_is_offered_where_the_desktop_keeps_passwords(self):
        self.session_bus_with_a_keyring()
        self.app.pages["/secret.html"] = protected(base.page("<script>report('in');</script>"))
        # The page itself is protected: no "ready" until the user signs in.
        h = base.Host(self.app.origin + "/secret.html", "keyring")
        self.hosts.append(h)
        wid = h.window()
        self.card_in(h, "keyring")
        self.assertTrue(self.mapped(h, "sign-in-remember"))
        # A keyring that cannot keep it costs the user nothing: the page opens.
        self.type_in(wid, ("type", USER), ("key", "Tab"), ("type", PASSWORD))
        self.click_widget(h, "sign-in-remember")
        self.click_widget(h, "sign-in-ok")
        self.reports.take("in")

    def test_links_under_the_pointer_and_a_protected_popup_in_both_windows(self):
        self.app.pages["/secret.html"] = protected(
            "<title>Secret</title>" + features.big_link("href='/next.html'", "next"))
        self.app.pages["/page.html"] = base.page(
            "<title>links</title>" + features.big_link("href='/secret.html'", "secret") +
            "<div id='open' style='position:fixed;left:0;top:400px;width:100%;height:200px'>open</div>"
            "<script>document.getElementById('open').onclick = () => window.open('/secret.html');</script>")
        h = self.start("/page.html", "links")
        main = h.window()

        # The pointer rests on the link: its address shows; off the link it goes.
        subprocess.run(["xdotool", "mousemove", "--window", main, "200", "120"], env=base.ENV, check=True)
        self.wait_for(lambda: (self.where(h, "link-status") or [None])[0] == "links", "the link's address")
        self.assertEqual(self.text(h, "link-status"), self.app.origin + "/secret.html")
        subprocess.run(["xdotool", "mousemove", "--window", main, "200", "500"], env=base.ENV, check=True)
        self.wait_for(lambda: not self.mapped(h, "link-status"), "the address to go off the link")

        # The popup's own page asks over the popup (titled as its opener while its page has no
        # title): keys typed there, not in the main window, sign in.
        self.click_page(h, y=500)
        self.card_in(h, "links")
        self.wait_for(lambda: len(self.windows("^links$")) == 2, "the popup window")
        popup = next(w for w in self.windows("^links$") if w != main)
        self.type_in(popup, ("type", USER), ("key", "Tab"), ("type", PASSWORD), ("key", "Return"))
        self.wait_for(lambda: self.windows("^Secret$"), "the protected page in the popup")
        popup = self.windows("^Secret$")[0]

        # Without a window manager both windows fill the screen at the same place, and either may
        # be the one on top: the main one is moved out of the way.
        subprocess.run(["xdotool", "windowmove", main, "1280", "0"], env=base.ENV, check=True)
        subprocess.run(["xdotool", "windowraise", popup], env=base.ENV, check=True)
        subprocess.run(["xdotool", "mousemove", "--window", popup, "200", "120"], env=base.ENV, check=True)
        self.wait_for(lambda: (self.where(h, "link-status") or [None])[0] == "Secret", "the link's address in the popup")
        self.assertEqual(self.text(h, "link-status"), self.app.origin + "/next.html")
        subprocess.run(["xdotool", "mousemove", "--window", popup, "200", "500"], env=base.ENV, check=True)
        self.wait_for(lambda: not self.mapped(h, "link-status"), "the address to go in the popup")


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
