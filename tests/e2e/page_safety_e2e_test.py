#!/usr/bin/env python3
"""A page that goes wrong, with the real engine, driven like a user: it cannot reach beyond
its workspace folder (symbolic links made in the run's own home), use a folder the user never
chose, cover the desktop in dialogs, or flood it with launches.

The test host's launcher prints "launch: URI" for every address the program hands to the
desktop; its file and folder dialogs print "file-dialog" and "folder-dialog" and wait.

    page_safety_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import json
import os
import tempfile
import time

import e2e_env
from e2e_env import base
from page_features_e2e_test import WidgetClicks, asking_page, wm_close


class PageSafetyTest(WidgetClicks, base.TwoOriginsTest):
    def start(self, path, title, allowed=None):
        h = base.Host(self.app.origin + path, title, allowed=allowed)
        self.hosts.append(h)
        h.wait_line("ready")
        return h

    # --- the workspace folder ----------------------------------------------------------------

    def test_links_in_the_workspace_never_lead_out_of_it(self):
        home = base.ENV["HOME"]
        ws = tempfile.mkdtemp(dir=home, prefix="ws-")
        outside = tempfile.mkdtemp(dir=home, prefix="outside-")
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        os.makedirs(os.path.join(ws, "notes"))
        with open(os.path.join(ws, "notes", "a.md"), "w") as f:
            f.write("inside")
        os.symlink("/etc/passwd", os.path.join(ws, "passwd-link"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(ws, "secret-link"))
        os.symlink(outside, os.path.join(ws, "linked-folder"))
        os.symlink("../" + os.path.basename(outside), os.path.join(ws, "relative-folder"))
        os.symlink("notes/a.md", os.path.join(ws, "inside-link"))
        self.app.pages["/ws.html"] = base.page("""<script>
(async () => {
  const api = quorvelDesktop, q = new URLSearchParams(location.search);
  await api.setWorkspaceRoot(q.get('root'));
  const out = {};
  for (const path of ['passwd-link', 'secret-link', 'linked-folder/secret.txt', 'relative-folder/secret.txt',
                      'inside-link', '../etc/passwd']) {
    out['read ' + path] = await outcomeWithin(api.readFile(path).then(v => { out['text ' + path] = v; }), 5000);
    out['exists ' + path] = await api.fileExists(path);
  }
  for (const path of ['linked-folder/new.txt', 'relative-folder/deep/new.txt', 'secret-link', 'inside-link'])
    out['write ' + path] = await outcomeWithin(api.writeFile(path, 'written'), 5000);
  report('outcomes', out);
})();
</script>""")
        self.start("/ws.html?root=" + ws, "links")
        out = self.reports.take("outcomes")
        refused = "rejected: workspace_root_missing"
        for path in ("passwd-link", "secret-link", "linked-folder/secret.txt", "relative-folder/secret.txt",
                     "../etc/passwd"):
            self.assertEqual(out["read " + path], refused, path)
            self.assertIs(out["exists " + path], False, path)
        for path in ("linked-folder/new.txt", "relative-folder/deep/new.txt", "secret-link"):
            self.assertEqual(out["write " + path], refused, path)
        # A link that stays inside is followed, for reads and writes.
        self.assertEqual(out["text inside-link"], "inside")
        self.assertIs(out["exists inside-link"], True)
        self.assertEqual(out["write inside-link"], "resolved")
        with open(os.path.join(ws, "notes", "a.md")) as f:
            self.assertEqual(f.read(), "written")
        self.assertEqual(os.listdir(outside), ["secret.txt"])
        with open(os.path.join(outside, "secret.txt")) as f:
            self.assertEqual(f.read(), "secret")

    def test_a_folder_the_user_never_chose_is_asked_for_and_remembered(self):
        home = os.path.realpath(base.ENV["HOME"])
        self.app.pages["/root.html"] = asking_page("""
  const q = new URLSearchParams(location.search);
  outcomeWithin(quorvelDesktop.setWorkspaceRoot(q.get('root')), 60000).then(v => report('root', v));""", """
