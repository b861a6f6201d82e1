// Installs window.quorvelDesktop, the promise API of the desktop shell, in the current
// document. Each call posts one JSON request text to the host; the host answers by calling
// window.__quorvelResolveDesktop with a reply that carries the same requestId.
(function () {
  'use strict';
  if (window.__quorvelDesktopBootstrapped) return;
  window.__quorvelDesktopBootstrapped = true;

  // Waiting promises by request id. No prototype, so ids such as "constructor" or
  // "__proto__" from a reply can never find an inherited entry.
  var pending = Object.create(null);
  window.__quorvelDesktopPending = pending;

  window.__quorvelResolveDesktop = function (payload) {
    try {
      var reply = typeof payload === 'string' ? JSON.parse(payload) : payload;
      var id = reply.requestId;
      var entry = pending[id];
      delete pending[id];
      if (!entry) return; // late, duplicate or from an earlier document
      if (reply.cancelled === true) {
        entry.resolve(null);
      } else if (reply.error) {
        entry.reject(new Error(reply.error));
      } else {
        entry.resolve(reply.result !== undefined ? reply.result : reply.file);
      }
    } catch (e) {
      console.error('[quorvel desktop]', e);
    }
  };

  function makeRequestId() {
    return 'd_' + Math.random().toString(36).slice(2) + '_' + Date.now();
  }

  // The host's message channel: a named host object first, then WebView2's channel.
  function findPost() {
    if (typeof QuorvelDesktopHost !== 'undefined' && QuorvelDesktopHost &&
        QuorvelDesktopHost.postMessage) {
      return function (text) { QuorvelDesktopHost.postMessage(text); };
    }
    var chrome = window.chrome;
    if (chrome && chrome.webview && chrome.webview.postMessage) {
      return function (text) { chrome.webview.postMessage(text); };
    }
    return null;
  }

  function desktopRequest(action, extra) {
    extra = extra || {};
    return new Promise(function (resolve, reject) {
      var requestId = makeRequestId();
      pending[requestId] = { resolve: resolve, reject: reject };
      var post = findPost();
      if (!post) {
        delete pending[requestId];
        reject(new Error('quorvel_desktop_bridge_missing'));
        return;
      }
      try {
        var request = { action: action, requestId: requestId };
        for (var key in extra) {
          if (Object.prototype.hasOwnProperty.call(extra, key)) request[key] = extra[key];
        }
        // Serialising sits inside the guard too: a value JSON cannot hold (a cycle, a
        // BigInt) rejects this call instead of leaving an entry that nothing will settle.
        post(JSON.stringify(request));
      } catch (e) {
        delete pending[requestId];
        reject(e);
      }
    });
  }

  function discardValue() { return undefined; }

  window.quorvelDesktop = {
    available: true,
    pickFile: function (opts) {
      return desktopRequest('pickFiles', { accept: (opts && opts.accept) || null });
    },
    pickDirectory: function () {
      return desktopRequest('pickDirectory');
    },
    writeFile: function (path, content) {
      return desktopRequest('writeFile', { path: path, content: content }).then(discardValue);
    },
    readFile: function (path) {
      return desktopRequest('readFile', { path: path });
    },
    fileExists: function (path) {
      return desktopRequest('fileExists', { path: path });
    },
    getWorkspaceRoot: function () {
      return desktopRequest('getWorkspaceRoot');
    },
    readWorkspaceSession: function () {
      return desktopRequest('readWorkspaceSession');
    },
    setWorkspaceRoot: function (rootPath) {
      return desktopRequest('setWorkspaceRoot', { rootPath: rootPath }).then(discardValue);
    },
    persistWorkspaceSession: function (session) {
      return desktopRequest('persistWorkspaceSession', { session: session }).then(discardValue);
    },
    openExternalUrl: function (url) {
      return desktopRequest('openExternalUrl', { url: url }).then(discardValue);
    }
  };

  window.dispatchEvent(new CustomEvent('quorvel-desktop-ready'));
})();
