// Permissions and notifications on WebKitGTK: each permission request of a view becomes a
// PermissionRequest for the shell to answer, permission state queries (navigator.permissions)
// are answered from what the user chose before, and a page's notifications become
// PageNotifications for the shell to show on the desktop.
#pragma once

#include <webkit/webkit.h>

#include "webview/webkit/webkit_page.hpp"

namespace quorvel::webview {

// Connects the handlers to `view`, with `page` as their data (see WebKitPageState::attach).
void connectPermissionHandlers(WebKitWebView* view, WebKitPageState* page);

// Tells the web processes of `context`, when it asks, which origins may show notifications
// (and which may not) before any page asks again. `host` must outlive the context's handler.
void initializeNotificationPermissions(WebKitWebContext* context, WebKitPageHost* host);

}  // namespace quorvel::webview