<script>
(async () => {
  const refused = {};
  for (const root of ['/proc', '/proc/self/root/etc', '/sys/kernel', '/dev/shm', 'notes', './x'])
    refused[root] = await outcomeWithin(quorvelDesktop.setWorkspaceRoot(root), 5000);
  report('refused', refused);
  // Named on load, by a page nobody touched: asked all the same.
  outcomeWithin(quorvelDesktop.setWorkspaceRoot(new URLSearchParams(location.search).get('root')), 60000)
    .then(v => report('root', v));
})();
</script>""")
        h = self.start("/root.html?root=" + home, "folder-question", allowed=())
        self.assertEqual(set(self.reports.take("refused").values()), {"rejected: invalid_root_path"})
        self.wait_for(lambda: self.mapped(h, "folder-prompt"), "the folder question")
        self.assertEqual(self.text(h, "folder-path"), home)
        self.assertEqual(self.text(h, "folder-message"),
                         self.app.origin + " wants to read and change the files in this folder.")
        self.click_widget(h, "folder-deny")
        self.assertEqual(self.reports.take("root"), "rejected: invalid_root_path")

        # Asked again after a click: Allow, and the page has the folder.
        self.wait_for(lambda: not self.mapped(h, "folder-prompt"), "the question to go")
        self.click_page(h)
        self.wait_for(lambda: self.mapped(h, "folder-prompt"), "the folder question again")
        self.click_widget(h, "folder-allow")
        self.assertEqual(self.reports.take("root"), "resolved")

        # After a restart the folder and those inside it are the page's without a question.
        h.stop()
        self.hosts.remove(h)
        os.makedirs(os.path.join(home, "projects"), exist_ok=True)
        h = self.start("/root.html?root=" + os.path.join(home, "projects"), "folder-remembered", allowed=())
        self.reports.take("refused")
        self.assertEqual(self.reports.take("root"), "resolved")
        self.assertFalse(self.mapped(h, "folder-prompt"))
        with open(os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")) as f:
            self.assertIn(home, json.load(f)["workspaceFolders"][self.app.origin])

    def test_a_folder_chosen_in_the_dialog_is_the_pages_without_a_question(self):
        chosen = tempfile.mkdtemp(dir=base.ENV["HOME"], prefix="chosen-")
        self.app.pages["/pick.html"] = asking_page("""
  quorvelDesktop.pickDirectory().then(async picked => {
    await quorvelDesktop.setWorkspaceRoot('/').catch(() => {});  // somewhere else first
    report('picked', [picked, await outcomeWithin(quorvelDesktop.setWorkspaceRoot(picked + '/sub'), 3000)]);
  });""")
        h = self.start("/pick.html", "folder-picked", allowed=())
        self.click_page(h)
        h.wait_line("folder-dialog")
        h.send("folder " + chosen)
        # "/" was asked about: Deny it. The folder chosen and the one inside it are not asked about.
        self.wait_for(lambda: self.mapped(h, "folder-prompt"), "the question for /")
        self.assertEqual(self.text(h, "folder-path"), "/")
        self.click_widget(h, "folder-deny")
        self.assertEqual(self.reports.take("picked"), [chosen, "resolved"])

    # --- dialogs and launches --------------------------------------------------------------

    def test_one_file_or_folder_dialog_at_a_time(self):
        self.app.pages["/dialogs.html"] = asking_page("""
  const asks = [];
  for (let i = 0; i < 50; i++) asks.push(quorvelDesktop.pickFile(), quorvelDesktop.pickDirectory());
  Promise.all(asks.slice(1).map(p => outcomeWithin(p.then(v => { if (v !== null) throw new Error(v); }), 5000)))
    .then(v => report('others', [...new Set(v)]));
  asks[0].then(v => report('first', v));""")
        h = self.start("/dialogs.html", "dialogs")
        self.click_page(h)
        self.assertEqual(self.reports.take("others"), ["resolved"])
        h.wait_line("file-dialog")
        time.sleep(base.QUIET)
        self.assertEqual(h.count("file-dialog") + h.count("folder-dialog"), 0)
        h.send("file")
        self.assertIsNone(self.reports.take("first"))

    def test_launches_are_limited_and_never_start_a_program(self):
        launcher = os.path.join(base.ENV["HOME"], "evil.desktop")
        script = os.path.join(base.ENV["HOME"], "tool")
        for path in (launcher, script):
            with open(path, "w") as f:
                f.write("#!/bin/sh\n")
        os.chmod(script, 0o755)
        notes = os.path.join(base.ENV["HOME"], "notes.txt")
        with open(notes, "w") as f:
            f.write("notes")
        self.app.pages["/launch.html"] = asking_page("""
  quorvelDesktop.openExternalUrl('quorvel-test:given?x=1').then(() => report('scheme', 'opened'),
                                                                e => report('scheme', e.message));""", """
