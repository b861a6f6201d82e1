// The page API's one list of calls (src/bridge/page_actions.json) against every other place
// that names them: what the page script installs and sends, the real bridge's answers, the
// TypeScript declaration and its usage check, the fuzz dictionary and the README's table.
// The router's own table is held to the list by tests/unit/page_actions_test.cpp.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { PageCustomEvent } from './page_dom.mjs';
import { PAGE_CALLS, API_MEMBERS, repoFile } from './page_actions.mjs';

const SCRIPT = readFileSync(process.env.QUORVEL_BOOTSTRAP_JS ?? repoFile('src/webview/bootstrap.js'), 'utf8');

// The text of the block that starts at `opening` and ends at the first line that is `closing`.
function block(text, opening, closing = '}') {
  const start = text.indexOf(opening);
  assert.ok(start >= 0, `no "${opening}"`);
  const lines = text.slice(start).split('\n');
  return lines.slice(1, lines.indexOf(closing)).join('\n');
}

// A page with the script installed, whose posted request texts land in `posted`.
function bootedPage() {
  const posted = [];
  const events = new EventTarget();
  const window = vm.createContext({
    QuorvelDesktopHost: { postMessage: (text) => posted.push(text) },
    CustomEvent: PageCustomEvent,
    addEventListener: events.addEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
    console: { error() {}, log() {}, warn() {} },
  });
  window.window = window;
  vm.runInContext(SCRIPT, window);
  return { window, posted };
}

test('the page script installs the listed calls, each sending its action and members', () => {
  const { window, posted } = bootedPage();
  const api = window.quorvelDesktop;
  assert.deepEqual(Object.keys(api), API_MEMBERS);
  for (const call of PAGE_CALLS) {
    assert.equal(api[call.member].length, call.params.length, `${call.member} takes ${call.params.join(', ')}`);
    api[call.member](...call.params.map(() => 'x')).catch(() => {});
    const request = JSON.parse(posted.at(-1));
    assert.equal(request.action, call.action, call.member);
    assert.deepEqual(Object.keys(request), ['action', 'requestId', ...call.sends], call.member);
  }
  assert.equal(posted.length, PAGE_CALLS.length);
});

test('the real bridge answers the request of every call, so no promise waits for ever', async () => {
  const { window, posted } = bootedPage();
  const promises = PAGE_CALLS.map((call) => window.quorvelDesktop[call.member](...call.params.map(() => 'x')));
  const home = mkdtempSync(path.join(tmpdir(), 'quorvel-actions-'));
  try {
    const bin = process.env.QUORVEL_BRIDGE;
    assert.ok(bin, 'set QUORVEL_BRIDGE to the quorvel-bridge binary (ctest does)');
    // A run of its own with the launcher saying no, so that nothing is opened or kept.
    const out = execFileSync(bin, ['--launch-result', 'false'], {
      input: posted.map((text) => text + '\n').join(''),
      encoding: 'utf8',
      env: { ...process.env, HOME: home, USERPROFILE: home },
    });
    const scripts = out.split('\n').filter((line) => line !== '');
    for (const script of scripts) vm.runInContext(script, window);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
  const unanswered = Object.keys(window.__quorvelDesktopPending)
    .map((id) => JSON.parse(posted.find((text) => JSON.parse(text).requestId === id)).action);
  assert.deepEqual(unanswered, [], 'actions the bridge left unanswered (no route in src/bridge/routes.cpp?)');
  await Promise.allSettled(promises);
});

test('the TypeScript declaration and its usage check name the listed calls', () => {
  const declaration = readFileSync(repoFile('types/quorvel-desktop.d.ts'), 'utf8');
  const members = [...block(declaration, 'interface QuorvelDesktop {').matchAll(/^ {2}(?:readonly )?(\w+)(\(([^)]*)\))?/gm)];
  assert.deepEqual(members.map((m) => m[1]), API_MEMBERS);
  for (const call of PAGE_CALLS) {
    const signature = members.find((m) => m[1] === call.member)[3];
    const params = signature === '' ? [] : signature.split(',').map((p) => p.trim().split(/\??:/)[0]);
    assert.deepEqual(params, call.params, call.member);
  }
  const errorCodes = block(declaration, 'interface QuorvelDesktopErrorCodes {');
  assert.deepEqual([...errorCodes.matchAll(/^ {2}(\w+):/gm)].map((m) => m[1]), PAGE_CALLS.map((c) => c.member));

  const usage = readFileSync(repoFile('types/quorvel-desktop-usage.ts'), 'utf8');
  const union = /Equal<keyof Desk, ([^>]*)>/.exec(usage);
  assert.ok(union, 'the usage check lists every member');
  assert.deepEqual([...union[1].matchAll(/'(\w+)'/g)].map((m) => m[1]).sort(), [...API_MEMBERS].sort());
});

test('the fuzz dictionary holds every action and request member', () => {
  const dictionary = readFileSync(repoFile('fuzz/bridge.dict'), 'utf8');
  const words = (text) => [...text.matchAll(/^"\\"(\w+)\\""$/gm)].map((m) => m[1]);
  const actions = block(dictionary, "# The page API's actions", dictionary.split('\n').find((l) => l.startsWith('# Members')));
  assert.deepEqual(words(actions).sort(), PAGE_CALLS.map((c) => c.action).sort());
  const all = words(dictionary);
  for (const member of PAGE_CALLS.flatMap((c) => c.sends)) assert.ok(all.includes(member), member);
});

test("the README's table of calls", () => {
  const readme = readFileSync(repoFile('README.md'), 'utf8');
  const rows = [...block(readme, '| Call | Action | Resolves with |', '').matchAll(/^\| `(\w+)\(([^)]*)\)` \| `(\w+)` \|/gm)];
  assert.deepEqual(
    rows.map((r) => ({ member: r[1], params: r[2] === '' ? [] : r[2].replace(/\?/g, '').split(', '), action: r[3] })),
    PAGE_CALLS.map(({ member, params, action }) => ({ member, params, action })));
});
