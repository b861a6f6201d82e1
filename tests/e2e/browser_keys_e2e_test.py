#!/usr/bin/env python3
"""The keys a browser user reaches for, with the real engine, pressed through the X server
(xdotool) as a user would: find in page, zoom (kept across a restart), reload, back and
forward (keys and mouse buttons), print, the page keeping a key it handles itself, GTK's
inspector keys taken away, and the dialogs of the page's scripts.

    browser_keys_e2e_test.py PATH/TO/webview_test_host [unittest options]

QUORVEL_E2E_SNAPSHOTS=DIR leaves a picture of the find bar in DIR/find-bar.png.
"""
import json
import os
import subprocess
import time

import e2e_env
from e2e_env import base
from program_words import said, said_n

# Reports what the page sees: keys that reach it (a page sees every key first, as in a
# browser, whatever the program does with it afterwards), which marked word holds the selection,
# its width in CSS pixels (which shrinks as the zoom grows), and each time it is shown.
WATCH_JS = """
<script>
document.addEventListener('keydown', e => {
  if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
  report('key', (e.ctrlKey ? 'ctrl+' : '') + (e.altKey ? 'alt+' : '') + e.key);
});
let lastWord = null, lastWidth = null;
setInterval(() => {
  const node = getSelection().anchorNode;
  const word = node && (node.nodeType === 1 ? node : node.parentElement).closest('[data-word]');
  const now = word ? word.id : null;
  if (now !== lastWord) { lastWord = now; if (now) report('word', now); }
  if (innerWidth !== lastWidth) { lastWidth = innerWidth; report('width', innerWidth); }
}, 50);
addEventListener('pageshow', () => report('shown', location.pathname));
</script>
"""

WORDS = "".join(f"<p>Some text and <span data-word id='w{i}'>apple</span> here.</p>" for i in range(1, 4))