<script>
(async () => {
  const q = new URLSearchParams(location.search), out = {};
  for (const name of ['launcher', 'script'])
    out[name] = await outcomeWithin(quorvelDesktop.openExternalUrl('file://' + q.get(name)), 5000);
  report('programs', out);
})();
</script>""")
        query = f"?launcher={launcher}&script={script}"
        h = self.start("/launch.html" + query, "launches")
        self.assertEqual(self.reports.take("programs"),
                         {"launcher": "rejected: launch_failed", "script": "rejected: launch_failed"})
        # Another program's scheme gets the question a link to it gets; Open hands it over.
        self.click_page(h)
        self.wait_for(lambda: self.mapped(h, "outside-link-prompt"), "the outside-link question")
        self.assertEqual(self.text(h, "outside-link-title"), "Open quorvel-test link?")
        self.click_widget(h, "outside-link-open")
        self.assertEqual(self.reports.take("scheme"), "opened")
        self.assertEqual(h.wait_prefix("launch: "), "launch: quorvel-test:given?x=1")
        self.assertEqual([line for line in h.lines if line.startswith("launch: ")], [])

        # A web address the page asks for on its own, with nobody's click: asked about too.
        self.app.pages["/unasked.html"] = base.page("""<script>
quorvelDesktop.openExternalUrl('https://example.com/unasked').then(() => report('unasked', 'opened'),
                                                                 e => report('unasked', e.message));
</script>""")
        unasked = self.start("/unasked.html", "unasked")
        self.wait_for(lambda: self.mapped(unasked, "outside-link-prompt"), "the question for a web address")
        self.click_widget(unasked, "outside-link-cancel")
        self.assertEqual(self.reports.take("unasked"), "launch_failed")
        self.assertEqual([line for line in unasked.lines if line.startswith("launch: ")], [])

        # A flood of web addresses after a click: a handful go, the rest fail at once, and the
        # page answers.
        self.app.pages["/flood.html"] = asking_page("""
const calls = [];
for (let i = 0; i < 1000; i++) calls.push(quorvelDesktop.openExternalUrl('https://example.com/?n=' + i));
Promise.allSettled(calls).then(r => report('flood', r.filter(x => x.status === 'fulfilled').length));""")
        flood = self.start("/flood.html", "flood")
        self.click_page(flood)
        self.assertEqual(self.reports.take("flood"), 5)
        time.sleep(base.QUIET)
        self.assertEqual(len([line for line in flood.lines if line.startswith("launch: ")]), 5)

    # --- windows and downloads the user did not ask for ----------------------------------

    def test_windows_and_downloads_without_a_click_are_held(self):
        downloads = self.downloads_folder()
        before = set(os.listdir(downloads))
        flood = """<script>
