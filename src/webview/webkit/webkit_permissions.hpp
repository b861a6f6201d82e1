// Permissions and notifications on WebKitGTK: each permission request of a view becomes a
// PermissionRequest for the shell to answer, permission state queries (navigator.permissions)
// are answered from what the user chose before, and a page's notifications become
// PageNotifications for the shell to show on the desktop.
#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "webview/web_view_engine.hpp"

namespace quorvel::webview {

// Where a view's permission requests and notifications go.
class PermissionSink {
public:
    virtual ~PermissionSink() = default;
    virtual void permissionRequest(std::shared_ptr<PermissionRequest> request) = 0;
    virtual void notification(std::shared_ptr<PageNotification> notification) = 0;
    // Null while nobody remembers answers.
    virtual const PermissionMemory* permissionMemory() const = 0;
};

// Connects the handlers to `view`, with `sink` as their data; `sink` must outlive them.
void connectPermissionHandlers(WebKitWebView* view, PermissionSink* sink);

// Tells the web processes of `context`, when it asks, which origins may show notifications
// (and which may not) before any page asks again. `sink` must outlive the context's handler.
void initializeNotificationPermissions(WebKitWebContext* context, PermissionSink* sink);

// Notes that a frame of `origin` is about to ask for a permission of `category`
// ("notifications", "geolocation", "media", "clipboard"); the view's next request of that
// category is then asked in that origin's name.
void noteFramePermissionRequest(WebKitWebView* view, const std::string& category, const std::string& origin);

}  // namespace quorvel::webview
