// The page bootstrap script in a fresh vm context per case, with a fake window, answered by
// the reply scripts of the real bridge (the quorvel-bridge driver named by QUORVEL_BRIDGE).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { PageCustomEvent } from './page_dom.mjs';
import { API_MEMBERS } from './page_actions.mjs';

const SCRIPT_PATH = process.env.QUORVEL_BOOTSTRAP_JS ??
  fileURLToPath(new URL('../../src/webview/bootstrap.js', import.meta.url));
const SCRIPT = readFileSync(SCRIPT_PATH, 'utf8');

const API_FUNCTIONS = API_MEMBERS.filter((m) => m !== 'available');

// A document: the context's global object is `window`. `transports` lists the channels it
// offers: 'host' (a named QuorvelDesktopHost object) and 'webview' (window.chrome.webview);
// `globals` adds or overrides globals. Each posted text lands in `posted` and the channel
// that carried it in `via`; console errors land in `errors`.
function openPage({ transports = ['host'], globals = {} } = {}) {
  const posted = [];
  const via = [];
  const errors = [];
  const events = new EventTarget();
  const channel = (name) => ({ postMessage: (text) => { posted.push(text); via.push(name); } });
  const page = {
    console: { error: (...args) => errors.push(args), log() {}, warn() {} },
    CustomEvent: PageCustomEvent,
    addEventListener: events.addEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
  };
  if (transports.includes('host')) page.QuorvelDesktopHost = channel('host');
  if (transports.includes('webview')) page.chrome = { webview: channel('webview') };
  Object.assign(page, globals);
  const window = vm.createContext(page);
  window.window = window;
  const ready = [];
  window.addEventListener('quorvel-desktop-ready', (event) => {
    ready.push({ type: event.type, detail: event.detail, api: window.quorvelDesktop });
  });
  return {
    window,
    posted,
    via,
    errors,
    ready,
    boot() { vm.runInContext(SCRIPT, window, { filename: SCRIPT_PATH }); return this; },
    run(code) { return vm.runInContext(code, window); },
    // A built-in of the page's own realm, such as its Error constructor.
    builtin(name) { return vm.runInContext(name, window); },
    // The page's API with every returned promise watched from the start (see `outcome`).
    api() {
      const real = window.quorvelDesktop;
      const watched = { available: real.available };
      for (const name of API_FUNCTIONS) watched[name] = (...args) => watch(real[name](...args));
      return watched;
    },
    pendingIds() { return Object.keys(window.__quorvelDesktopPending); },
    // Everything posted so far, parsed, and forgotten.
    takeRequests() { return posted.splice(0).map((text) => JSON.parse(text)); },
  };
}

// Runs request texts through the bridge driver, one at a time, and returns its reply scripts.
function bridge(lines, options = [], env = process.env) {
  const bin = process.env.QUORVEL_BRIDGE;
  assert.ok(bin, 'set QUORVEL_BRIDGE to the quorvel-bridge binary (ctest does)');
  const out = execFileSync(bin, options, { input: lines.map((l) => l + '\n').join(''), encoding: 'utf8', env });
  return out.split('\n').filter((line) => line !== '');
}

// Sends everything the page posted to the bridge and runs each reply script in the page.
function answerPosted(page, options = []) {
  const scripts = bridge(page.posted.splice(0), options);
  for (const script of scripts) page.run(script);
  return scripts;
}

// Settled states of watched promises. Watching starts when the promise is made, so a promise
// that rejects before a test looks at it never counts as an unhandled rejection.
const settled = new WeakMap();
function watch(promise) {
  settled.set(promise, { state: 'pending' });
  promise.then((value) => settled.set(promise, { state: 'resolved', value }),
    (error) => settled.set(promise, { state: 'rejected', error }));
  return promise;
}

// The outcome of a watched promise once the work queued so far has run.
async function outcome(promise) {
  assert.ok(settled.has(promise), 'promise is watched');
  await new Promise((resolve) => setImmediate(resolve));
  return settled.get(promise);
}

