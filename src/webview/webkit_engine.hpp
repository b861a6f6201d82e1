// The web view engine on WebKitGTK 6.0.
//
// The environment is one persistent network session per process: web data under
// $XDG_DATA_HOME/quorvel (cookies in an SQLite file there, local storage, IndexedDB) and the
// HTTP cache under $XDG_CACHE_HOME/quorvel, so the web application's login and storage
// survive a restart. Each controller is a WebKitWebView with its own user content manager.
//
// Page messages: the page's world gets a global `QuorvelDesktopHost` whose postMessage(text)
// hands the text, through a DOM event, to a relay script running in a private script world.
// Only that world holds the WebKit message handler, so no page script (of any frame) can
// post to the host directly, and the relay stamps each message with its own frame's origin
// and whether it is the top-level document, which page scripts cannot forge. The page's
// world reuses one event object for every message and the relay posts one string, which
// keeps the crossing to no new objects per message.
//
// Replies: a bridge reply `window.__quorvelResolveDesktop({...});` is not run as a script.
// Its JSON text goes, as a string argument, to one small fixed function called in the page's
// world (webkit_web_view_call_async_javascript_function), which returns at once unless the
// current document is the top-level document of the entry origin and otherwise hands the
// text to the page's resolver, which parses it with JSON.parse. The engine compiles that
// function once and caches it, and a JSON text of megabytes is parsed as fast as the engine
// reads a bare `name(JSON);` script, which it would no longer do once wrapped in any guard.
// Any other reply script runs inside an `if` on the document's origin instead.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "webview/web_view_engine.hpp"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace quorvel::webview {

class WebKitEngine final : public WebViewEngine {
public:
    WebKitEngine() = default;
    ~WebKitEngine() override;
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    Task<std::optional<std::string>> runtimeVersion() override;
    Task<void> createEnvironment() override;
    std::unique_ptr<WebViewController> createController() override;

    // Null until createEnvironment() succeeded.
    WebKitNetworkSession* networkSession() const { return session_; }

private:
    WebKitNetworkSession* session_ = nullptr;
};

// The two scripts that carry page messages to the host (see above); exposed for tests.
const char* pageHostObjectScript();
const char* messageRelayScript();

}  // namespace quorvel::webview
