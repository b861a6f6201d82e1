// Fuzzes the page-side resolver, window.__quorvelResolveDesktop of the bootstrap script,
// with arbitrary reply texts in Node.
//
//   node fuzz/bootstrap_resolver_fuzz.mjs [--duration SECONDS] [--seed N] [--artifacts DIR]
//
// Each case opens three requests through the page API (so three entries wait), then hands
// the resolver one mutated reply: as the text itself (the resolver parses strings), or as the
// value that text parses to (what the host's reply script passes). "$0", "$1" and "$2" in a
// text stand for the ids of the waiting requests. After each case it checks:
//   - nothing escapes the resolver; a console error comes exactly when the reply is malformed;
//   - only the entry named by the reply's requestId leaves the waiting map, and its promise
//     settles exactly as the reply says (null when cancelled, an Error with the code, else
//     the result or the file); the other promises stay pending;
//   - the waiting map gains no entries and keeps no prototype; Object.prototype is untouched.
// Mutation is guided by what the resolver did (the outcome and the shapes of the values it
// saw); block coverage of the script is taken from V8 by replaying the corpus at the end. A broken invariant writes
// the input to the artifacts folder and exits 1.
import { readFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import inspector from 'node:inspector';
import vm from 'node:vm';
import { PageCustomEvent } from '../tests/js/page_dom.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const DURATION = Number(option('--duration', '10'));
let seed = Number(option('--seed', String(Date.now() % 2147483647))) >>> 0 || 1;
const ARTIFACTS = option('--artifacts', '.');
const SCRIPT_PATH = fileURLToPath(new URL('../src/webview/bootstrap.js', import.meta.url));
const SCRIPT = readFileSync(SCRIPT_PATH, 'utf8');

let compiled = new vm.Script(SCRIPT, { filename: SCRIPT_PATH });

function random(n) {
  seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0;
  return seed % n;
}

const SEEDS = [
  '{"requestId":"$0","cancelled":false,"result":"text"}',
  '{"requestId":"$1","cancelled":false,"result":false}',
  '{"requestId":"$2","cancelled":true}',
  '{"requestId":"$0","cancelled":false,"error":"read_failed"}',
  '{"requestId":"$2","cancelled":false,"file":{"name":"a.png","mime":"image/png","base64":"iVBO"}}',
  '{"requestId":"$1","cancelled":false,"result":false,"file":{"name":"x"}}',
  '{"requestId":"$0","cancelled":false,"error":""}',
  '{"requestId":"$0","cancelled":"true","error":0,"result":null}',
  '{"requestId":"nobody","cancelled":false,"result":1}',
  '{"requestId":["$1"],"result":[1,{"a":null}]}',
  '{"requestId":"__proto__","result":{"__proto__":{"polluted":1}}}',
  '{"requestId":"$0","result":"\\ud800\\u0000"}',
  'null', '[]', '"$0"', '{}', '{"requestId":null}', '',
];
const TOKENS = ['"$0"', '"$1"', '"$2"', '"requestId"', '"cancelled"', '"error"', '"result"', '"file"',
  'true', 'false', 'null', '{}', '[]', '0', '-1e309', '"constructor"', '"__proto__"', '"toString"',
  '\\u0000', '\\ud800', ',', ':', '{', '}', '[', ']', '"'];

function mutate(text) {
  let out = text;
  for (let n = 1 + random(3); n > 0; n--) {
    const at = random(out.length + 1);
    switch (random(7)) {
      case 0: out = out.slice(0, at) + out.slice(at + 1 + random(8)); break;
      case 1: out = out.slice(0, at) + TOKENS[random(TOKENS.length)] + out.slice(at); break;
      case 2: out = out.slice(0, at) + String.fromCharCode(random(128)) + out.slice(at + 1); break;
      case 3: { const other = corpus[random(corpus.length)];
                out = out.slice(0, at) + other.slice(random(other.length + 1)); break; }
      case 4: { const from = random(out.length + 1);
                out = out.slice(0, at) + out.slice(from, from + random(16)) + out.slice(at); break; }
      case 5: out = out.slice(0, at) + String.fromCharCode(0x80 + random(0xff80)) + out.slice(at); break;
      default: out = SEEDS[random(SEEDS.length)];
    }
  }
  return out.length > 4096 ? out.slice(0, 4096) : out;
}

// A fresh document: the bootstrap script with a host object that records what is posted.
function openPage() {
  const posted = [];
  const errors = [];
  const page = {
    console: { error: (...a) => errors.push(a), log() {}, warn() {} },
    CustomEvent: PageCustomEvent, addEventListener() {}, dispatchEvent() { return true; },
    QuorvelDesktopHost: { postMessage: (text) => posted.push(JSON.parse(text).requestId) },
  };
  const window = vm.createContext(page);
  window.window = window;
  compiled.runInContext(window);
  return { window, posted, errors };
}

const PENDING = Symbol('pending');
const describe = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// The settlement the rules give for `reply`, as { kind, value } (kind 'resolve' / 'reject').
function expectedSettlement(reply) {
  if (reply.cancelled === true) return { kind: 'resolve', value: null };
  if (reply.error) return { kind: 'reject', value: String(reply.error) };
  return { kind: 'resolve', value: reply.result !== undefined ? reply.result : reply.file };
}

function fail(what, input, detail) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = `${ARTIFACTS}/resolver-crash-${Date.now()}.txt`;
  writeFileSync(file, input);
  console.error(`invariant broken: ${what}\n${detail ?? ''}\ninput written to ${file}: ${JSON.stringify(input)}`);
  process.exit(1);
}