async function rejectsWithCode(page, promise, code) {
  const r = await outcome(promise);
  assert.equal(r.state, 'rejected');
  assert.ok(r.error instanceof page.builtin('Error'), 'rejects with an Error of the page');
  assert.equal(r.error.message, code);
}

test('installs the API once per document and announces it once', () => {
  const page = openPage().boot();
  const api = page.window.quorvelDesktop;
  const pending = page.window.__quorvelDesktopPending;
  assert.deepEqual(Object.keys(api), API_MEMBERS);
  assert.equal(api.available, true);
  for (const name of API_FUNCTIONS) assert.equal(typeof api[name], 'function', name);
  assert.equal(page.window.__quorvelDesktopBootstrapped, true);
  assert.equal(Object.getPrototypeOf(pending), null);
  assert.equal(typeof page.window.__quorvelResolveDesktop, 'function');

  page.boot();
  assert.equal(page.window.quorvelDesktop, api);
  assert.equal(page.window.__quorvelDesktopPending, pending);
  assert.equal(page.ready.length, 1);
  assert.equal(page.ready[0].api, api, 'the API exists when the event fires');
  assert.equal(page.ready[0].detail, null);
});

test('posts through the named host object first, then WebView2', () => {
  const cases = [
    { transports: ['host'], via: 'host' },
    { transports: ['webview'], via: 'webview' },
    { transports: ['host', 'webview'], via: 'host' },
    { transports: ['webview'], globals: { QuorvelDesktopHost: {} }, via: 'webview' },
  ];
  for (const c of cases) {
    const page = openPage(c).boot();
    page.api().getWorkspaceRoot();
    assert.deepEqual(page.via, [c.via], JSON.stringify(c));
    assert.equal(JSON.parse(page.posted[0]).action, 'getWorkspaceRoot');
  }
});

test('without a transport every call rejects and nothing stays pending', async () => {
  const cases = [
    { name: 'plain tab', globals: {} },
    { name: 'chrome without webview', globals: { chrome: {} } },
    { name: 'null host object', globals: { QuorvelDesktopHost: null } },
  ];
  for (const c of cases) {
    const page = openPage({ transports: [], globals: c.globals }).boot();
    for (const name of API_FUNCTIONS) {
      await rejectsWithCode(page, page.api()[name]('a', 'b'), 'quorvel_desktop_bridge_missing');
    }
    assert.deepEqual(page.pendingIds(), [], c.name);
  }
});

test('a request that cannot be posted rejects with the exception and is forgotten', async () => {
  const thrown = new Error('channel closed');
  const page = openPage({
    transports: [],
    globals: { QuorvelDesktopHost: { postMessage() { throw thrown; } } },
  }).boot();
  const r = await outcome(page.api().readFile('a.md'));
  assert.equal(r.state, 'rejected');
  assert.equal(r.error, thrown);
  assert.deepEqual(page.pendingIds(), []);

  // A value JSON cannot hold fails the same way instead of leaving an entry behind.
  const ok = openPage().boot();
  const session = ok.run('const s = {}; s.self = s; s');
  const cyclic = await outcome(ok.api().persistWorkspaceSession(session));
  assert.equal(cyclic.state, 'rejected');
  assert.ok(cyclic.error instanceof ok.builtin('TypeError'));
  assert.deepEqual(ok.pendingIds(), []);
  assert.deepEqual(ok.posted, []);
});

