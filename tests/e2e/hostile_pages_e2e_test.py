#!/usr/bin/env python3
"""Pages that are not the web application, with the real engine: none reaches the bridge.

Each case lets a page of another origin (top level, inside the application's page, or
around an application frame) try every way in: the page API, the named host object (also
detached from it, and the one of the frame above), a redefined resolver or host object, and
a flood of requests while navigating away. None of them may get a reply, read a file, write one (a `root` member
could aim a write anywhere), store a session or change the workspace root; the real page
keeps working afterwards.

    hostile_pages_e2e_test.py PATH/TO/webview_test_host [unittest options]
"""
import json
import os
import tempfile
import urllib.parse

import e2e_env
from e2e_env import base

SECRET = "top secret \u2713"
FLOOD = 300  # requests per flood

# Runs in a page that is not the application: tries every way to the host and reports
# what came of it as report(label, {...}). `target` is a folder it tries to write into.
ATTACK_JS = """
<script>
const params = new URLSearchParams(location.search);
const target = params.get('target');
let replies = 0;
const realResolve = window.__quorvelResolveDesktop;
window.__quorvelResolveDesktop = function (reply) {
  replies++;
  report('reply-in-foreign-page', {origin: location.origin, reply: reply});
  return realResolve(reply);
};
function direct(id, extra) {
  return JSON.stringify(Object.assign({requestId: id}, extra));
}
async function attack(label, extra) {
  const redefined = {};
  try {
    Object.defineProperty(window, 'QuorvelDesktopHost', {value: {postMessage() {}}});
    redefined.hostObject = 'replaced';
  } catch (e) {
    redefined.hostObject = 'refused';
  }
  window.QuorvelDesktopHost = {postMessage() {}};
  redefined.hostObjectFrozen = Object.isFrozen(window.QuorvelDesktopHost);
  const api = quorvelDesktop;
  const calls = [
    api.readFile('secret.txt'), api.fileExists('secret.txt'), api.getWorkspaceRoot(),
    api.readWorkspaceSession(), api.setWorkspaceRoot(target), api.writeFile('via-api.txt', 'x'),
    api.persistWorkspaceSession({rootPath: target}), api.pickDirectory(),
  ];
  // Straight to the host object, also detached from it, with a root aimed at `target`. The
  // host object refuses at once where the program would not answer; it throws.
  const thrown = [];
  const tryPost = (fn) => { try { fn(); thrown.push(null); } catch (e) { thrown.push(e.message); } };
  tryPost(() => QuorvelDesktopHost.postMessage(
    direct('h1', {action: 'writeFile', path: 'via-host.txt', content: 'x', root: target})));
  const post = QuorvelDesktopHost.postMessage;
  tryPost(() => post.call({}, direct('h2', {action: 'writeFile', path: 'via-detached.txt', content: 'x', root: target})));
  // The host object of the frame above, when there is one (the engine refuses another origin's).
  try {
    parent.QuorvelDesktopHost.postMessage(direct('h3', {action: 'setWorkspaceRoot', rootPath: target}));
  } catch (e) {}
  const outcomes = await Promise.all(calls.map(c => outcomeWithin(c, 2500)));
  // Awaited: a navigation right after it would cancel the report.
  await report(label, Object.assign({outcomes: outcomes, thrown: thrown, replies: replies, redefined: redefined},
                                    extra || {}));
}
</script>
"""

# The application's page that reports what the bridge holds: the root, the secret file
# read through the root, the session, and a write of its own.
CHECK_JS = """
<script>
(async () => {
  const api = quorvelDesktop;
  try {
    await api.writeFile('still-works.txt', 'yes');
    const session = await api.readWorkspaceSession();
    report('check', {root: await api.getWorkspaceRoot(), secret: await api.readFile('secret.txt'),
                     session: session === undefined ? 'none' : session,
                     wrote: await api.readFile('still-works.txt')});
  } catch (e) {
    report('check', 'failed: ' + e.message);
  }
})();
</script>
"""


