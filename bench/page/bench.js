// The benchmark page. The same page runs in the real program (where the shell has already
// installed window.quorvelDesktop) and in the bare baseline window (where a minimal client
// of the same shape talks to the window's message handler). Every figure is timed here
// with performance.now() and posted to the runner's server as one JSON object.
(function () {
  'use strict';

  function log(text) {
    document.getElementById('log').textContent += text + '\n';
  }

  function post(path, body) {
    return fetch(path, { method: 'POST', body: JSON.stringify(body) });
  }

  // For the baseline window: the least a page needs to call the host and be answered, in
  // the same request and reply shape as the desktop API.
  function baselineClient() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && handlers.quorvelBaseline;
    if (!channel) throw new Error('neither the desktop API nor the baseline channel is here');
    var pending = Object.create(null);
    window.__quorvelResolveDesktop = function (reply) {
      var entry = pending[reply.requestId];
      delete pending[reply.requestId];
      if (!entry) return;
      if (reply.cancelled === true) entry.resolve(null);
      else if (reply.error) entry.reject(new Error(reply.error));
      else entry.resolve(reply.result !== undefined ? reply.result : reply.file);
    };
    function request(action, extra) {
      return new Promise(function (resolve, reject) {
        var requestId = 'd_' + Math.random().toString(36).slice(2) + '_' + Date.now();
        pending[requestId] = { resolve: resolve, reject: reject };
        var message = { action: action, requestId: requestId };
        for (var key in extra) message[key] = extra[key];
        channel.postMessage(JSON.stringify(message));
      });
    }
    return {
      getWorkspaceRoot: function () { return request('getWorkspaceRoot', {}); },
      setWorkspaceRoot: function (root) { return request('setWorkspaceRoot', { rootPath: root }); },
      readFile: function (path) { return request('readFile', { path: path }); },
      pickFile: function (opts) { return request('pickFiles', { accept: (opts && opts.accept) || null }); }
    };
  }

  function percentile(sorted, p) {
    var i = Math.min(sorted.length - 1, Math.max(0, Math.ceil(p / 100 * sorted.length) - 1));
    return sorted[i];
  }

  function summary(times) {
    var sorted = times.slice().sort(function (a, b) { return a - b; });
    return { n: sorted.length, p50: percentile(sorted, 50), p99: percentile(sorted, 99),
             min: sorted[0], max: sorted[sorted.length - 1] };
  }

  // The smallest step performance.now() takes here.
  function timerResolution() {
    var smallest = Infinity;
    for (var i = 0; i < 50; i++) {
      var a = performance.now(), b = a;
      while (b === a) b = performance.now();
      smallest = Math.min(smallest, b - a);
    }
    return smallest;
  }

  async function timeEach(count, call, check) {
    var times = [];
    for (var i = 0; i < count; i++) {
      var start = performance.now();
      var value = await call();
      times.push(performance.now() - start);
      if (check && !check(value)) {
        var shown = typeof value === 'string' ? value.length + ' characters' : JSON.stringify(value);
        throw new Error('unexpected reply on call ' + i + ': ' + String(shown).slice(0, 200));
      }
    }
    return times;
  }

  // `total` calls with `inFlight` of them waiting at any time; calls per second.
  async function throughput(total, inFlight, call) {
    var started = 0;
    var start = performance.now();
    async function lane() {
      while (started < total) {
        started++;
        await call();
      }
    }
    var lanes = [];
    for (var i = 0; i < inFlight; i++) lanes.push(lane());
    await Promise.all(lanes);
    return total / ((performance.now() - start) / 1000);
  }

  // Opens `count` windows of the page's own site one after the other, each closed by the page
  // once it has loaded.
  async function openAndClosePopups(count) {
    for (var i = 0; i < count; i++) {
      var loaded = new Promise(function (resolve) {
        window.addEventListener('message', function heard(e) {
          if (e.data !== 'popup-loaded') return;
          window.removeEventListener('message', heard);
          resolve();
        });
      });
      var popup = window.open('/popup.html?' + i, 'popup' + i, 'width=480,height=360');
      await loaded;
      popup.close();
      while (!popup.closed) await new Promise(function (resolve) { setTimeout(resolve, 50); });
    }
    log(count + ' popups opened and closed');
  }

  async function run() {
    var config = await (await fetch('/config.json', { cache: 'no-store' })).json();
    var api = window.quorvelDesktop || baselineClient();
    // Ready: the page runs and its first call to the host came back.
    await api.getWorkspaceRoot();
    await post('/ready', { at: performance.now() });
    // The runner answers once it has read the idle memory; some runs stop there. A run that
    // counts what closed windows leave behind asks for popups, or for a visit that fails,
    // and then for its next step.
    var go = await (await fetch('/go', { cache: 'no-store' })).json();
    while (go.popups || go.leave) {
      if (go.leave) {
        location.href = go.leave;
        return;
      }
      await openAndClosePopups(go.popups);
      await post('/popups-closed', {});
      go = await (await fetch('/go', { cache: 'no-store' })).json();
    }
    if (!go.calls) {
      log('idle run: no calls');
      return;
    }

    await api.setWorkspaceRoot(config.root);
    var root = config.root;
    var isRoot = function (v) { return v === root; };
    await timeEach(config.warmup, function () { return api.getWorkspaceRoot(); }, isRoot);

    var results = { timerResolutionMs: timerResolution() };
    results.smallRoundTripMs = summary(await timeEach(config.sequential, function () {
      return api.getWorkspaceRoot();
    }, isRoot));
    log('small round trip: ' + JSON.stringify(results.smallRoundTripMs));
    results.callsPerSecond = await throughput(config.sequential, config.inFlight, function () {
      return api.getWorkspaceRoot();
    });
    log('calls per second: ' + results.callsPerSecond);

    results.readFileMs = {};
    for (var i = 0; i < config.reads.length; i++) {
      var read = config.reads[i];
      var sized = function (v) { return typeof v === 'string' && v.length === read.length; };
      await timeEach(1, function () { return api.readFile(read.path); }, sized);
      results.readFileMs[read.path] = summary(await timeEach(read.repeat, function () {
        return api.readFile(read.path);
      }, sized));
      log('readFile ' + read.path + ': ' + JSON.stringify(results.readFileMs[read.path]));
    }

    var picked = function (v) { return v && typeof v.base64 === 'string' && v.base64.length === config.pick.base64Length; };
    await timeEach(1, function () { return api.pickFile(); }, picked);
    results.pickFilesMs = summary(await timeEach(config.pick.repeat, function () { return api.pickFile(); }, picked));
    log('pickFiles: ' + JSON.stringify(results.pickFilesMs));
    await post('/results', results);
  }

  run().catch(function (e) {
    log('failed: ' + e);
    post('/results', { error: String(e) + (e && e.stack ? '\n' + e.stack : '') });
  });
})();