for (let i = 0; i < 100; i++) window.open('/flooded.html?' + i, '_blank');
for (let i = 0; i < 20; i++) {
  const a = document.createElement('a');
  a.href = '/file-' + i + '.txt'; a.download = 'flood-' + i + '.txt'; document.body.appendChild(a); a.click();
}
</script>"""
        self.app.pages["/flood.html"] = asking_page("window.open('/clicked.html', '_blank');",
                                                    "<title>Flood</title>" + flood)
        self.app.pages["/flooded.html"] = base.page("<title>Flooded</title>")
        self.app.pages["/clicked.html"] = base.page("<title>Clicked</title>" + flood.replace("flood-", "popup-flood-"))
        for i in range(20):
            self.app.pages[f"/file-{i}.txt"] = lambda handler: (
                handler.send_response(200), handler.send_header("Content-Type", "text/plain"),
                handler.send_header("Content-Length", "1"), handler.end_headers(), handler.wfile.write(b"x"))
        h = self.start("/flood.html", "flood-windows")
        # One window and one download of the load go; the rest are held, and the window says so.
        self.wait_for(lambda: len(self.windows("^Flooded$")) == 1, "the one window of the load")
        self.wait_for(lambda: self.text(h, "window-notice").startswith("This page tried to"), "the notice")
        time.sleep(base.QUIET)
        self.assertEqual(len(self.windows("^Flooded$")), 1)
        self.wait_for(lambda: len(set(os.listdir(downloads)) - before) == 1, "the one download of the load")
        # A click is the user's wish: its window opens, and that popup's own flood is held too.
        wm_close(self.windows("^Flooded$")[0])  # it lies over the main window
        self.wait_for(lambda: not self.windows("^Flooded$"), "the popup to close")
        self.click_page(h)
        self.wait_for(lambda: self.windows("^Clicked$"), "the window the click opened")
        self.wait_for(lambda: len(self.windows("^Flooded$")) == 1, "the one window of the popup's load")
        time.sleep(base.QUIET)
        self.assertEqual(len(self.windows("^Flooded$")), 1)
        made = set(os.listdir(downloads)) - before
        self.assertEqual(len([n for n in made if n.startswith("popup-flood-")]), 1, made)
        self.assertEqual(len([n for n in made if n.startswith("flood-")]), 1, made)

    def test_a_held_window_or_download_goes_from_its_notice(self):
        """Allow lets the held one go once; Always allow for this site lets the site's go
        without a notice, after a restart too. Windows in the main window, downloads in a popup."""
        downloads = self.downloads_folder()
        decisions = os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
        self.addCleanup(lambda: os.path.exists(decisions) and os.remove(decisions))
        before = set(os.listdir(downloads))
        made = lambda: set(os.listdir(downloads)) - before  # noqa: E731
        self.app.pages["/held.html"] = base.page("""<title>Held</title>
<script>window.open('/first.html', '_blank'); window.open('/second.html', '_blank');</script>""")
        self.app.pages["/first.html"] = base.page("<title>First</title>")
        self.app.pages["/second.html"] = base.page("""<title>Second</title><script>