class BrowserKeysTest(base.TwoOriginsTest):
    def setUp(self):
        super().setUp()
        self.decisions = os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
        if os.path.exists(self.decisions):
            os.remove(self.decisions)

    def start(self, path, title):
        h = base.Host(self.app.origin + path, title)
        self.hosts.append(h)
        h.wait_line("ready")
        return h

    def press(self, h, *combos):
        """Keys into the window with the pointer over the page (the page has the focus)."""
        h.keys(combos[0])
        for combo in combos[1:]:
            subprocess.run(["xdotool", "key", "--delay", "50", combo], env=base.ENV, check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "60", text], env=base.ENV, check=True)

    def click(self, h, *args):
        subprocess.run(["xdotool", "mousemove", "--window", h.window(), "200", "200"] + list(args),
                       env=base.ENV, check=True)

    def x_window(self, title):
        deadline = time.monotonic() + base.WAIT
        while not (found := subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=base.ENV,
                                           capture_output=True, text=True).stdout.split()):
            if time.monotonic() > deadline:
                raise AssertionError(f"no window titled {title!r}")
            time.sleep(0.2)
        return found[0]

    def text(self, h, name):
        h.send("text " + name)
        return h.wait_prefix("text: ")[len("text: "):]

    def shown(self, h, name):
        h.send("mapped " + name)
        return h.wait_prefix("mapped: ") == "mapped: yes"

    def focus(self, h):
        h.send("focus")
        return h.wait_prefix("focus: ")[len("focus: "):]

    def windows(self, h):
        h.send("windows")
        return h.wait_prefix("windows: ")[len("windows: "):].split("|")

    def eventually(self, read, wanted, what, timeout=base.WAIT):
        deadline = time.monotonic() + timeout
        while (value := read()) != wanted:
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: {value!r}, not {wanted!r}")
            time.sleep(0.1)

    def saved_zoom(self):
        if not os.path.exists(self.decisions):
            return None
        with open(self.decisions) as f:
            return json.load(f).get("zoom", {}).get(self.app.origin)

    def test_find_bar_counts_steps_and_gives_the_page_its_keys_back(self):
        self.app.pages["/find.html"] = base.page(WATCH_JS + WORDS + "<p>banana</p>")
        h = self.start("/find.html", "find")
        self.press(h, "ctrl+f")
        self.eventually(lambda: self.shown(h, "find-entry"), True, "the find bar")
        self.assertEqual(self.focus(h), "GtkText", "the find field has the keys")
        self.type_text("apple")
        self.eventually(lambda: self.text(h, "find-count"), said_n("%u match", "%u matches", 3), "the count")
        self.assertEqual(self.reports.take("word"), "w1")
        self.assertEqual(self.reports.take("key"), "ctrl+f")
        self.reports.none("key", quiet=0.5)  # the typing went to the find field

        # Enter and F3 go on, Shift+Enter and Shift+F3 go back, wrapping at the end.
        for combo, word in [("Return", "w2"), ("F3", "w3"), ("Return", "w1"), ("shift+Return", "w3"),
                            ("shift+F3", "w2")]:
            subprocess.run(["xdotool", "key", combo], env=base.ENV, check=True)
            self.assertEqual(self.reports.take("word"), word, combo)

        if os.environ.get("QUORVEL_E2E_SNAPSHOTS"):
            time.sleep(1)  # the bar's slide-in and the marks are drawn
            subprocess.run(["import", "-window", h.window(),
                            os.path.join(os.environ["QUORVEL_E2E_SNAPSHOTS"], "find-bar.png")], env=base.ENV, check=True)

        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], env=base.ENV, check=True)
        self.type_text("cherry")
        self.eventually(lambda: self.text(h, "find-count"), said("No matches"), "the count without a match")

        subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=True)
        self.eventually(lambda: self.shown(h, "find-entry"), False, "the find bar closing")
        self.assertEqual(self.focus(h), "QuorvelWebView", "the page has the keys again")
        subprocess.run(["xdotool", "key", "x"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("key"), "x")

        # Opened again, it shows the last text and marks it anew.
        self.press(h, "ctrl+f")
        self.eventually(lambda: self.text(h, "find-count"), said("No matches"), "the count after reopening")

    def test_a_page_that_handles_a_key_keeps_it(self):
        self.app.pages["/own.html"] = base.page(WATCH_JS + WORDS + """
<script>
document.addEventListener('keydown', e => {
  if (e.ctrlKey && ['f', 'p', '=', '+', 'I'].includes(e.key)) e.preventDefault();
  if (e.key === 'F5') { e.preventDefault(); report('f5-seen'); }
});
addEventListener('load', () => report('loaded'));
</script>""")
        h = self.start("/own.html", "own")
        self.reports.take("loaded")
        self.press(h, "ctrl+f")
        self.assertEqual(self.reports.take("key"), "ctrl+f")
        self.press(h, "ctrl+equal")
        self.assertEqual(self.reports.take("key"), "ctrl+=")
        self.press(h, "ctrl+p")
        self.assertEqual(self.reports.take("key"), "ctrl+p")
        time.sleep(base.QUIET)
        self.assertFalse(self.shown(h, "find-entry"))
        self.assertEqual(self.windows(h), ["own"], "no print dialog")
        self.assertEqual(self.saved_zoom(), None)
        # The reload keys are the program's, whatever the page does with them.
        self.press(h, "F5")
        self.reports.take("loaded")
        self.reports.none("f5-seen", quiet=0.5)

    def test_zoom_keys_and_wheel_step_and_the_level_survives_a_restart(self):
        self.app.pages["/zoom.html"] = base.page(WATCH_JS + "<p>zoom</p>")
        h = self.start("/zoom.html", "zoom")
        full = self.reports.take("width")

        def level(combo=None, wheel=None):
            if combo:
                self.press(h, combo)
            else:
                self.click(h)
                subprocess.run(["xdotool", "keydown", "ctrl", "click", wheel, "keyup", "ctrl"], env=base.ENV,
                               check=True)
            return round(full / self.reports.take("width"), 1)

        self.assertEqual(level("ctrl+plus"), 1.1)
        self.assertEqual(self.text(h, "zoom-level"), "110 %")
        self.assertEqual(level("ctrl+minus"), 1.0)
        self.assertEqual(level("ctrl+minus"), 0.9)
        self.assertEqual(self.text(h, "zoom-level"), "90 %")
        self.assertEqual(level("ctrl+0"), 1.0)
        self.assertEqual(level(wheel="4"), 1.1, "wheel up")
        self.assertEqual(level(wheel="5"), 1.0, "wheel down")
        self.assertEqual(level("ctrl+equal"), 1.1)
        self.assertEqual(level("ctrl+plus"), 1.2)  # 125 %: the width says 1.2 after rounding
        self.assertEqual(self.saved_zoom(), 1.25)
        h.stop()
        self.hosts.remove(h)

        h = self.start("/zoom.html", "zoom again")
        self.assertEqual(round(full / self.reports.take("width"), 2), 1.25, "the level came back")
        self.assertEqual(level("ctrl+0"), 1.0)
        self.assertEqual(self.saved_zoom(), None, "100 % is forgotten")

    def test_reload_keys(self):
        self.app.pages["/count.html"] = base.page("<script>report('loaded');</script>")
        h = self.start("/count.html", "reload")
        hits = self.app.hits.setdefault("/count.html", [])
        self.reports.take("loaded")
        for combo, hard in [("F5", False), ("shift+F5", True), ("ctrl+F5", True)]:
            self.press(h, combo)
            self.reports.take("loaded")
            self.reports.none("loaded", quiet=0.5)
            no_cache = "no-cache" in (hits[-1].get("Cache-Control", "") + hits[-1].get("Pragma", "")).lower()
            self.assertEqual(no_cache, hard, combo)
        self.assertEqual(len(hits), 4)

    def test_back_and_forward_by_keys_and_mouse_buttons(self):
        link = ("<a href='/two.html' style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'>"
                "two</a>")
        self.app.pages["/one.html"] = base.page(WATCH_JS + link)
        self.app.pages["/two.html"] = base.page(WATCH_JS + "<p>two</p>")
        h = self.start("/one.html", "history")
        self.assertEqual(self.reports.take("shown"), "/one.html")
        self.click(h, "click", "1")
        self.assertEqual(self.reports.take("shown"), "/two.html")
        for how, what, where in [("key", "alt+Left", "/one.html"), ("key", "alt+Right", "/two.html"),
                                 ("button", "8", "/one.html"), ("button", "9", "/two.html")]:
            # The page reports itself shown before the engine may have put it in the history
            # (the report takes another road); a step pressed that early finds nowhere to go,
            # and is pressed again. A press too many finds the end of the history: harmless.
            shown = None
            for _ in range(3):
                if how == "key":
                    self.press(h, what)
                else:
                    self.click(h, "click", what)
                try:
                    shown = self.reports.take("shown", timeout=10)
                    break
                except AssertionError:
                    continue
            self.assertEqual(shown, where, what)
        self.reports.none("shown", quiet=0.5)

    def test_ctrl_p_opens_the_print_dialog(self):
        self.app.pages["/print.html"] = base.page(WATCH_JS + "<p>print me</p>")
        h = self.start("/print.html", "print")
        self.press(h, "ctrl+p")
        self.assertEqual(self.reports.take("key"), "ctrl+p")
        self.eventually(lambda: "Print" in self.windows(h), True, "the print dialog")
        # Closed as a window manager closes it: cancelled.
        h.send("close Print")
        self.eventually(lambda: self.windows(h), ["print"], "the print dialog closing")
        self.press(h, "y")
        self.assertEqual(self.reports.take("key"), "y", "the window goes on after the dialog")
        with open(h.stderr.name, errors="replace") as log:
            self.assertEqual([line for line in log if "CRITICAL" in line], [])

    def test_gtk_inspector_keys_open_nothing(self):
        self.app.pages["/plain.html"] = base.page(WATCH_JS + "<p>plain</p>")
        h = self.start("/plain.html", "inspect")
        for combo in ("ctrl+shift+i", "ctrl+shift+d"):
            self.press(h, combo)
            self.assertEqual(self.reports.take("key"), "ctrl+" + combo[-1].upper(), "the page saw it")
        time.sleep(base.QUIET)
        self.assertEqual(self.windows(h), ["inspect"])

    def test_script_dialogs_name_the_origin_and_answer_the_page(self):
        self.app.pages["/dialogs.html"] = base.page("""
<button id='go' style='position:fixed;left:0;top:0;width:100%;height:100%'>go</button>
<script>
document.getElementById('go').addEventListener('click', () => {
  alert('Saved.');
  report('alert', 'done');
  report('confirm', confirm('Delete the draft?'));
  report('prompt', prompt('Your name?', 'Ada'));
  report('prompt-cancel', prompt('Again?', 'x'));
});
</script>""")
        h = self.start("/dialogs.html?token=secret", "dialogs")
        port = self.app.server_address[1]
        self.click(h, "click", "1")
        self.eventually(lambda: self.text(h, "script-dialog-title"), said("%s says", f"127.0.0.1:{port}"), "the alert")
        self.assertEqual(self.text(h, "script-dialog-message"), "Saved.")
        subprocess.run(["xdotool", "key", "Return"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("alert"), "done")

        self.eventually(lambda: self.text(h, "script-dialog-message"), "Delete the draft?", "the confirm")
        subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("confirm"), False)

        self.eventually(lambda: self.text(h, "script-dialog-message"), "Your name?", "the prompt")
        subprocess.run(["xdotool", "key", "ctrl+a"], env=base.ENV, check=True)
        self.type_text("Grace")
        subprocess.run(["xdotool", "key", "Return"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("prompt"), "Grace")

        self.eventually(lambda: self.text(h, "script-dialog-message"), "Again?", "the second prompt")
        subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("prompt-cancel"), None)
        self.eventually(lambda: self.shown(h, "script-dialog"), False, "the dialog going away")

    def test_a_popups_script_dialog_shows_over_the_popup(self):
        button = "<button id='go' style='position:fixed;left:0;top:0;width:100%;height:100%'>go</button>"
        self.app.pages["/opener.html"] = base.page(button + """
<script>document.getElementById('go').onclick = () => window.open('/pop.html', 'pop', 'width=500,height=400');</script>""")
        self.app.pages["/pop.html"] = ("<!doctype html><title>Pop</title>" + base.REPORT_JS + button +
                                       "<script>document.getElementById('go').onclick = () =>"
                                       " report('pop-confirm', confirm('From the popup'));</script>")
        h = self.start("/opener.html", "opener")
        self.click(h, "click", "1")
        wid = self.x_window("^Pop$")
        subprocess.run(["xdotool", "mousemove", "--window", wid, "100", "100", "click", "1"], env=base.ENV, check=True)
        port = self.app.server_address[1]
        self.eventually(lambda: self.text(h, "script-dialog-message"), "From the popup", "the popup's confirm")
        self.assertEqual(self.text(h, "script-dialog-title"), said("%s says", f"127.0.0.1:{port}"))
        h.send("locate script-dialog-ok")
        self.assertTrue(h.wait_prefix("at: ").startswith("at: Pop "), "over the popup, not the opener")
        subprocess.run(["xdotool", "key", "Return"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("pop-confirm"), True)


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