const prototypeKeys = JSON.stringify(Object.getOwnPropertyNames(Object.prototype));
const seen = new Set();
const corpus = [...SEEDS];
let executions = 0;

async function runCase(input, asText) {
  const page = openPage();
  const api = page.window.quorvelDesktop;
  const outcomes = [PENDING, PENDING, PENDING];
  const promises = [api.readFile('a'), api.fileExists('b'), api.pickFile()];
  promises.forEach((p, i) => p.then((v) => { outcomes[i] = { kind: 'resolve', value: v }; },
    (e) => { outcomes[i] = { kind: 'reject', value: e && e.message }; }));
  const ids = page.posted;
  const text = input.replace(/\$([012])/g, (_, k) => ids[Number(k)]);

  let payload = text;
  if (!asText) {
    try { payload = JSON.parse(text); } catch { return null; }  // the host only ever passes a value
  }
  // What the resolver should make of it: strings are parsed, null and undefined are malformed.
  let parsed;
  let malformed = false;
  try { parsed = typeof payload === 'string' ? JSON.parse(payload) : payload; } catch { malformed = true; }
  if (!malformed && (parsed === null || parsed === undefined)) malformed = true;

  try {
    page.window.__quorvelResolveDesktop(payload);
  } catch (e) {
    fail('an exception escaped the resolver', input, String(e));
  }
  for (let i = 0; i < 3; i++) await null;
  executions++;

  if (malformed !== (page.errors.length === 1) || page.errors.length > 1) {
    fail('console error does not match a malformed reply', input, JSON.stringify(page.errors.map(String)));
  }
  if (page.errors.length === 1 && page.errors[0][0] !== '[quorvel desktop]') {
    fail('console error without the tag', input);
  }
  const pending = page.window.__quorvelDesktopPending;
  if (Object.getPrototypeOf(pending) !== null) fail('the waiting map gained a prototype', input);
  if (JSON.stringify(Object.getOwnPropertyNames(Object.prototype)) !== prototypeKeys || ({}).polluted !== undefined) {
    fail('Object.prototype changed', input);
  }
  const key = malformed ? undefined : String(parsed.requestId);
  const matched = ids.indexOf(key);
  for (let i = 0; i < 3; i++) {
    const shouldSettle = i === matched;
    if ((i in ids) && ((ids[i] in pending) === shouldSettle)) {
      fail(`entry ${i} ${shouldSettle ? 'still waits' : 'left the map'}`, input);
    }
    if (!shouldSettle && outcomes[i] !== PENDING) fail(`promise ${i} settled without its reply`, input);
    if (shouldSettle) {
      const want = expectedSettlement(parsed);
      if (outcomes[i] === PENDING) fail(`promise ${i} did not settle`, input);
      if (outcomes[i].kind !== want.kind || !Object.is(outcomes[i].value, want.value) &&
          JSON.stringify(outcomes[i].value) !== JSON.stringify(want.value)) {
        fail(`promise ${i} settled wrongly`, input, JSON.stringify({ got: outcomes[i], want }));
      }
    }
  }
  if (Object.keys(pending).length !== 3 - (matched >= 0 ? 1 : 0)) fail('the waiting map changed size', input);

  // What the resolver did, for guidance.
  if (malformed) return `malformed:${asText}:${describe(parsed)}`;
  const r = parsed;
  return [asText, describe(r), describe(r.requestId), matched >= 0, describe(r.cancelled), r.cancelled === true,
    describe(r.error), !!r.error, describe(r.result), describe(r.file)].join(':');
}