test('each member sends its action and members', () => {
  const page = openPage().boot();
  const api = page.api();
  const session = { tabs: ['a.md'], nested: { n: 1 } };
  const cases = [
    [() => api.pickFile(), { action: 'pickFiles', accept: null }],
    [() => api.pickFile({}), { action: 'pickFiles', accept: null }],
    [() => api.pickFile({ accept: '' }), { action: 'pickFiles', accept: null }],
    [() => api.pickFile({ accept: 'image/*' }), { action: 'pickFiles', accept: 'image/*' }],
    [() => api.pickDirectory(), { action: 'pickDirectory' }],
    [() => api.writeFile('notes/a.md', 'x\ny'), { action: 'writeFile', path: 'notes/a.md', content: 'x\ny' }],
    [() => api.readFile('notes/a.md'), { action: 'readFile', path: 'notes/a.md' }],
    [() => api.fileExists('b'), { action: 'fileExists', path: 'b' }],
    [() => api.getWorkspaceRoot(), { action: 'getWorkspaceRoot' }],
    [() => api.readWorkspaceSession(), { action: 'readWorkspaceSession' }],
    [() => api.setWorkspaceRoot('/ws'), { action: 'setWorkspaceRoot', rootPath: '/ws' }],
    [() => api.persistWorkspaceSession(session), { action: 'persistWorkspaceSession', session }],
    [() => api.persistWorkspaceSession(null), { action: 'persistWorkspaceSession', session: null }],
    [() => api.openExternalUrl('https://x.example/'), { action: 'openExternalUrl', url: 'https://x.example/' }],
  ];
  const ids = new Set();
  for (const [call, expected] of cases) {
    const before = Date.now();
    call();
    const after = Date.now();
    const [text] = page.posted.splice(0);
    const request = JSON.parse(text);
    assert.deepEqual(Object.keys(request).slice(0, 2), ['action', 'requestId'], text);
    const { requestId, ...rest } = request;
    assert.deepEqual(rest, expected, text);
    const m = /^d_[0-9a-z]+_(\d+)$/.exec(requestId);
    assert.ok(m, requestId);
    assert.ok(Number(m[1]) >= before && Number(m[1]) <= after, requestId);
    ids.add(requestId);
  }
  assert.equal(ids.size, cases.length);
  assert.deepEqual(page.pendingIds().sort(), [...ids].sort());
});

test('workspace root round trip through the bridge', async () => {
  const page = openPage().boot();
  const api = page.api();
  const root = '/ws/caf\u00e9 "quoted" \\ \u2028 line';
  const before = api.getWorkspaceRoot();
  const set = api.setWorkspaceRoot(root);
  const after = api.getWorkspaceRoot();
  const bad = api.setWorkspaceRoot('');
  const scripts = answerPosted(page);
  assert.equal(scripts.length, 4);
  assert.match(scripts[1], /"result":true/, 'the bridge answers true; the page discards it');

  assert.deepEqual(await outcome(before), { state: 'resolved', value: undefined });
  assert.deepEqual(await outcome(set), { state: 'resolved', value: undefined });
  assert.deepEqual(await outcome(after), { state: 'resolved', value: root });
  await rejectsWithCode(page, bad, 'invalid_root_path');
  assert.deepEqual(page.pendingIds(), []);
  assert.deepEqual(page.errors, []);
});

