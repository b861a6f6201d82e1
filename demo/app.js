// The demo page: one control per member of window.quorvelDesktop, each result shown on
// the page, every call and every rejection code written to the call log.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  // --- call log ---------------------------------------------------------------------

  function logLine(kind, text) {
    const item = document.createElement('li');
    item.className = kind;
    const time = new Date().toLocaleTimeString();
    item.textContent = `${time}  ${text}`;
    $('log').prepend(item);
  }

  function describe(value) {
    if (value === undefined) return 'undefined';
    if (value !== null && typeof value === 'object' && typeof value.base64 === 'string') {
      return `{name: ${JSON.stringify(value.name)}, mime: ${JSON.stringify(value.mime)}, base64: ${value.base64.length} characters}`;
    }
    return JSON.stringify(value);
  }

  // The code a rejection carries: the host's error code is the Error's message.
  function codeOf(error) {
    return error && error.message ? error.message : String(error);
  }

  function api() {
    return window.quorvelDesktop;
  }

  // Runs one API call, logs it and hands back {ok, value} or {ok: false, code}.
  async function call(label, run) {
    if (!api()) {
      const code = 'quorvel_desktop_bridge_missing';
      logLine('error', `${label} -> not running in the desktop shell (${code})`);
      return { ok: false, code };
    }
    logLine('call', `${label} ...`);
    try {
      const value = await run(api());
      logLine('ok', `${label} -> ${describe(value)}`);
      return { ok: true, value };
    } catch (error) {
      const code = codeOf(error);
      logLine('error', `${label} -> rejected: ${code}`);
      return { ok: false, code };
    }
  }

  function show(element, outcome, format) {
    element.classList.toggle('failed', !outcome.ok);
    element.textContent = outcome.ok ? format(outcome.value) : `rejected: ${outcome.code}`;
  }

  // --- bridge and cookie status ----------------------------------------------------

  function showBridgeStatus() {
    const status = $('bridge-status');
    if (api() && api().available === true) {
      status.textContent = 'Desktop API available: window.quorvelDesktop is installed.';
      status.className = 'status good';
    } else {
      status.textContent = 'No desktop API: this page is not running inside the quorvel shell.';
      status.className = 'status bad';
    }
  }

  function cookieValue(name) {
    for (const part of document.cookie.split(';')) {
      const [key, ...rest] = part.trim().split('=');
      if (key === name) return rest.join('=');
    }
    return null;
  }

  function showCookieStatus() {
    const value = cookieValue('client_surface');
    const status = $('cookie-status');
    if (value !== null) {
      status.textContent = `client_surface cookie is set: ${value}`;
      status.className = 'status good';
    } else {
      status.textContent = 'client_surface cookie is not set';
      status.className = 'status bad';
    }
  }

  // --- workspace folder ------------------------------------------------------------

  function showRoot(root) {
    $('root-value').textContent = root === undefined || root === null ? 'none' : root;
  }

  $('pick-directory').addEventListener('click', async () => {
    const outcome = await call('pickDirectory()', (d) => d.pickDirectory());
    if (!outcome.ok) return showRootError(outcome);
    if (outcome.value === null) {
      logLine('ok', 'pickDirectory: cancelled, the root is unchanged');
      return;
    }
    showRoot(outcome.value);
    $('root-path').value = outcome.value;
  });

  function showRootError(outcome) {
    $('root-value').textContent = `rejected: ${outcome.code}`;
  }

  $('get-root').addEventListener('click', async () => {
    const outcome = await call('getWorkspaceRoot()', (d) => d.getWorkspaceRoot());
    if (outcome.ok) showRoot(outcome.value); else showRootError(outcome);
  });

  $('set-root').addEventListener('click', async () => {
    const path = $('root-path').value;
    const outcome = await call(`setWorkspaceRoot(${JSON.stringify(path)})`, (d) => d.setWorkspaceRoot(path));
    if (outcome.ok) showRoot(path); else showRootError(outcome);
  });

  // --- files -----------------------------------------------------------------------

  $('write-file').addEventListener('click', async () => {
    const path = $('file-path').value;
    const content = $('file-content').value;
    const outcome = await call(`writeFile(${JSON.stringify(path)}, …${content.length} characters)`,
      (d) => d.writeFile(path, content));
    show($('file-result'), outcome, () => `written: ${path} (${content.length} characters)`);
  });

  $('read-file').addEventListener('click', async () => {
    const path = $('file-path').value;
    const outcome = await call(`readFile(${JSON.stringify(path)})`, (d) => d.readFile(path));
    show($('file-result'), outcome, (text) => text === undefined ? `no file at ${path}` : text);
  });

  $('file-exists').addEventListener('click', async () => {
    const path = $('file-path').value;
    const outcome = await call(`fileExists(${JSON.stringify(path)})`, (d) => d.fileExists(path));
    show($('file-result'), outcome, (exists) => `${path} ${exists ? 'exists' : 'does not exist'}`);
  });

  // --- session ---------------------------------------------------------------------

  $('persist-session').addEventListener('click', async () => {
    let session;
    try {
      session = JSON.parse($('session-json').value);
    } catch (error) {
      $('session-result').textContent = `not JSON: ${error.message}`;
      $('session-result').classList.add('failed');
      return;
    }
    const outcome = await call('persistWorkspaceSession(…)', (d) => d.persistWorkspaceSession(session));
    show($('session-result'), outcome, () => 'persisted');
  });

  $('read-session').addEventListener('click', async () => {
    const outcome = await call('readWorkspaceSession()', (d) => d.readWorkspaceSession());
    show($('session-result'), outcome,
      (session) => session === undefined ? 'no session held' : JSON.stringify(session, null, 2));
  });

  $('clear-session').addEventListener('click', async () => {
    const outcome = await call('persistWorkspaceSession(null)', (d) => d.persistWorkspaceSession(null));
    show($('session-result'), outcome, () => 'cleared (the session file is removed, the root is reset)');
    if (outcome.ok) showRoot(undefined);
  });

  // --- file picking ----------------------------------------------------------------

  function base64Bytes(base64) {
    const binary = atob(base64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function formatSize(bytes) {
    if (bytes < 1024) return `${bytes} bytes`;
    if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB (${bytes} bytes)`;
    return `${(bytes / 1024 / 1024).toFixed(2)} MiB (${bytes} bytes)`;
  }

  function isText(mime) {
    return mime.startsWith('text/') || /json|xml|javascript|markdown|csv/.test(mime);
  }

  function showPicked(file) {
    const preview = $('picked-preview');
    preview.replaceChildren();
    if (file === null) {
      $('picked-name').textContent = 'cancelled';
      $('picked-mime').textContent = '–';
      $('picked-size').textContent = '–';
      return;
    }
    const bytes = base64Bytes(file.base64);
    $('picked-name').textContent = file.name;
    $('picked-mime').textContent = file.mime;
    $('picked-size').textContent = formatSize(bytes.length);
    if (file.mime.startsWith('image/')) {
      const img = document.createElement('img');
      img.alt = file.name;
      img.src = `data:${file.mime};base64,${file.base64}`;
      preview.append(img);
    } else if (isText(file.mime)) {
      const pre = document.createElement('pre');
      const text = new TextDecoder('utf-8', { fatal: false }).decode(bytes);
      pre.textContent = text.length > 4000 ? `${text.slice(0, 4000)}\n…` : text;
      preview.append(pre);
    } else {
      const note = document.createElement('p');
      note.textContent = 'No preview for this media type.';
      preview.append(note);
    }
  }

  async function pick(label, options) {
    const outcome = await call(label, (d) => d.pickFile(options));
    if (outcome.ok) {
      showPicked(outcome.value);
    } else {
      $('picked-name').textContent = `rejected: ${outcome.code}`;
      $('picked-preview').replaceChildren();
    }
  }

  $('pick-file').addEventListener('click', () => pick('pickFile()', undefined));
  $('pick-image').addEventListener('click', () => pick("pickFile({accept: 'image/*'})", { accept: 'image/*' }));

  // --- external link ---------------------------------------------------------------

  $('open-url').addEventListener('click', async () => {
    const url = $('external-url').value;
    const outcome = await call(`openExternalUrl(${JSON.stringify(url)})`, (d) => d.openExternalUrl(url));
    show($('link-result'), outcome, () => `handed to the system: ${url.trim()}`);
  });

  // --- rejections ------------------------------------------------------------------

  // Calls the host refuses, with the code each is expected to come back with. Some depend
  // on the state: without a root, reads and writes are refused for the missing root.
  const refusedCalls = [
    ['setWorkspaceRoot("")', (d) => d.setWorkspaceRoot('')],
    ['writeFile("a.txt", 42)', (d) => d.writeFile('a.txt', 42)],
    ['writeFile("../outside.txt", "x")', (d) => d.writeFile('../outside.txt', 'x')],
    ['readFile(7)', (d) => d.readFile(7)],
    ['readFile("/etc/hostname")', (d) => d.readFile('/etc/hostname')],
    ['fileExists({})', (d) => d.fileExists({})],
    ['persistWorkspaceSession(42)', (d) => d.persistWorkspaceSession(42)],
    ['openExternalUrl("no scheme here")', (d) => d.openExternalUrl('no scheme here')],
  ];

  $('provoke-errors').addEventListener('click', async () => {
    const body = $('error-table').tBodies[0];
    body.replaceChildren();
    for (const [label, run] of refusedCalls) {
      const row = body.insertRow();
      row.insertCell().textContent = label;
      const cell = row.insertCell();
      cell.textContent = '…';
      const outcome = await call(label, run);
      cell.textContent = outcome.ok ? `resolved: ${describe(outcome.value)}` : outcome.code;
      cell.className = outcome.ok ? 'ok' : 'code';
    }
  });

  $('clear-log').addEventListener('click', () => $('log').replaceChildren());

  // --- start -----------------------------------------------------------------------

  window.addEventListener('quorvel-desktop-ready', showBridgeStatus);
  showBridgeStatus();
  showCookieStatus();
  // The shell sets the cookie once the page has finished loading; look again shortly after,
  // and whenever the window regains focus.
  setTimeout(showCookieStatus, 500);
  setTimeout(showCookieStatus, 2000);
  window.addEventListener('focus', showCookieStatus);

  if (api()) {
    call('getWorkspaceRoot()', (d) => d.getWorkspaceRoot()).then((o) => { if (o.ok) showRoot(o.value); });
  }
})();
