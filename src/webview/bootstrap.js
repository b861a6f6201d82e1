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

  // A large text (a file's, a picked file's Base64) may come beside the reply's JSON, so that
  // it is neither escaped nor parsed on its way: it takes the place of the file's base64
  // member when the reply has a file, else of its result.
  window.__quorvelResolveDesktop = function (payload, text) {
    try {
      var reply = typeof payload === 'string' ? JSON.parse(payload) : payload;
      if (typeof text === 'string') {
        if (reply.file) reply.file.base64 = text;
        else reply.result = text;
      }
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

  // The Badging API, which WebKitGTK has no desktop for: the count goes to the host, which
  // shows it on the program's icon (or in the window title). A page the host does not talk to
  // (another origin, a frame) is not answered: its calls settle at once and change nothing.
  if (typeof Navigator !== 'undefined' && window.navigator) {
    var badge = function (count) {
      var post = findPost();
      if (post) {
        try {
          post(JSON.stringify({ action: 'setAppBadge', requestId: makeRequestId(), count: count }));
        } catch (e) {
          // nothing to tell the page: a badge is a hint
        }
      }
      return Promise.resolve(undefined);
    };
    var methods = {
      setAppBadge: function (contents) {
        if (contents === undefined) return badge(null);
        var n = Number(contents);
        // [EnforceRange] unsigned long long: a whole number from 0 to 2^53 - 1.
        if (!isFinite(n) || n < 0 || n > 9007199254740991) {
          return Promise.reject(new TypeError('The badge must be a whole number from 0 up.'));
        }
        return badge(Math.trunc(n));
      },
      clearAppBadge: function () { return badge(0); }
    };
    for (var name in methods) {
      Object.defineProperty(Navigator.prototype, name, {
        value: methods[name], writable: true, enumerable: true, configurable: true
      });
    }
  }

  window.dispatchEvent(new CustomEvent('quorvel-desktop-ready'));
})();