// One navigation at a time: the engine drops a download link clicked while one starts.
['held-a', 'held-b'].forEach((name, i) => setTimeout(() => {
  const a = document.createElement('a');
  a.href = '/' + name + '.txt'; a.download = name + '-saved.txt'; document.body.appendChild(a); a.click();
}, 500 * i));
</script>""")
        for name in ("held-a", "held-b"):
            self.app.pages[f"/{name}.txt"] = lambda handler: (
                handler.send_response(200), handler.send_header("Content-Type", "text/plain"),
                handler.send_header("Content-Length", "1"), handler.end_headers(), handler.wfile.write(b"x"))
        h = self.start("/held.html", "held-windows")
        self.wait_for(lambda: len(self.windows("^First$")) == 1, "the one window of the load")
        self.wait_for(lambda: self.text(h, "window-notice").startswith("This page tried to open another window"),
                      "the notice")
        self.assertEqual(self.windows("^Second$"), [])
        wm_close(self.windows("^First$")[0])  # it lies over the main window
        self.wait_for(lambda: not self.windows("^First$"), "the popup to close")
        # Allow: the held window opens after all, once.
        self.click_widget(h, "held-allow")
        self.wait_for(lambda: len(self.windows("^Second$")) == 1, "the window let go")
        # In that popup, its second download was held; Always allow lets it go and remembers the site.
        self.wait_for(lambda: len(made()) == 1, "the one download of the popup's load")
        self.click_widget(h, "held-always-allow")
        self.wait_for(lambda: len(made()) == 2, "the download let go")
        time.sleep(base.QUIET)
        self.assertEqual(len(self.windows("^Second$")), 1)
        # The one let go keeps the name the page's link gave it.
        self.assertEqual(made(), {"held-a-saved.txt", "held-b-saved.txt"})
        with open(decisions) as f:
            self.assertEqual(json.load(f).get("startsWithoutClick"), [self.app.origin])
        h.stop()
        # After a restart the site's windows and downloads go at once, with no notice.
        h = self.start("/held.html", "held-again")
        self.wait_for(lambda: len(self.windows("^First$")) == 1 and len(self.windows("^Second$")) == 1,
                      "both windows")
        self.wait_for(lambda: len(made()) == 4, "both downloads")
        time.sleep(base.QUIET)
        self.assertFalse(self.mapped(h, "window-notice"))
        self.assertEqual(len(made()), 4, made())

    # --- a page that hangs ---------------------------------------------------------------

    def test_a_page_that_hangs_under_a_question_card_is_noticed(self):
        self.app.pages["/hangs.html"] = asking_page(
            "Notification.requestPermission(); setTimeout(() => { report('spins', true); for (;;) {} }, 1000);")
        h = self.start("/hangs.html", "hangs")
        self.click_page(h)
        self.wait_for(lambda: self.mapped(h, "permission-prompt"), "the permission question")
        self.reports.take("spins")
        # Nothing reaches the page while the user reads the card; it is reported all the same.
        self.assertEqual(h.wait_prefix("error: ", timeout=40), "error: The page is not responding.")

    # --- leaving a page -----------------------------------------------------------------

    def test_leave_this_page_is_asked_only_after_the_user_touched_it(self):
        holds = """<script>
addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });
</script>"""
        self.app.pages["/held.html"] = base.page("<title>Held</title>" + holds + """
<div id='open' style='position:fixed;left:0;top:0;width:100%;height:300px;background:#ddd'>open</div>
<script>document.getElementById('open').onclick = () => window.open('/held-popup.html', '_blank');</script>""")
        self.app.pages["/held-popup.html"] = base.page("<title>HeldPopup</title>" + holds)
        # Nobody touched the popup: the desktop closes it at once, with no question.
        h = self.start("/held.html", "held")
        self.click_page(h)  # the main page is touched now, and opens the popup
        self.wait_for(lambda: self.windows("^HeldPopup$"), "the popup")
        popup = self.windows("^HeldPopup$")[0]
        wm_close(popup)
        self.wait_for(lambda: not self.windows("^HeldPopup$"), "the untouched popup to close")
        self.assertFalse(self.mapped(h, "script-dialog"))
        # The touched main page asks; Leave ends the program.
        wm_close(h.window())
        self.wait_for(lambda: self.mapped(h, "script-dialog"), "the question to leave")
        self.click_widget(h, "script-dialog-ok")
        self.assertEqual(h.proc.wait(base.WAIT), 0)
        # A main page nobody touched: closed at once.
        h = self.start("/held.html", "held-untouched")
        wm_close(h.window())
        self.assertEqual(h.proc.wait(base.WAIT), 0)

    # --- script dialogs one after another ----------------------------------------------------

    def test_dialogs_one_after_another_can_be_stopped(self):
        def dialogs(title, then=""):
            # Well after the load: the host is ready once its page has loaded, and a dialog the
            # page opens first would hold that up on a busy machine.
            return base.page(f"""<title>{title}</title><script>
