// What a page does beyond the desktop API, on WebKitGTK: links to other programs' schemes,
// new windows, the context menu's save items, permission requests and notifications, its
// scripts' dialogs, its servers' sign-in questions and the link under the pointer. Connected to every view the engine
// makes, the main one and the popups alike.
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "webview/web_view_engine.hpp"
#include "webview/webkit/webkit_client_certificates.hpp"
#include "webview/webkit/webkit_permissions.hpp"

namespace quorvel::webview {

// Where a view reports what it cannot handle itself.
class PageEventSink : public PermissionSink, public ClientCertificateSink {
public:
    virtual void outsideLink(OutsideLink link) = 0;
    virtual void popup(std::shared_ptr<PopupPage> page) = 0;
    // The program's own items at the end of the page's own context menu.
    struct PageMenuItem {
        std::string label;
        std::string action;  // an action of the default GApplication
    };
    virtual const std::vector<PageMenuItem>& pageMenuItems() const = 0;
    // A request nobody keeps is dismissed when the last copy goes.
    virtual void scriptDialog(const ScriptDialogRequest& request) = 0;
    // A question nobody keeps is cancelled when the last copy goes.
    virtual void signIn(const SignInQuestion& question) = 0;
    virtual void linkHovered(const HoveredLink& link) = 0;
};

// A link `view` does not show itself, as the shell is told of it; `userClickedWebLink` as in
// OutsideLink.
OutsideLink outsideLinkOf(WebKitWebView* view, const std::string& url, bool userClickedWebLink);

// The view whose window shows a download `view` started: `view` itself, or its opener when
// `view` is a popup that was opened only for the download, which then closes.
WebKitWebView* downloadWindowView(WebKitWebView* view);

// Connects the handlers to `view`; they stay until the view goes or its handlers with `sink`
// as data are disconnected. `sink` must outlive the view's handlers.
void connectPageBehaviour(WebKitWebView* view, PageEventSink* sink);

}  // namespace quorvel::webview
