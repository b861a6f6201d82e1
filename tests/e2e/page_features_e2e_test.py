#!/usr/bin/env python3
"""What a page does beyond the desktop API, with the real engine, driven like a user: downloads,
links to other programs, new windows, permission questions and notifications, and which of
them may show the load-error overlay.

Clicks and keys go through the X server (xdotool). The test host has the program's window
features; its launcher prints "launch: URI" instead of opening anything, and it prints the
position of a named widget on request so that the test can click it.

    page_features_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import ctypes
import http.server
import json
import os
import socket
import subprocess
import threading
import time
import urllib.parse

import e2e_env
from e2e_env import base
from program_words import said, said_n

ERROR = "error: "


def big_link(attributes, text="link"):
    """A link covering the top of the page, so a click at (200, 120) lands on it."""
    return (f"<a id='link' {attributes} style='display:block;position:fixed;left:0;top:0;width:100%;"
            f"height:300px;background:#ddd'>{text}</a>")


def file_response(body, headers=(), declared=None):
    """A response handler: `body` as bytes with `headers`; `declared` sends a longer
    Content-Length than the body and closes the connection half way."""
    def respond(handler):
        handler.send_response(200)
        for name, value in headers:
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(declared or len(body)))
        handler.end_headers()
        try:
            handler.wfile.write(body)
            handler.wfile.flush()
        except OSError:
            pass  # the page went away (or a test cut it off): nothing more to send
        if declared:
            handler.close_connection = True
    return respond


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def wm_close(wid):
    """Closes a window as a window manager does: a WM_DELETE_WINDOW client message to it,
    sent through Xlib itself (libX11, which the X server's clients all have)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    shown = x11.XOpenDisplay(base.ENV["DISPLAY"].encode())
    if not shown:
        raise AssertionError("cannot open the X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(shown, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(shown, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(shown, int(wid), 0, 0, ctypes.byref(event))
        x11.XFlush(shown)
    finally:
        x11.XCloseDisplay(shown)


def asking_page(script, extra=""):
    """A page whose big button runs `script` when clicked: questions come from a user's gesture."""
    return base.page("<div id='ask' style='position:fixed;left:0;top:0;width:100%;height:300px;background:#ddd'>"
                     "ask</div>" + extra + "<script>document.getElementById('ask').onclick = () => {" + script +
                     "};</script>")


NOTIFY = """Notification.requestPermission().then(answer => {
  report('permission', answer);
  if (answer !== 'granted') return;
  const note = new Notification('Hello', {body: 'from the page'});
  note.onclick = () => report('clicked', true);
});"""
# 1 is PERMISSION_DENIED; an allowed request fails otherwise here (no location service) or succeeds.
LOCATE = """navigator.geolocation.getCurrentPosition(() => report('location', 'found'),
                                         e => report('location', e.code === 1 ? 'denied' : 'allowed'),
                                         {timeout: 3000});"""


class WidgetClicks:
    """Clicks on the host's own widgets, found by name, in whichever of its windows shows them,
    and on the page of its window."""

    def click_page(self, h, button=1, x=200, y=120):
        wid = h.window()
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", str(button)],
                       env=base.ENV, check=True)

    def text(self, h, name):
        h.send("text " + name)
        return h.wait_prefix("text: ")[len("text: "):]

    def mapped(self, h, name):
        h.send("mapped " + name)
        return h.wait_prefix("mapped: ") == "mapped: yes"

    def wait_for(self, predicate, what, timeout=base.WAIT):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.1)

    def where(self, h, name):
        h.send("locate " + name)
        line = h.wait_prefix("at: ")
        return None if line == "at: none" else line[len("at: "):].rsplit(" ", 2)

    def click_widget(self, h, name):
        """Clicks the widget named `name` in whichever of the host's windows shows it."""
        # Where it is once it stays there: a card that has just appeared may still be laid out,
        # and a click at its first place would miss it on a busy machine.
        deadline = time.monotonic() + base.WAIT
        found, before = None, None
        while (found := self.where(h, name)) is None or found != before:
            if time.monotonic() > deadline:
                raise AssertionError(f"no widget named {name!r} is shown where it stays")
            before = found
            time.sleep(0.2)
        title, x, y = found
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"], env=base.ENV,
                             capture_output=True, text=True)
        wid = out.stdout.split()[0]
        subprocess.run(["xdotool", "mousemove", "--window", wid, x, y, "click", "1"], env=base.ENV, check=True)