onload = () => setTimeout(() => {{
  const got = [];
  for (let i = 0; i < 3; i++) got.push(confirm('again ' + i));
  got.push(confirm('more'), prompt('name?', 'x'), alert('hi'));
  report('{title}', got);
  {then}
}}, 1000);
</script>""")
        self.app.pages["/dialogs.html"] = dialogs("Dialogs", "window.open('/dialogs-popup.html', '_blank');")
        self.app.pages["/dialogs-popup.html"] = dialogs("Popup")
        h = self.start("/dialogs.html", "dialogs")
        for title in ("Dialogs", "Popup"):  # the main window, then the popup its page opens
            # The first two are asked as ever; the third offers to stop them, and once it is
            # ticked the page's further dialogs are answered at once, as if dismissed.
            for i in range(3):
                self.wait_for(lambda: self.text(h, "script-dialog-message") == f"again {i}", f"dialog {i}")
                self.assertEqual(self.mapped(h, "script-dialog-silence"), i == 2)
                if i < 2:
                    self.click_widget(h, "script-dialog-cancel")
            self.click_widget(h, "script-dialog-silence")
            self.click_widget(h, "script-dialog-cancel")
            self.assertEqual(self.reports.take(title), [False, False, False, False, None, None])
        # A load the user starts lets the page ask again.
        wm_close(self.windows("^Popup$")[0])
        self.wait_for(lambda: not self.windows("^Popup$"), "the popup to close")
        self.keys_in(h.window(), "F5")
        self.wait_for(lambda: self.mapped(h, "script-dialog-cancel"), "a dialog after the reload")

    # --- printing -------------------------------------------------------------------------

    def test_a_print_loop_can_be_stopped(self):
        loop = """<script>