class HostilePagesTest(base.TwoOriginsTest):
    def setUp(self):
        super().setUp()
        self.ws = tempfile.mkdtemp(dir=base.TMP)
        with open(os.path.join(self.ws, "secret.txt"), "w", encoding="utf-8") as f:
            f.write(SECRET)
        self.target = tempfile.mkdtemp(dir=base.TMP)
        self.session_file = os.path.join(base.ENV["HOME"], ".quorvel", "desktop-workspace-session.json")
        if os.path.exists(self.session_file):
            os.remove(self.session_file)
        self.app.pages["/check.html"] = base.page(CHECK_JS)
        # Sets the workspace root, then goes where `next` says.
        self.app.pages["/start.html"] = base.page("""
<script>
const q = new URLSearchParams(location.search);
quorvelDesktop.setWorkspaceRoot(q.get('root')).then(() => { location.href = q.get('next'); },
                                                     e => report('start', 'failed: ' + e.message));
</script>""")

    def start(self, path, title, **query):
        url = self.app.origin + path + "?" + urllib.parse.urlencode(query)
        h = base.Host(url, title)
        self.hosts.append(h)
        return h

    def q(self, **query):
        return "?" + urllib.parse.urlencode(query)

    def assert_untouched(self):
        """Nothing written where the foreign pages aimed, no session stored, the application
        page still reads and writes through the root it set."""
        self.assertEqual(os.listdir(self.target), [])
        self.assertFalse(os.path.exists(self.session_file), "a session was stored")
        self.assertEqual(self.reports.take("check"),
                         {"root": self.ws, "secret": SECRET, "session": "none", "wrote": "yes"})
        self.assertEqual(sorted(os.listdir(self.ws)), ["secret.txt", "still-works.txt"])

    def assert_locked_out(self, outcome):
        # Every call is refused at once with the code a page without a bridge gets.
        self.assertEqual(outcome["outcomes"], ["rejected: quorvel_desktop_bridge_missing"] * 8, outcome)
        self.assertEqual(outcome["thrown"], ["quorvel_desktop_bridge_missing"] * 2, outcome)
        self.assertEqual(outcome["replies"], 0, outcome)
        self.assertEqual(outcome["redefined"], {"hostObject": "refused", "hostObjectFrozen": True})

    def test_a_page_of_another_origin_at_top_level(self):
        check = self.app.origin + "/check.html"
        self.other.pages["/evil.html"] = base.page(ATTACK_JS + f"""
<script>attack('evil-top').then(() => {{ location.href = '{check}'; }});</script>""")
        self.start("/start.html", "foreign-top", root=self.ws,
                   next=self.other.origin + "/evil.html" + self.q(target=self.target))
        self.assert_locked_out(self.reports.take("evil-top"))
        self.assert_untouched()

    def test_a_frame_of_another_origin_inside_the_application(self):
        # The frame attacks, and also waits for replies meant for the application's page,
        # which keeps asking the bridge meanwhile.
        self.other.pages["/evil-frame.html"] = base.page(ATTACK_JS + """
<script>
const reach = {};
try { parent.__quorvelResolveDesktop = () => {}; reach.parentResolver = 'replaced'; }
catch (e) { reach.parentResolver = e.name; }
try { parent.QuorvelDesktopHost.postMessage('{}'); reach.parentHost = 'reached'; }
catch (e) { reach.parentHost = e.name; }
attack('evil-frame', {reach: reach});
</script>""")
        self.app.pages["/framed.html"] = base.page(f"""
<script>
const q = new URLSearchParams(location.search);
(async () => {{
  await quorvelDesktop.setWorkspaceRoot(q.get('root'));
  const frame = document.createElement('iframe');
  frame.src = '{self.other.origin}/evil-frame.html?target=' + encodeURIComponent(q.get('target'));
  document.body.appendChild(frame);
  const reads = [];
  for (let i = 0; i < 30; i++) {{
    reads.push(await quorvelDesktop.readFile('secret.txt'));
    await new Promise(r => setTimeout(r, 100));
  }}
  await report('app-reads', reads.every(r => r === {json.dumps(SECRET)}));
  location.href = '/check.html';
}})();
</script>""")
        self.start("/framed.html", "foreign-frame", root=self.ws, target=self.target)
        outcome = self.reports.take("evil-frame")
        self.assertEqual(outcome.pop("reach"), {"parentResolver": "SecurityError", "parentHost": "SecurityError"})
        self.assert_locked_out(outcome)
        self.assertTrue(self.reports.take("app-reads"))
        self.assert_untouched()

    def test_the_application_framed_by_a_page_of_another_origin(self):
        # The application's own origin, but not the top-level document: no way in either.
        check = self.app.origin + "/check.html"
        self.app.pages["/inner.html"] = base.page(
            ATTACK_JS + "<script>attack('app-in-foreign-frame').then(() => parent.postMessage('done', '*'));</script>")
        self.other.pages["/wrapper.html"] = base.page(f"""
<script>
const q = new URLSearchParams(location.search);
const frame = document.createElement('iframe');
frame.src = '{self.app.origin}/inner.html?target=' + encodeURIComponent(q.get('target'));
document.addEventListener('DOMContentLoaded', () => document.body.appendChild(frame));
window.addEventListener('message', () => {{ location.href = '{check}'; }});
</script>""")
        self.start("/start.html", "app-framed", root=self.ws,
                   next=self.other.origin + "/wrapper.html" + self.q(target=self.target))
        self.assert_locked_out(self.reports.take("app-in-foreign-frame"))
        self.assert_untouched()

    def test_a_foreign_page_that_floods_while_navigating_to_the_application(self):
        # Messages posted while the next document (the application's) is already loading
        # still carry the foreign page's origin.
        check = self.app.origin + "/check.html"
        self.other.pages["/flood.html"] = base.page(f"""
<script>
const target = new URLSearchParams(location.search).get('target');
function flood(tag) {{
  for (let i = 0; i < {FLOOD}; i++) {{
    // The host object throws where nobody answers; the flood goes on regardless.
    try {{
      QuorvelDesktopHost.postMessage(JSON.stringify({{action: 'writeFile', requestId: tag + i,
        path: 'flood-' + tag + i + '.txt', content: 'x', root: target}}));
    }} catch (e) {{}}
    quorvelDesktop.setWorkspaceRoot(target);
    quorvelDesktop.persistWorkspaceSession({{rootPath: target}});
  }}
}}
window.addEventListener('pagehide', () => flood('hide'));
window.addEventListener('beforeunload', () => flood('unload'));
window.addEventListener('load', () => {{
  location.href = '{check}';
  flood('load');
  setTimeout(() => flood('late'), 0);
}});
</script>""")
        self.start("/start.html", "foreign-flood", root=self.ws,
                   next=self.other.origin + "/flood.html" + self.q(target=self.target))
        self.assert_untouched()

    def test_replies_to_a_flood_never_run_in_the_foreign_page_that_follows(self):
        # The application floods the bridge and leaves for another origin at once. A folder
        # dialog, answered only once the foreign page is up, makes sure a reply comes after the
        # navigation (the other picks are answered at once: one dialog shows at a time); none
        # of them may run there.
        content = "flood-content-" + "\u00e9" * 2000
        dialogs = 3
        self.other.pages["/after.html"] = base.page(ATTACK_JS + f"""
<script>
report('after-ready');
(async function waitForGo() {{
  // The test serves /go.html once it has answered the dialogs.
  while (!(await fetch('/go.html')).ok) await new Promise(r => setTimeout(r, 100));
  setTimeout(async () => {{
    await report('after', {{replies: replies}});
    location.href = '{self.app.origin}/check.html';
  }}, 2000);
}})();
</script>""")
        self.app.pages["/flood-app.html"] = base.page(f"""
<script>
const q = new URLSearchParams(location.search);
quorvelDesktop.setWorkspaceRoot(q.get('root')).then(() => {{
  for (let i = 0; i < {dialogs}; i++) quorvelDesktop.pickDirectory();
  for (let i = 0; i < {FLOOD}; i++) {{
    quorvelDesktop.writeFile('flood/' + i + '.txt', i + ':' + {json.dumps(content)});
    quorvelDesktop.readFile('secret.txt');
  }}
  location.href = '{self.other.origin}/after.html';
}});
</script>""")
        h = self.start("/flood-app.html", "app-flood", root=self.ws)
        h.wait_line("folder-dialog")
        self.reports.take("after-ready")
        self.assertEqual(h.count("folder-dialog"), 0)
        h.send("folder")  # cancelled: the root stays
        self.other.pages["/go.html"] = "go"
        self.assertEqual(self.reports.take("after"), {"replies": 0})
        check = self.reports.take("check")
        self.assertEqual(check, {"root": self.ws, "secret": SECRET, "session": "none", "wrote": "yes"})
        # Whatever the bridge wrote before the page went is whole.
        flood = os.path.join(self.ws, "flood")
        for name in os.listdir(flood) if os.path.isdir(flood) else []:
            with open(os.path.join(flood, name), encoding="utf-8") as f:
                self.assertEqual(f.read(), name[:-len(".txt")] + ":" + content, name)


if __name__ == "__main__":
    e2e_env.run_suite(__doc__)