class PageFeaturesTest(WidgetClicks, base.TwoOriginsTest):
    def setUp(self):
        super().setUp()
        home = base.ENV["HOME"]
        self.downloads = os.path.join(home, "Downloads")
        os.makedirs(self.downloads, exist_ok=True)
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        config = base.ENV["XDG_CONFIG_HOME"]
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        decisions = os.path.join(base.ENV["XDG_DATA_HOME"], "quorvel", "decisions.json")
        if os.path.exists(decisions):
            os.remove(decisions)
        self.decisions = decisions

    def start(self, path, title):
        h = base.Host(self.app.origin + path, title)
        self.hosts.append(h)
        h.wait_line("ready")
        return h

    def launched_path(self, h):
        """The local path of the next file:// address the host was asked to open."""
        uri = h.wait_prefix("launch: ")[len("launch: "):]
        self.assertTrue(uri.startswith("file://"), uri)
        return urllib.parse.unquote(uri[len("file://"):])

    def listing(self):
        return sorted(os.listdir(self.downloads))

    def read(self, name):
        with open(os.path.join(self.downloads, name), "rb") as f:
            return f.read()

    def assert_no_error(self, h):
        time.sleep(base.QUIET)
        self.assertEqual([l for l in h.lines if l.startswith(ERROR)], [])

    # --- downloads -------------------------------------------------------------------------

    def test_a_download_lands_beside_an_existing_file_and_can_be_opened(self):
        self.app.pages["/export.csv"] = file_response(b"a,b\n1,2\n", [("Content-Type", "text/csv")])
        self.app.pages["/page.html"] = base.page(big_link("href='/export.csv' download"))
        with open(os.path.join(self.downloads, "export.csv"), "wb") as f:
            f.write(b"yesterday's export")
        h = self.start("/page.html", "download")

        self.click_page(h)
        self.wait_for(lambda: "export (1).csv" in self.listing(), "the new file")
        self.wait_for(lambda: self.text(h, "download-status") == said("Done"), "the download list to say Done")
        self.assertEqual(self.read("export.csv"), b"yesterday's export")
        self.assertEqual(self.read("export (1).csv"), b"a,b\n1,2\n")
        self.assertEqual(self.listing(), ["export (1).csv", "export.csv"], "no temporary file is left")
        self.assertEqual(self.text(h, "download-name"), "export (1).csv")

        self.click_widget(h, "download-open")
        self.assertEqual(self.launched_path(h), os.path.join(self.downloads, "export (1).csv"))
        # No file manager answers on this run's (missing) session bus: the folder is opened.
        self.click_widget(h, "download-show")
        self.assertEqual(self.launched_path(h), self.downloads)
        self.assert_no_error(h)

    def test_an_attachment_response_downloads_and_the_page_stays(self):
        self.app.pages["/attachment"] = file_response(
            b"x" * 1000, [("Content-Type", "application/octet-stream"),
                          ("Content-Disposition", 'attachment; filename="../data.bin"')])
        self.app.pages["/page.html"] = base.page(big_link("href='/attachment'") + """
<script>report('page-loaded');</script>""")
        h = self.start("/page.html", "attachment")
        self.reports.take("page-loaded")

        self.click_page(h)
        self.wait_for(lambda: self.listing() == ["data.bin"], "data.bin in the download folder")
        self.assertEqual(self.read("data.bin"), b"x" * 1000)
        self.reports.none("page-loaded")  # the page stayed: a download is no navigation
        self.assert_no_error(h)

    def test_a_download_the_server_cuts_off_leaves_no_file(self):
        self.app.pages["/cut"] = file_response(
            b"y" * 50000, [("Content-Type", "application/octet-stream"),
                           ("Content-Disposition", 'attachment; filename="cut.bin"')], declared=200000)
        self.app.pages["/page.html"] = base.page(big_link("href='/cut'"))
        with open(os.path.join(self.downloads, "cut.bin"), "wb") as f:
            f.write(b"an older cut.bin")
        h = self.start("/page.html", "cut")
        self.click_page(h)
        self.wait_for(lambda: self.text(h, "download-status").startswith(said("Failed")), "the cut download to fail")
        self.assertEqual(self.listing(), ["cut.bin"], "nothing of the cut download is left")
        self.assertEqual(self.read("cut.bin"), b"an older cut.bin")
        self.assert_no_error(h)

    def test_save_image_as_asks_where_and_keeps_the_old_file_when_cancelled(self):
        png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                            "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")
        self.app.pages["/pic.png"] = file_response(png, [("Content-Type", "image/png")])
        self.app.pages["/page.html"] = base.page(
            "<img src='/pic.png' style='position:fixed;left:0;top:0;width:600px;height:300px'>")
        h = self.start("/page.html", "save-image")
        elsewhere = os.path.join(base.TMP, "pictures")
        os.makedirs(elsewhere, exist_ok=True)

        for answer in ("", os.path.join(elsewhere, "kept.png")):
            self.save_image_as(h)
            h.send("save " + answer)
            if not answer:
                time.sleep(base.QUIET)
                self.assertEqual(self.listing(), [])
                self.assertEqual(self.where(h, "download-status"), None, "a refused save shows nothing")
        self.wait_for(lambda: os.path.exists(os.path.join(elsewhere, "kept.png")), "the saved image")
        with open(os.path.join(elsewhere, "kept.png"), "rb") as f:
            self.assertEqual(f.read(), png)
        self.assertEqual(sorted(os.listdir(elsewhere)), ["kept.png"])

    def save_image_as(self, h):
        """Right-click on the image and choose "Save Image As…" with the keyboard: the menu
        opens on its first item, "Open Image in New Window", and the next one is ours. A busy
        machine may open the menu after the keys went out: then it is closed and tried again."""
        for attempt in range(4):
            self.click_page(h, button=3)
            time.sleep(1 + attempt)
            subprocess.run(["xdotool", "key", "--delay", "150", "Down", "Return"], env=base.ENV, check=True)
            try:
                self.assertEqual(h.wait_prefix("save-dialog ", timeout=5), "save-dialog pic.png")
                return
            except AssertionError:
                subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=False)
        self.fail("the save dialog was never asked for")

    # --- links to other programs -----------------------------------------------------------

    def test_a_mailto_link_asks_once_and_always_allow_is_remembered(self):
        self.app.pages["/page.html"] = base.page(big_link("href='mailto:team@example.org?subject=Hi'"))
        h = self.start("/page.html", "mailto")

        self.click_page(h)
        self.wait_for(lambda: self.where(h, "outside-link-open") is not None, "the question")
        self.assertIn(self.app.origin, self.text(h, "outside-link-message"))
        self.assertEqual(self.text(h, "outside-link-title"), said("Open %s link?", "mailto"))
        self.click_widget(h, "outside-link-cancel")
        self.wait_for(lambda: self.where(h, "outside-link-prompt") is None, "the question to go")
        self.assertEqual([l for l in h.lines if l.startswith("launch: ")], [])

        self.click_page(h)
        self.click_widget(h, "outside-link-always")
        self.click_widget(h, "outside-link-open")
        self.assertEqual(h.wait_prefix("launch: "), "launch: mailto:team@example.org?subject=Hi")
        self.assert_no_error(h)
        with open(self.decisions) as f:
            self.assertEqual(json.load(f)["externalSchemes"], {self.app.origin: ["mailto"]})

        # Remembered across a restart: no question any more.
        h.stop()
        self.hosts.remove(h)
        h = self.start("/page.html", "mailto-again")
        self.click_page(h)
        self.assertEqual(h.wait_prefix("launch: "), "launch: mailto:team@example.org?subject=Hi")
        self.assertIsNone(self.where(h, "outside-link-prompt"))

    def test_a_page_cannot_flood_the_user_with_questions(self):
        self.app.pages["/page.html"] = base.page(big_link("href='#'") + """
<script>
document.getElementById('link').addEventListener('click', (e) => {
  e.preventDefault();
  for (let i = 0; i < 20; i++) setTimeout(() => { location.href = 'tel:+100' + i; }, i * 100);
  setTimeout(() => report('asked'), 2100);
});
</script>""")
        h = self.start("/page.html", "flood")
        self.click_page(h)
        self.reports.take("asked")
        self.wait_for(lambda: self.where(h, "outside-link-open") is not None, "the question")
        self.click_widget(h, "outside-link-cancel")
        time.sleep(base.QUIET)
        self.assertIsNone(self.where(h, "outside-link-prompt"), "the others were dropped, not queued")
        self.assert_no_error(h)

    # --- new windows -----------------------------------------------------------------------

    def test_new_windows_of_the_same_site_are_popups_with_an_opener_and_no_desktop_api(self):
        self.app.pages["/popup.html"] = base.page("""<title>Sign in</title>
<script>
outcomeWithin(quorvelDesktop.getWorkspaceRoot(), 2000).then(async (root) => {
  await report('popup', {root: root, opener: !!window.opener});
  window.opener.postMessage('signed-in', '*');
});
window.addEventListener('message', (e) => { if (e.data === 'close') window.close(); });
</script>""")
        # A target="_blank" link has no opener unless it asks for one, as in every browser.
        self.app.pages["/page.html"] = base.page(big_link("href='/popup.html' target='_blank' rel='opener'") + """
<script>
window.addEventListener('message', (e) => {
  report('opener-got', e.data);
  e.source.postMessage('close', '*');
});
</script>""")
        h = self.start("/page.html", "opener")
        self.click_page(h)
        # The popup's page has the API, as every page has, but its calls are refused at once.
        self.assertEqual(self.reports.take("popup"), {"root": "rejected: quorvel_desktop_bridge_missing", "opener": True})
        self.assertEqual(self.reports.take("opener-got"), "signed-in")
        # window.close() from the popup closed its window.
        self.wait_for(lambda: not self.windows("^Sign in$"), "the popup to close")

    def test_window_open_sizes_the_popup_and_returns_its_window(self):
        self.app.pages["/small.html"] = base.page("<title>Small popup</title><p>small</p>")
        self.app.pages["/page.html"] = base.page("""
<script>
window.addEventListener('load', () => {
  const w = window.open('/small.html', 'small', 'width=420,height=310');
  report('opened', w !== null);
});
</script>""")
        self.start("/page.html", "opens")
        self.assertTrue(self.reports.take("opened"))
        self.wait_for(lambda: self.windows("^Small popup$"), "the popup window")
        out = subprocess.run(["xdotool", "getwindowgeometry", self.windows("^Small popup$")[0]], env=base.ENV,
                             capture_output=True, text=True).stdout
        self.assertIn("Geometry: 420x310", out)

    def test_a_link_to_another_site_in_a_new_window_opens_in_the_browser(self):
        self.other.pages["/news.html"] = base.page("<title>Elsewhere</title><script>report('elsewhere');</script>")
        self.app.pages["/page.html"] = base.page(big_link(f"href='{self.other.origin}/news.html' target='_blank'"))
        h = self.start("/page.html", "to-browser")
        self.click_page(h)
        self.assertEqual(h.wait_prefix("launch: "), f"launch: {self.other.origin}/news.html")
        self.reports.none("elsewhere")
        self.assertEqual(self.windows("^Elsewhere$"), [])

    # --- the clipboard ---------------------------------------------------------------------------

    def own_clipboard(self, data, target):
        """Puts `data` on the clipboard as another program does (xclip keeps it until another
        program takes the clipboard)."""
        subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i"], input=data, env=base.ENV,
                       check=True)

    def test_a_pasted_image_and_the_clipboards_types_reach_the_page_and_a_copied_image_other_programs(self):
        red = subprocess.run(["convert", "-size", "8x6", "xc:red", "png:-"], capture_output=True, check=True).stdout
        self.app.pages["/paste.html"] = base.page("""
<div id='ed' contenteditable style='position:fixed;left:0;top:0;width:100%;height:300px'>x</div>
<img id='pic' src='/red.png' style='position:fixed;left:0;top:320px;width:200px;height:150px'>
<script>
ed.focus();
addEventListener('paste', async e => {
  const data = e.clipboardData;
  const files = [];
  for (const f of data.files) {
    const image = await createImageBitmap(f);
    files.push(`${f.name} ${f.type} ${image.width}x${image.height}`);
  }
  report('paste', {types: Array.from(data.types), text: data.getData('text/plain'), files});
  setTimeout(() => report('content', ed.textContent), 200);
});
</script>""")
        self.app.pages["/red.png"] = file_response(red, [("Content-Type", "image/png")])
        h = self.start("/paste.html", "paste")
        wid = h.window()

        # A screenshot on the clipboard, pasted with the keys: an image/png File.
        self.own_clipboard(red, "image/png")
        self.keys_in(wid, "ctrl+v")
        self.assertEqual(self.reports.take("paste"),
                         {"types": ["Files"], "text": "", "files": ["image.png image/png 8x6"]})
        self.assertEqual(self.reports.take("content"), "x")

        # Text, pasted from the context menu: its type is listed, and it lands in the field.
        self.own_clipboard(b"hello", "UTF8_STRING")
        self.choose(h, self.open_menu(h, 200, 120), said("Paste"))
        self.assertEqual(self.reports.take("paste"), {"types": ["text/plain"], "text": "hello", "files": []})
        self.assertIn("hello", self.reports.take("content"))

        # The find bar's field still pastes as GTK's fields do.
        self.keys_in(wid, "ctrl+f")
        self.wait_for(lambda: self.mapped(h, "find-entry"), "the find bar")
        subprocess.run(["xdotool", "key", "ctrl+v"], env=base.ENV, check=True)
        self.wait_for(lambda: self.text(h, "find-count") == said_n("%u match", "%u matches", 1), "the pasted search")
        subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=True)

        # Copy Image: other programs get the image.
        self.choose(h, self.open_menu(h, 100, 390), "Copy Image")
        def offered():
            return subprocess.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], env=base.ENV,
                                  capture_output=True, text=True).stdout.split()
        self.wait_for(lambda: "image/png" in offered(), "the image on the clipboard")
        copied = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], env=base.ENV,
                                capture_output=True, check=True).stdout
        size = subprocess.run(["identify", "-format", "%wx%h", "png:-"], input=copied, capture_output=True,
                              check=True).stdout
        self.assertEqual(size, b"8x6")

    def test_a_popup_gets_a_pasted_image_too(self):
        red = subprocess.run(["convert", "-size", "4x3", "xc:blue", "png:-"], capture_output=True, check=True).stdout
        self.app.pages["/notes.html"] = base.page("""<title>Notes popup</title>
<div id='ed' contenteditable style='position:fixed;left:0;top:0;width:100%;height:100%'></div><script>
ed.focus();
addEventListener('paste', e => report('popup-paste', Array.from(e.clipboardData.files, f => `${f.name} ${f.type}`)));
</script>""")
        self.app.pages["/page.html"] = base.page(big_link("href='/notes.html' target='_blank'", "notes"))
        h = self.start("/page.html", "opener")
        self.click_page(h)
        self.wait_for(lambda: self.windows("^Notes popup$"), "the popup")
        self.own_clipboard(red, "image/png")
        self.keys_in(self.windows("^Notes popup$")[0], "ctrl+v")
        self.assertEqual(self.reports.take("popup-paste"), ["image.png image/png"])

    def test_files_dropped_from_another_program_arrive_as_files(self):
        notes = os.path.join(base.TMP, "notes.txt")
        with open(notes, "w") as f:
            f.write("dropped text")
        self.app.pages["/drop.html"] = base.page("""<p>drop here</p><script>
addEventListener('dragover', e => e.preventDefault());
addEventListener('drop', async e => {
  e.preventDefault();
  const files = [];
  for (const f of e.dataTransfer.files) files.push(`${f.name} ${f.type} ${await f.text()}`);
  report('drop', {types: Array.from(e.dataTransfer.types), files});
});
</script>""")
        h = self.start("/drop.html", "drop")
        page = h.window()
        source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "file_drag_source.py"),
                                   "Files", notes], env=base.ENV, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (source.terminate(), source.wait(), source.stdout.close()))
        self.assertEqual(source.stdout.readline().strip(), "ready")
        self.wait_for(lambda: self.windows("^Files$"), "the other window")
        files = self.windows("^Files$")[0]
        # Pressed in the other window, moved over the page, let go there.
        subprocess.run(["xdotool", "mousemove", "--window", files, "150", "150", "mousedown", "1"], env=base.ENV,
                       check=True)
        for step in range(1, 10):
            subprocess.run(["xdotool", "mousemove", "--window", files, str(150 + 5 * step), "150"], env=base.ENV)
            time.sleep(0.05)
        for step in range(10):
            subprocess.run(["xdotool", "mousemove", "--window", page, str(500 + 10 * step), "400"], env=base.ENV)
            time.sleep(0.1)
        subprocess.run(["xdotool", "mouseup", "1"], env=base.ENV, check=True)
        self.assertEqual(self.reports.take("drop"), {"types": ["Files"], "files": ["notes.txt text/plain dropped text"]})

    # --- context menus and the dialogs a page opens -------------------------------------------

    def menu_items(self, h):
        h.send("menu")
        line = h.wait_prefix("menu: ")[len("menu: "):]
        return line.split("|") if line else []

    def open_menu(self, h, x=200, y=120, wid=None):
        """Opens the context menu with a right click at (x, y) and returns its items once it shows
        (tried again when a busy machine let the first try go by)."""
        wid = wid or h.window()
        for attempt in range(4):
            subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "3"], env=base.ENV,
                           check=True)
            deadline = time.monotonic() + 2 + attempt
            while time.monotonic() < deadline:
                items = self.menu_items(h)
                # Undo and Redo are enabled once the engine answered; the menu is read after that.
                if items and not (set(items) & {"Undo (off)", "Redo (off)"} and time.monotonic() < deadline - 1):
                    return items
                time.sleep(0.2)
            subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=False)
        self.fail("the context menu never showed")

    def choose(self, h, items, label):
        """Chooses `label` in the menu that shows, with the keyboard: the menu opens on its first
        available item, and the arrow keys pass over the unavailable ones."""
        available = [item for item in items if not item.endswith(" (off)")]
        keys = ["Down"] * available.index(label) + ["Return"]
        subprocess.run(["xdotool", "key", "--delay", "150"] + keys, env=base.ENV, check=True)
        self.wait_for(lambda: not self.menu_items(h), "the menu to close")

    def take_until(self, kind, wanted):
        """Reports of `kind` until one is `wanted` (the page's reports may overtake each other)."""
        while self.reports.take(kind) != wanted:
            pass

    def close_menu(self, h):
        subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=True)
        self.wait_for(lambda: not self.menu_items(h), "the menu to close")

    def test_a_misspelt_word_offers_the_spelling_suggestions_first(self):
        self.app.pages["/page.html"] = base.page(
            "<textarea id='t' spellcheck='true' style='position:fixed;left:0;top:0;width:100%;height:300px;"
            "font-size:40px'>recieve</textarea><script>const t = document.getElementById('t');"
            "t.focus(); t.setSelectionRange(3, 3); t.addEventListener('input', () => report('value', t.value));"
            "report('loaded');</script>")
        # The user's language is English; the American dictionary is installed.
        env, base.ENV = base.ENV, dict(base.ENV, LANGUAGE="en_US")
        try:
            h = self.start("/page.html", "spelling")
        finally:
            base.ENV = env
        items = self.open_menu(h, x=60, y=28)
        self.assertEqual(items[0], "receive", items)
        self.assertNotIn(said("Forget Site Permissions"), items)
        self.choose(h, items, "receive")
        self.assertEqual(self.reports.take("value"), "receive")

    def test_context_menus_fit_what_they_were_opened_on(self):
        """Another site's link opens in the browser from its menu as from a click; the program's own
        item is in the page's menu only; a field offers Undo and Redo."""
        self.other.pages["/news.html"] = base.page("<title>Elsewhere</title><script>report('elsewhere');</script>")
        png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                            "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")
        self.app.pages["/pic.png"] = file_response(png, [("Content-Type", "image/png")])
        self.app.pages["/mine.html"] = base.page("<title>Mine</title>")
        band = "position:fixed;left:0;width:500px;height:70px;top:"
        self.app.pages["/page.html"] = base.page(
            f"<a href='{self.other.origin}/news.html' style='display:block;{band}0'>news</a>"
            f"<a href='/mine.html' style='display:block;{band}80px'>mine</a>"
            f"<img src='/pic.png' style='{band}160px'>"
            f"<textarea id='t' style='{band}240px'></textarea>"
            "<script>const t = document.getElementById('t');"
            "t.addEventListener('input', () => report('value', t.value));"
            "t.addEventListener('focus', () => report('field-focused'));</script>")
        h = self.start("/page.html", "menus")
        program_item = said("Forget Site Permissions")

        items = self.open_menu(h, x=100, y=35)
        self.assertIn(said("Open Link in Browser"), items)
        self.assertNotIn("Open Link in New Window", items)
        self.assertNotIn(program_item, items)
        self.choose(h, items, said("Open Link in Browser"))
        self.assertEqual(h.wait_prefix("launch: "), f"launch: {self.other.origin}/news.html")
        self.reports.none("elsewhere")
        self.assertEqual(self.windows("^Elsewhere$"), [])

        for what, y in (("a link of the same site", 115), ("an image", 195)):
            items = self.open_menu(h, x=100, y=y)
            self.assertNotIn(program_item, items, what)
            self.assertNotIn(said("Open Link in Browser"), items, what)
            self.close_menu(h)

        # A field: typing, then Undo and Redo from its menu. The click that focuses it is tried
        # again when a busy machine let it go by while the last menu was closing.
        for attempt in range(4):
            self.click_page(h, x=100, y=275)
            try:
                self.reports.take("field-focused", timeout=3 + attempt)
                break
            except AssertionError:
                if attempt == 3:
                    raise
        subprocess.run(["xdotool", "type", "--delay", "60", "hello"], env=base.ENV, check=True)
        self.take_until("value", "hello")
        items = self.open_menu(h, x=100, y=275)
        self.assertNotIn(program_item, items)
        self.assertIn(said("Undo"), items)
        self.assertIn(said("Redo") + " (off)", items)
        self.choose(h, items, said("Undo"))
        self.take_until("value", "")
        items = self.open_menu(h, x=100, y=275)
        self.assertIn(said("Redo"), items)
        self.choose(h, items, said("Redo"))
        self.take_until("value", "hello")

        # The page itself: the program's item ends its menu.
        items = self.open_menu(h, x=600, y=450)
        self.assertEqual(items[-1], program_item)
        self.close_menu(h)

    def test_a_file_inputs_dialog_offers_its_accept_list_and_all_files(self):
        folder = os.path.join(base.TMP, "picks")
        os.makedirs(folder, exist_ok=True)
        for name in ("a.txt", "b.md"):
            with open(os.path.join(folder, name), "w") as f:
                f.write(name)
        picker = ("<input type='file' id='f' {} style='position:fixed;left:0;top:0;width:100%;height:300px'>"
                  "<script>const f = document.getElementById('f');"
                  "f.addEventListener('change', () => report('files', [...f.files].map(x => x.name)));</script>")
        # The main window's input takes several text files; its popup's one image or .md file.
        self.app.pages["/several.html"] = base.page(
            picker.format("accept='.txt' multiple") +
            "<a href='/one.html' target='_blank' style='position:fixed;left:0;top:320px'>one</a>")
        self.app.pages["/one.html"] = base.page("<title>Picker</title>" + picker.format("accept='image/*,.md'"))
        every = said("All files")
        cases = (("file-picker", said("Open Files"), f"several *.txt|{every}", "a.txt"),
                 ("Picker", said("Open File"), f"one *image/*, .md|{every}", "b.md"))
        h = self.start("/several.html", "file-picker")
        for window, title, chooser, pick in cases:
            if window == "Picker":
                self.click_page(h, x=20, y=328)
                self.wait_for(lambda: self.windows("^Picker$"), "the popup")
            self.click_in(self.windows(f"^{window}$")[0])
            self.wait_for(lambda: title in self.windows_of(h), "the file dialog")
            h.send("chooser " + title)
            self.assertEqual(h.wait_prefix("chooser: "), "chooser: " + chooser)
            h.send("owner " + title)
            self.assertEqual(h.wait_prefix("owner: "), f"owner: {window} modal")
            # The file's path pasted into the dialog's location field, as a user copies it from
            # elsewhere (typed letter by letter, the field's completion would add to it under the
            # typing); each step once the dialog has taken the last one.
            h.send("clipboard " + os.path.join(folder, pick))
            dialog = self.windows(f"^{title}$")[0]
            for step in (["windowfocus", "--sync", dialog], ["key", "ctrl+l"], ["key", "ctrl+v"], ["key", "Return"]):
                subprocess.run(["xdotool"] + step, env=base.ENV, check=True)
                time.sleep(0.5)
            self.assertEqual(self.reports.take("files"), [pick])

    def test_a_file_inputs_dialog_opens_while_its_page_is_busy(self):
        """The accept list cannot be read from a page busy in a script: the dialog opens anyway,
        with the media types the engine gave."""
        self.app.pages["/busy.html"] = base.page(
            "<input type='file' id='f' accept='image/*,.md' style='position:fixed;left:0;top:0;width:100%;"
            "height:300px'><script>document.getElementById('f').addEventListener('click', () => setTimeout(() => {"
            "const end = Date.now() + 8000; while (Date.now() < end); report('idle'); }, 0));</script>")
        h = self.start("/busy.html", "busy-picker")
        self.click_page(h)
        title = said("Open File")
        self.wait_for(lambda: title in self.windows_of(h), "the file dialog")
        self.assertEqual([v for k, v in self.reports.items if k == "idle"], [], "it opened while the page was busy")
        h.send("chooser " + title)
        self.assertEqual(h.wait_prefix("chooser: "), "chooser: one *image/*|" + said("All files"))
        h.send("close " + title)
        self.reports.take("idle")

    def windows_of(self, h):
        h.send("windows")
        return h.wait_prefix("windows: ")[len("windows: "):].split("|")

    def test_the_save_dialog_belongs_to_the_window_it_was_asked_from(self):
        png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                            "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")
        self.app.pages["/pic.png"] = file_response(png, [("Content-Type", "image/png")])
        picture = "<img src='/pic.png' style='position:fixed;left:0;top:0;width:600px;height:300px'>"
        self.app.pages["/pop.html"] = base.page("<title>Pictures</title>" + picture)
        self.app.pages["/page.html"] = base.page(
            picture + "<a id='pop' href='/pop.html' target='_blank' style='position:fixed;left:0;top:320px'>pop</a>")
        h = self.start("/page.html", "save-owner")
        h.send("real-save-dialog")
        for title in ("save-owner", "Pictures"):
            if title == "Pictures":
                self.click_page(h, x=20, y=328)
                self.wait_for(lambda: self.windows("^Pictures$"), "the popup")
            items = self.open_menu(h, wid=self.windows(f"^{title}$")[0])
            self.choose(h, items, said("Save Image As…"))
            self.wait_for(lambda: said("Save As") in self.windows_of(h), "the save dialog")
            h.send("owner " + said("Save As"))
            self.assertEqual(h.wait_prefix("owner: "), f"owner: {title} modal")
            h.send("close " + said("Save As"))
            self.wait_for(lambda: said("Save As") not in self.windows_of(h), "the save dialog to close")

    def windows(self, name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=base.ENV,
                             capture_output=True, text=True)
        return out.stdout.split()

    # --- permissions and notifications -------------------------------------------------------

    def restart(self, h, path, title):
        h.stop()
        self.hosts.remove(h)
        return self.start(path, title)

    def answer_prompt(self, h, button, message):
        self.wait_for(lambda: self.where(h, "permission-prompt") is not None, "the permission question")
        self.assertEqual(self.text(h, "permission-message"), message)
        self.click_widget(h, button)
        self.wait_for(lambda: self.where(h, "permission-prompt") is None, "the question to go")

    def forget_site_permissions(self, h):
        """Right-click on the page and choose the menu's last item, "Forget Site Permissions",
        with the keyboard (tried again when a busy machine opened the menu after the keys)."""
        for attempt in range(4):
            self.click_page(h, button=3, x=600, y=450)
            time.sleep(1 + attempt)
            subprocess.run(["xdotool", "key", "--delay", "150", "Up", "Return"], env=base.ENV, check=True)
            try:
                self.wait_for(lambda: self.remembered() == {}, "the decisions to be forgotten", timeout=5)
                return
            except AssertionError:
                subprocess.run(["xdotool", "key", "Escape"], env=base.ENV, check=False)
        self.fail("Forget Site Permissions was never chosen")

    def remembered(self):
        with open(self.decisions) as f:
            return json.load(f)["permissions"]

    def test_notifications_are_asked_once_shown_clicked_and_remembered_across_a_restart(self):
        self.app.pages["/page.html"] = asking_page(NOTIFY, "<script>report('state', Notification.permission);</script>")
        h = self.start("/page.html", "notify")
        self.assertEqual(self.reports.take("state"), "default")
        self.click_page(h)
        self.answer_prompt(h, "permission-allow", said("%s wants to show notifications.", self.app.origin))
        self.assertEqual(self.reports.take("permission"), "granted")
        self.assertEqual(h.wait_prefix("notification: "), "notification: Hello | from the page")
        h.send("click-notification")
        self.assertTrue(self.reports.take("clicked"))
        self.assertEqual(self.remembered(), {self.app.origin: {"notifications": True}})

        h = self.restart(h, "/page.html", "notify-again")
        self.assertEqual(self.reports.take("state"), "granted")
        self.click_page(h)
        self.assertEqual(self.reports.take("permission"), "granted")
        h.wait_prefix("notification: ")
        self.assertIsNone(self.where(h, "permission-prompt"))

    def test_a_blocked_location_stays_blocked_until_the_user_forgets_it(self):
        query = "<script>navigator.permissions.query({name: 'geolocation'}).then(s => report('state', s.state));</script>"
        self.app.pages["/page.html"] = asking_page(LOCATE, query)
        message = said("%s wants to know your location.", self.app.origin)
        h = self.start("/page.html", "locate")
        self.assertEqual(self.reports.take("state"), "prompt")
        self.click_page(h)
        self.answer_prompt(h, "permission-block", message)
        self.assertEqual(self.reports.take("location"), "denied")

        h = self.restart(h, "/page.html", "locate-again")
        self.reports.take("state")  # WebKit says "prompt" for a blocked feature, not to give it away
        self.click_page(h)
        self.assertEqual(self.reports.take("location"), "denied")
        self.assertIsNone(self.where(h, "permission-prompt"))

        # Forgotten, the question comes again (in a new document: WebKit keeps a document's
        # answer for its lifetime); closing it blocks this once and keeps nothing.
        self.forget_site_permissions(h)
        h.send("action reload")
        self.assertEqual(self.reports.take("state"), "prompt")
        self.click_page(h)
        self.wait_for(lambda: self.where(h, "permission-prompt") is not None, "the question")
        h.keys("Escape")
        self.assertEqual(self.reports.take("location"), "denied")
        self.assertEqual(self.remembered(), {})
        h.send("action reload")
        self.reports.take("state")
        self.click_page(h)
        self.answer_prompt(h, "permission-allow", message)
        self.assertEqual(self.reports.take("location"), "allowed")
        self.assertEqual(self.remembered(), {self.app.origin: {"geolocation": True}})
        h.send("action reload")
        self.assertEqual(self.reports.take("state"), "granted")

    def test_a_frame_of_another_origin_is_asked_about_in_its_own_name(self):
        self.other.pages["/frame.html"] = asking_page(LOCATE)
        self.app.pages["/page.html"] = base.page(
            f"<iframe src='{self.other.origin}/frame.html' allow='geolocation' "
            "style='position:fixed;left:0;top:0;width:100%;height:100%;border:0'></iframe>")
        h = self.start("/page.html", "frame-asks")
        time.sleep(1)  # the frame's own load
        self.click_page(h)
        self.answer_prompt(h, "permission-block", said("%s wants to know your location.", self.other.origin))
        self.assertEqual(self.reports.take("location"), "denied")
        self.assertEqual(self.remembered(), {self.other.origin: {"geolocation": False}})

    # --- every window: closing asks the page, a popup has the window's keys ---------------

    def geometry(self, wid):
        out = subprocess.run(["xdotool", "getwindowgeometry", wid], env=base.ENV, capture_output=True,
                             text=True).stdout
        width, height = out.split("Geometry: ")[1].split()[0].split("x")
        return int(width), int(height)

    def keys_in(self, wid, combo):
        subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "120", "key", "--delay", "50", combo],
                       env=base.ENV, check=True)

    def click_in(self, wid, x=200, y=120):
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "1"], env=base.ENV,
                       check=True)

    def leave_question_in(self, h, title):
        """The "Leave this page?" card shows over the window titled `title`."""
        self.wait_for(lambda: (self.where(h, "script-dialog-ok") or [None])[0] == title,
                      f"the question to leave over {title!r}")
        self.assertEqual(self.text(h, "script-dialog-title"), said("Leave this page?"))

    def test_closing_any_window_asks_a_page_with_unsaved_work_first(self):
        unsaved = """<script>
addEventListener('beforeunload', e => { if (window.dirty) { e.preventDefault(); e.returnValue = ''; } });
addEventListener('click', () => { window.dirty = true; report('dirty', document.title); });
</script>"""
        self.app.pages["/doc.html"] = base.page("<title>Doc</title><p>draft</p>" + unsaved)
        self.app.pages["/page.html"] = base.page(
            "<title>Notes</title>" + big_link("href='/doc.html' target='_blank'", "open") + unsaved)
        h = self.start("/page.html", "notes")
        main = h.window()
        self.click_page(h)  # the main page has unsaved work, and opens a document window
        self.assertEqual(self.reports.take("dirty"), "Notes")
        self.wait_for(lambda: self.windows("^Doc$"), "the document window")
        doc = self.windows("^Doc$")[0]
        self.click_in(doc, 300, 500)
        self.assertEqual(self.reports.take("dirty"), "Doc")

        # The desktop closes the document window: its page is asked, over its own window.
        wm_close(doc)
        self.leave_question_in(h, "Doc")
        self.click_widget(h, "script-dialog-cancel")  # Stay
        self.wait_for(lambda: not self.mapped(h, "script-dialog"), "the question to go")
        self.assertEqual(self.windows("^Doc$"), [doc])

        # Closing the main window asks every window, the document first; one Stay, and nothing closes.
        wm_close(main)
        self.leave_question_in(h, "Doc")
        self.click_widget(h, "script-dialog-cancel")
        self.wait_for(lambda: not self.mapped(h, "script-dialog"), "the question to go")
        time.sleep(base.QUIET)
        self.assertEqual(self.windows("^Doc$"), [doc])
        self.assertIsNone(h.proc.poll())

        # Ctrl+W in the document window: Leave closes it alone.
        self.keys_in(doc, "ctrl+w")
        self.leave_question_in(h, "Doc")
        self.click_widget(h, "script-dialog-ok")
        self.wait_for(lambda: not self.windows("^Doc$"), "the document window to close")
        self.assertIsNone(h.proc.poll())

        # Ctrl+Q asks the main page; Leave ends the program.
        self.keys_in(main, "ctrl+q")
        self.leave_question_in(h, "notes")
        self.click_widget(h, "script-dialog-ok")
        self.assertEqual(h.proc.wait(base.WAIT), 0)

    def test_a_window_without_unsaved_work_closes_at_once(self):
        self.app.pages["/page.html"] = base.page("<title>Plain</title><p>nothing to lose</p>")
        h = self.start("/page.html", "plain")
        wm_close(h.window())
        self.assertEqual(h.proc.wait(base.WAIT), 0)

    def test_a_popup_opens_at_its_openers_size_and_has_the_windows_keys(self):
        self.app.pages["/doc.html"] = base.page(
            "<title>Doc</title><p>apple pie</p><script>report('doc-shown', innerWidth);"
            "addEventListener('resize', () => report('doc-width', innerWidth));</script>")
        self.app.pages["/page.html"] = base.page(big_link("href='/doc.html' target='_blank'", "open"))
        h = self.start("/page.html", "opener")
        main = h.window()
        self.click_page(h)
        self.wait_for(lambda: self.windows("^Doc$"), "the document window")
        doc = self.windows("^Doc$")[0]
        width = self.reports.take("doc-shown")
        main_width, main_height = self.geometry(main)
        self.assertEqual(self.geometry(doc), (main_width, min(main_height, 800)), "the opener's size, on the screen")

        # Zoom, find and reload act on the popup's own page.
        self.keys_in(doc, "ctrl+plus")
        self.assertLess(self.reports.take("doc-width"), width)
        self.keys_in(doc, "ctrl+f")
        self.wait_for(lambda: self.mapped(h, "find-entry"), "the find bar in the popup")
        self.keys_in(doc, "Escape")
        self.keys_in(doc, "ctrl+r")
        self.reports.take("doc-shown")
        # Ctrl+W closes the popup, and only it.
        self.keys_in(doc, "ctrl+w")
        self.wait_for(lambda: not self.windows("^Doc$"), "the popup to close")
        self.assertEqual(self.windows("^opener$"), [main])

    def test_a_window_opened_only_for_a_download_closes_and_the_card_shows_in_the_opener(self):
        self.app.pages["/report.csv"] = file_response(b"a,b\n", [("Content-Type", "text/csv"),
                                                                   ("Content-Disposition", "attachment")])
        self.app.pages["/page.html"] = base.page(
            "<title>Reports</title><div id='get' style='position:fixed;left:0;top:0;width:100%;height:300px'>get</div>"
            "<script>document.getElementById('get').onclick = () => window.open('/report.csv');</script>")
        h = self.start("/page.html", "reports")
        self.click_page(h)
        self.wait_for(lambda: "report.csv" in self.listing(), "the downloaded file")
        self.wait_for(lambda: (self.where(h, "download-status") or [None])[0] == "reports",
                      "the download card in the opener's window")
        self.wait_for(lambda: len(self.windows("^reports$")) == 1, "the download's own window to close")


    def test_a_popup_whose_page_fails_says_why_and_where_and_comes_back_by_itself(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        address = f"http://127.0.0.1:{port}/doc.html"
        self.app.pages["/page.html"] = asking_page(f"window.open('{address}')")
        h = self.start("/page.html", "opener")
        self.click_page(h)
        self.wait_for(lambda: self.mapped(h, "failure-retry"), "the failure overlay in the popup")
        self.assertEqual(self.text(h, "failure-address"), address)
        self.assertTrue(self.text(h, "failure-message").startswith("The page failed to load. "))
        self.assertFalse(self.windows("^Back$"))

        class Back(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = b"<!doctype html><title>Back</title><p>here again</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Back)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            # The server is back: the popup's page comes back without a click.
            self.wait_for(lambda: self.windows("^Back$"), "the popup's page to come back")
            self.wait_for(lambda: not self.mapped(h, "failure-retry"), "the overlay to go")
        finally:
            server.shutdown()
            server.server_close()

    # --- what the window shows ---------------------------------------------------------------

    def shot(self, wid):
        """The window's pixels as the X server holds them, once they stayed the same for 3 s (an
        overlay scroll bar shows for about 2 s after a scroll or a new size, then fades)."""
        def look():
            png = subprocess.run(["import", "-window", wid, "png:-"], env=base.ENV, capture_output=True,
                                 check=True).stdout
            return subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png, capture_output=True,
                                  check=True).stdout
        deadline = time.monotonic() + base.WAIT
        before, since = look(), time.monotonic()
        while True:
            time.sleep(0.5)
            now = look()
            if now != before:
                before, since = now, time.monotonic()
            elif time.monotonic() - since >= 3:
                return now
            if time.monotonic() > deadline:
                raise AssertionError("the window never stopped changing")

    def test_after_scrolls_and_animations_the_window_shows_what_the_page_draws(self):
        # A long page of text; the first scroll fades a backdrop in over it and slides a panel in.
        # The window redraws only what changed; debug builds also check every frame's unchanged
        # part, and a difference there is a critical, which fails the host when it stops.
        self.app.pages["/drawn.html"] = base.page("""<title>Drawn</title><style>
body { margin: 0; font: 15px sans-serif; }
#shade { position: fixed; inset: 0; background: #124; opacity: 0; transition: opacity .4s; }
#shade.on { opacity: .4; }
#panel { position: fixed; top: 30px; right: 0; width: 260px; height: 240px; background: #fc6;
         transform: translateX(100%); transition: transform .4s; }
#panel.on { transform: none; }
</style><div id='shade'></div><div id='panel'>panel</div><script>
for (let i = 0; i < 300; i++) {
  const p = document.createElement('p');
  p.textContent = `line ${i} ` + 'abcdefghij '.repeat(i % 9 + 1);
  document.body.appendChild(p);
}
let moved = false;
addEventListener('scroll', () => {
  if (moved) return;
  moved = true;
  setTimeout(() => { shade.classList.add('on'); panel.classList.add('on'); }, 200);
});
panel.addEventListener('transitionend', () => report('animated', scrollY));
</script>""")
        self.app.pages["/page.html"] = base.page(big_link("href='/drawn.html' target='_blank'", "drawn"))
        main = self.start("/drawn.html", "Drawn main")
        self.check_drawing(self.windows("^Drawn main$")[0])
        main.stop()
        self.hosts.remove(main)
        opener = self.start("/page.html", "drawn-opener")
        self.click_page(opener)
        self.wait_for(lambda: self.windows("^Drawn$"), "the popup")
        self.check_drawing(self.windows("^Drawn$")[0])

    def check_drawing(self, wid):
        """Scrolls the page in window `wid` with the wheel, which starts its animations; what
        the window then shows is what it shows after being drawn afresh at another size and
        back."""
        subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "300", "click", "--repeat", "6", "--delay",
                        "80", "5"], env=base.ENV, check=True)
        self.assertGreater(self.reports.take("animated"), 0)
        shown = self.shot(wid)
        width, height = self.geometry(wid)
        subprocess.run(["xdotool", "windowsize", "--sync", wid, str(width), str(height - 40)], env=base.ENV,
                       check=True)
        self.shot(wid)
        subprocess.run(["xdotool", "windowsize", "--sync", wid, str(width), str(height)], env=base.ENV, check=True)
        # (Not assertEqual: its message would be two screenfuls of bytes.)
        self.assertTrue(self.shot(wid) == shown, "the window shows other pixels than the page drew")

    # --- which failures show the overlay ---------------------------------------------------

    def test_a_navigation_replaced_by_another_is_no_load_error(self):
        self.app.pages["/slow.html"] = lambda handler: (time.sleep(3), file_response(b"late")(handler))
        self.app.pages["/next.html"] = base.page("<script>report('next');</script>")
        self.app.pages["/page.html"] = base.page(big_link("href='/slow.html'") + """
<script>
document.getElementById('link').addEventListener('click', () => {
  setTimeout(() => { location.href = '/next.html'; }, 300);
});
</script>""")
        h = self.start("/page.html", "replaced")
        self.click_page(h)
        self.reports.take("next")
        self.assert_no_error(h)


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