onload = () => setTimeout(() => {
  let n = 0;
  const again = () => { print(); report('printed', ++n); setTimeout(again, 300); };
  again();
}, 1000);
</script>"""
        self.app.pages["/print-loop.html"] = base.page("<title>PrintLoop</title>" + loop)
        self.app.pages["/print-opener.html"] = base.page(
            "<title>Opener</title><script>window.open('/print-loop.html', '_blank');</script>")
        for where in ("main", "popup"):
            h = self.start("/print-loop.html" if where == "main" else "/print-opener.html", "" if where == "main"
                           else "print-opener")
            self.wait_for(lambda: self.windows("^PrintLoop$"), "the looping page's window")
            window = self.windows("^PrintLoop$")[0]
            # The first two print dialogs are the engine's own, as ever.
            for i in range(2):
                self.wait_for(lambda: self.windows("^Print$"), f"print dialog {i}")
                h.send("close Print")
                self.wait_for(lambda: not self.windows("^Print$"), f"print dialog {i} to close")
            # The third is asked about first, with the same choice the script dialogs offer.
            self.wait_for(lambda: self.mapped(h, "script-dialog-silence"), "the question before printing", )
            self.assertEqual(self.text(h, "script-dialog-title"), "Print this page?")
            self.assertEqual(self.windows("^Print$"), [])
            self.click_widget(h, "script-dialog-silence")
            self.click_widget(h, "script-dialog-cancel")
            # Stopped: the page goes on calling print(), which returns at once.
            self.reports.take("printed")
            printed = self.reports.take("printed")
            self.wait_for(lambda: self.reports.take("printed") >= printed + 5, "print() answered at once")
            self.assertEqual(self.windows("^Print$"), [])
            self.assertFalse(self.mapped(h, "script-dialog"))
            # A load the user starts lets the page print again.
            self.keys_in(window, "F5")
            self.wait_for(lambda: self.windows("^Print$"), "a print dialog after the reload")
            h.send("close Print")
            h.stop()  # fails on a GLib critical in the program's log
            self.hosts.remove(h)

    def test_the_close_keys_work_in_a_print_dialog(self):
        """Ctrl+W closes the window under the print dialog as it would otherwise ("Leave this
        page?" included); Ctrl+Q ends the program; in the main window and a popup, from the
        page's print() and from Ctrl+P."""
        holds = "<script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });</script>"
        self.app.pages["/print-held.html"] = asking_page("print();", "<title>PrintHeld</title>" + holds)
        self.app.pages["/print-popup.html"] = base.page(
            "<title>PrintPopup</title><script>onload = () => setTimeout(() => print(), 500);</script>")
        self.app.pages["/print-opens.html"] = asking_page("window.open('/print-popup.html', '_blank');",
                                                          "<title>PrintOpens</title>")

        def dialog():
            self.wait_for(lambda: self.windows("^Print$"), "the print dialog")
            return self.windows("^Print$")[0]

        # The main window's page, touched, asks before it is left: the dialog goes, the page asks.
        h = self.start("/print-held.html", "print-held")
        self.click_page(h)
        self.keys_in(dialog(), "ctrl+w")
        self.wait_for(lambda: self.mapped(h, "script-dialog"), "the question to leave")
        self.assertEqual(self.windows("^Print$"), [])
        self.assertEqual(self.text(h, "script-dialog-title"), "Leave this page?")
        self.click_widget(h, "script-dialog-ok")
        self.assertEqual(h.proc.wait(base.WAIT), 0)
        h.stop()
        self.hosts.remove(h)

        # A popup's own print(): Ctrl+W closes the popup only; then Ctrl+Q in the main window's
        # Ctrl+P dialog, and in a popup's, ends the program.
        for quit_in in ("main", "popup"):
            h = self.start("/print-opens.html", "print-opens")
            self.click_page(h)
            self.wait_for(lambda: self.windows("^PrintPopup$"), "the popup")
            self.keys_in(dialog(), "ctrl+w")
            self.wait_for(lambda: not self.windows("^PrintPopup$"), "the popup to close")
            self.assertEqual(self.windows("^Print$"), [])
            self.assertIsNone(h.proc.poll())
            if quit_in == "main":
                h.keys("ctrl+p")
            else:
                self.click_page(h)
            self.keys_in(dialog(), "ctrl+q")
            self.assertEqual(h.proc.wait(base.WAIT), 0)
            h.stop()  # fails on a GLib critical or a freed object in the program's log
            self.hosts.remove(h)

    def keys_in(self, wid, combo):
        base.subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "120", "key", "--delay", "50", combo],
                            env=base.ENV, check=True)

    # --- ending the program --------------------------------------------------------------

    def test_quitting_with_popups_open_is_clean(self):
        self.app.pages["/opener.html"] = asking_page(
            "for (let i = 0; i < 3; i++) window.open('/popup.html?' + i, '_blank');", "<title>Opener</title>")
        self.app.pages["/popup.html"] = base.page("<title>Popup</title><p>popup</p>")
        for how in ("keys", "window manager"):
            h = self.start("/opener.html", "opener-" + how.split()[0])
            self.click_page(h)
            self.wait_for(lambda: len(self.windows("^Popup$")) == 3, "the popups")
            # Ctrl+Q in whichever window has the keys, or the main window closed by the desktop:
            # the program ends, its popups with it.
            if how == "keys":
                h.keys("ctrl+q")
            else:
                wm_close(h.window())
            self.assertEqual(h.proc.wait(base.WAIT), 0)
            h.stop()  # fails on a GLib critical or a freed object in the program's log
            self.hosts.remove(h)

    def downloads_folder(self):
        """~/Downloads, made the desktop's download folder."""
        downloads = os.path.join(base.ENV["HOME"], "Downloads")
        os.makedirs(downloads, exist_ok=True)
        config = base.ENV["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        return downloads

    def windows(self, name):
        out = base.subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=base.ENV,
                                  capture_output=True, text=True)
        return out.stdout.split()


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