test('text cut inside an emoji is written, answered and read back as stored', async (t) => {
  const home = mkdtempSync(path.join(tmpdir(), 'quorvel-js-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const page = openPage().boot();
  const api = page.api();
  const note = 'smile \u{1F600}'.slice(0, -1);  // 'smile \ud83d', as a page cuts text by length
  const session = { title: '\udc00 tail', tabs: [note] };
  const calls = [
    api.setWorkspaceRoot(path.join(home, 'ws')),
    api.writeFile('half.txt', note),
    api.readFile('half.txt'),
    api.persistWorkspaceSession(session),
    api.readWorkspaceSession(),
  ];
  assert.match(page.posted[1], /\\ud83d/, 'JSON.stringify escapes the lone half');
  const scripts = bridge(page.posted.splice(0), [], { ...process.env, HOME: home });
  assert.equal(scripts.length, calls.length, 'every request gets its answer');
  for (const script of scripts) page.run(script);

  const stored = 'smile \ufffd';
  const outcomes = await Promise.all(calls.map(outcome));
  assert.deepEqual(outcomes.map((o) => o.state), ['resolved', 'resolved', 'resolved', 'resolved', 'resolved']);
  assert.equal(outcomes[2].value, stored);
  // The session comes from the page's realm: compared as JSON text.
  assert.equal(JSON.stringify(outcomes[4].value), JSON.stringify({ title: '\ufffd tail', tabs: [stored] }));
  assert.equal(readFileSync(path.join(home, 'ws', 'half.txt'), 'utf8'), stored);
  assert.deepEqual(readFileSync(path.join(home, 'ws', 'half.txt')), Buffer.from('smile \xef\xbf\xbd', 'latin1'));
  const sessionFile = path.join(home, '.quorvel', 'desktop-workspace-session.json');
  assert.equal(JSON.stringify(JSON.parse(readFileSync(sessionFile, 'utf8'))), JSON.stringify(outcomes[4].value));
});

test('folder dialog outcomes through the bridge', async () => {
  const page = openPage({ transports: ['webview'] }).boot();
  const api = page.api();
  const chosen = api.pickDirectory();
  const cancelled = api.pickDirectory();
  const failed = api.pickDirectory();
  const platform = api.pickDirectory();
  answerPosted(page, ['--pick-directory', '/home/me/proj', '--pick-directory-cancel',
    '--pick-directory-fail', '--pick-directory-fail=E_ACCESS']);

  assert.deepEqual(await outcome(chosen), { state: 'resolved', value: '/home/me/proj' });
  assert.deepEqual(await outcome(cancelled), { state: 'resolved', value: null });
  await rejectsWithCode(page, failed, 'directory_picker_failed');
  await rejectsWithCode(page, platform, 'directory_picker_platform_E_ACCESS');
  assert.deepEqual(page.pendingIds(), []);
});

test('members without a value discard the reply but keep its error', async () => {
  // The bridge's reply depends on the action it is asked, the page's rule only on the reply:
  // answering each request with a setWorkspaceRoot reply under its id gives real result and
  // error replies for every one of these members.
  const calls = [
    (api) => api.writeFile('a.md', 'x'),
    (api) => api.setWorkspaceRoot('/ws'),
    (api) => api.persistWorkspaceSession({ k: 1 }),
    (api) => api.openExternalUrl('https://x.example/'),
  ];
  for (const [rootPath, expectError] of [['/answered', false], ['', true]]) {
    const page = openPage().boot();
    const promises = calls.map((call) => call(page.api()));
    const lines = page.takeRequests().map((r) =>
      JSON.stringify({ action: 'setWorkspaceRoot', requestId: r.requestId, rootPath }));
    for (const script of bridge(lines)) page.run(script);
    for (const p of promises) {
      if (expectError) await rejectsWithCode(page, p, 'invalid_root_path');
      else assert.deepEqual(await outcome(p), { state: 'resolved', value: undefined });
    }
  }
});

test('reply rules for shapes the bridge never sends', async () => {
  // The bridge never puts result and file in one reply, never sends an empty error and
  // always sends cancelled as a boolean; the page's rules for these are fixed all the same.
  const file = { name: 'a.png', mime: 'image/png', base64: 'iVBORw0=' };
  const cases = [
    { reply: { cancelled: false, result: false, file }, value: false },
    { reply: { cancelled: false, result: null, file }, value: null },
    { reply: { cancelled: false, file }, value: file },
    { reply: { cancelled: false, error: '' }, value: undefined },
    { reply: { cancelled: false, error: '', result: 0 }, value: 0 },
    { reply: { cancelled: true, error: 'ignored', result: 'ignored' }, value: null },
    { reply: { cancelled: 'true', result: 'kept' }, value: 'kept' },
    { reply: { error: 'read_failed', result: 'ignored' }, error: 'read_failed' },
  ];
  for (const c of cases) {
    const page = openPage().boot();
    const promise = page.api().readFile('a');
    const [{ requestId }] = page.takeRequests();
    page.window.__quorvelResolveDesktop({ requestId, ...c.reply });
    const label = JSON.stringify(c.reply);
    if (c.error) {
      await rejectsWithCode(page, promise, c.error);
    } else {
      assert.deepEqual(await outcome(promise), { state: 'resolved', value: c.value }, label);
    }
    assert.deepEqual(page.pendingIds(), [], label);
  }

  // A reply handed over as JSON text is parsed first.
  const page = openPage().boot();
  const promise = page.api().fileExists('a');
  const [{ requestId }] = page.takeRequests();
  page.window.__quorvelResolveDesktop(JSON.stringify({ requestId, cancelled: false, result: false }));
  assert.deepEqual(await outcome(promise), { state: 'resolved', value: false });
});

test('a large text beside the reply takes the place of the result or of the file\'s base64', async () => {
  const text = 'a "quoted" \\ text\n\u00e9\ud83d\ude00\u0000 end';
  const cases = [
    { action: (api) => api.readFile('a'), json: { cancelled: false, result: null }, value: text },
    { action: (api) => api.readFile('a'), json: { cancelled: false, result: null }, beside: '', value: '' },
    {
      action: (api) => api.pickFile(),
      json: { cancelled: false, file: { name: 'a.png', mime: 'image/png', base64: null } },
      value: { name: 'a.png', mime: 'image/png', base64: text },
    },
    { action: (api) => api.readFile('a'), json: { error: 'read_failed' }, error: 'read_failed' },
  ];
  for (const c of cases) {
    const page = openPage().boot();
    const promise = c.action(page.api());
    const [{ requestId }] = page.takeRequests();
    page.window.__quorvelResolveDesktop(JSON.stringify({ requestId, ...c.json }), c.beside ?? text);
    if (c.error) {
      await rejectsWithCode(page, promise, c.error);
      continue;
    }
    const { state, value } = await outcome(promise);
    assert.equal(state, 'resolved');
    // An object of the page's realm, compared member by member in their order.
    if (typeof value === 'object') assert.deepEqual(Object.entries(value), Object.entries(c.value));
    else assert.equal(value, c.value);
  }
});

test('late, duplicate and foreign replies are ignored', async () => {
  const page = openPage().boot();
  const first = page.api().getWorkspaceRoot();
  const second = page.api().getWorkspaceRoot();
  const [one, two] = page.takeRequests();
  const [reply] = bridge([JSON.stringify(one)]);
  const [foreign] = bridge(['{"action":"getWorkspaceRoot","requestId":"d_someoneelse_1"}']);

  page.run(reply);
  page.run(reply);
  page.run(foreign);
  assert.deepEqual(await outcome(first), { state: 'resolved', value: undefined });
  assert.equal((await outcome(second)).state, 'pending');
  assert.deepEqual(page.pendingIds(), [two.requestId]);

  // The same reply arriving after a reload runs in a new document with nothing pending.
  const reloaded = openPage().boot();
  reloaded.run(reply);
  assert.deepEqual(reloaded.errors, []);
  assert.deepEqual(page.errors, []);
});

test('a malformed reply is logged and settles nothing', async () => {
  const cases = [
    { name: 'text that is not JSON', code: "window.__quorvelResolveDesktop('{not json')", type: 'SyntaxError' },
    { name: 'null', code: 'window.__quorvelResolveDesktop(null)', type: 'TypeError' },
    { name: 'no argument', code: 'window.__quorvelResolveDesktop()', type: 'TypeError' },
    { name: 'JSON text of null', code: "window.__quorvelResolveDesktop('null')", type: 'TypeError' },
  ];
  for (const c of cases) {
    const page = openPage().boot();
    const promise = page.api().readFile('a');
    assert.doesNotThrow(() => page.run(c.code), c.name);
    assert.equal(page.errors.length, 1, c.name);
    const [tag, error] = page.errors[0];
    assert.equal(tag, '[quorvel desktop]', c.name);
    assert.ok(error instanceof page.builtin(c.type), c.name);
    assert.equal((await outcome(promise)).state, 'pending', c.name);
    assert.equal(page.pendingIds().length, 1, c.name);
  }
});
