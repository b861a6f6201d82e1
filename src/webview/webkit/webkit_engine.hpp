// The web view engine on WebKitGTK 6.0.
//
// The environment is one persistent network session per process: web data under
// $XDG_DATA_HOME/quorvel (cookies in an SQLite file there, local storage, IndexedDB) and the
// HTTP cache under $XDG_CACHE_HOME/quorvel, so the web application's login and storage
// survive a restart. Each controller is a WebKitWebView with its own user content manager.
//
// Page messages: the program's web process extension (extension/page_host_extension.cpp)
// gives the page's world of every frame a frozen global `QuorvelDesktopHost` whose
// postMessage(text) sends a user message carrying the text, whether the frame is the
// top-level one and the origin of the document it shows. No page script can post anything
// else to the host or change those two facts. The extension is loaded from a directory given to the engine
// (installedWebExtensionsDirectory() for the program).
//
// Replies: a bridge reply (a call of the page's resolver with one object) is not run as a script.
// Its JSON text goes, as a string argument, to one small fixed function called in the page's
// world (webkit_web_view_call_async_javascript_function), which returns at once unless the
// current document is the top-level document of the entry origin and otherwise hands the
// text to the page's resolver, which parses it with JSON.parse. The engine compiles that
// function once and caches it, and a JSON text of megabytes is parsed as fast as the engine
// reads a bare `name(JSON);` script, which it would no longer do once wrapped in any guard.
// Any other reply script runs inside an `if` on the document's origin instead.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib_ptr.hpp"
#include "webview/web_view_engine.hpp"
#include "webview/webkit/webkit_page.hpp"

namespace quorvel::webview {

// The directory of the web process extension as installed beside this program: the path
// from the installed program's folder to it is fixed at build time and taken from the
// folder the running program is in (the build tree keeps the same layout).
std::string installedWebExtensionsDirectory();

class WebKitEngine final : public WebViewEngine, public WebKitPageHost {
public:
    // `extensionsDirectory`: where the program's web process extension is. `bridgeOrigin`:
    // the origin whose top-level documents the program answers, when known; pages anywhere
    // else then find their desktop API calls refused at once instead of left unanswered.
    // `options`: how its views draw.
    explicit WebKitEngine(std::string extensionsDirectory = installedWebExtensionsDirectory(),
                          std::optional<std::string> bridgeOrigin = std::nullopt, EngineOptions options = {});
    ~WebKitEngine() override;
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    Task<std::optional<std::string>> runtimeVersion() override;
    Task<void> createEnvironment() override;
    std::unique_ptr<WebViewController> createController() override;
    Subscription onNotification(std::function<void(std::shared_ptr<PageNotification>)> listener) override {
        return notificationListeners_.add(std::move(listener));
    }
    void setPermissionMemory(const PermissionMemory* memory) override { permissionMemory_ = memory; }
    void addPageMenuItem(std::string label, std::string action) override {
        pageMenuItems_.push_back({std::move(label), std::move(action)});
    }

    // What every page of the engine shares.
    const PermissionMemory* permissionMemory() const override { return permissionMemory_; }
    const std::vector<PageMenuItem>& pageMenuItems() const override { return pageMenuItems_; }
    void notification(std::shared_ptr<PageNotification> notification) override {
        notificationListeners_.emit(notification);
    }

    // Null until createEnvironment() succeeded.
    WebKitNetworkSession* networkSession() const { return session_.get(); }
    // The context of every view of the engine; null until createEnvironment() ran.
    WebKitWebContext* webContext() const { return context_.get(); }
    const EngineOptions& options() const { return options_; }

private:
    static void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data);
    // A download held back, once WebKit knows its name (or it failed first, with none).
    static gboolean onHeldDownloadNamed(WebKitDownload* download, const char* suggested, gpointer data);
    static void onHeldDownloadFailed(WebKitDownload* download, GError*, gpointer data);
    void holdDownload(WebKitDownload* download, const char* name);

    std::string extensionsDirectory_;
    std::optional<std::string> bridgeOrigin_;
    EngineOptions options_;
    ListenerList<std::shared_ptr<PageNotification>> notificationListeners_;
    const PermissionMemory* permissionMemory_ = nullptr;
    std::vector<PageMenuItem> pageMenuItems_;
    GlibPtr<WebKitWebContext> context_;
    GlibPtr<WebKitNetworkSession> session_;
};

}  // namespace quorvel::webview