const started = Date.now();
let lastReport = started;
while (Date.now() - started < DURATION * 1000) {
  const input = corpus.length && random(10) ? mutate(corpus[random(corpus.length)]) : SEEDS[random(SEEDS.length)];
  const signature = await runCase(input, random(2) === 0);
  if (signature && !seen.has(signature)) {
    seen.add(signature);
    corpus.push(input);
  }
  if (Date.now() - lastReport > 10000) {
    lastReport = Date.now();
    console.log(`#${executions} outcomes: ${seen.size} corpus: ${corpus.length} exec/s: ${Math.round(executions / ((lastReport - started) / 1000))}`);
  }
}

const fuzzSeconds = (Date.now() - started) / 1000;

// V8 block coverage of the script, from a replay of the final corpus (the fuzzing itself
// runs without the inspector, which keeps every context it has seen alive).
const session = new inspector.Session();
session.connect();
const post = (method, params) => new Promise((resolve, reject) =>
  session.post(method, params, (err, res) => (err ? reject(err) : resolve(res))));
await post('Profiler.enable');
await post('Profiler.startPreciseCoverage', { callCount: true, detailed: true });
// A text of its own, so V8 compiles it afresh with block counters instead of reusing the
// code it cached for the fuzzing.
compiled = new vm.Script(SCRIPT + '\n// coverage replay\n', { filename: SCRIPT_PATH });
const fuzzedExecutions = executions;
for (const input of corpus) {
  await runCase(input, true);
  await runCase(input, false);
}
executions = fuzzedExecutions;
const { result } = await post('Profiler.takePreciseCoverage');
session.disconnect();
const script = result.find((s) => s.url === SCRIPT_PATH || s.url.endsWith('/bootstrap.js'));
// Blocks of the whole script (the API members are only called to open requests) and of
// the resolver itself.
const resolverStart = SCRIPT.indexOf('window.__quorvelResolveDesktop = function');
const count = (fns) => fns.reduce((acc, fn) => {
  for (const range of fn.ranges) { acc[1]++; if (range.count > 0) acc[0]++; }
  return acc;
}, [0, 0]);
const functions = script ? script.functions : [];
const whole = count(functions);
const resolver = count(functions.filter((fn) => fn.ranges[0].startOffset > resolverStart &&
  fn.ranges[0].startOffset < resolverStart + 60));
const seconds = fuzzSeconds;
console.log(`executions: ${executions} in ${seconds.toFixed(0)} s (${Math.round(executions / seconds)}/s); ` +
  `distinct outcomes: ${seen.size}; corpus: ${corpus.length}; blocks covered: resolver ` +
  `${resolver[0]}/${resolver[1]}, whole script ${whole[0]}/${whole[1]}; findings: 0`);
