// What a page does beyond the desktop API, on WebKitGTK: links to other programs' schemes,
// new windows, the context menu's save items, and its scripts' dialogs. Connected to every view the engine makes,
// the main one and the popups alike.
#pragma once

#include <webkit/webkit.h>

#include "webview/web_view_engine.hpp"

namespace quorvel::webview {

// Where a view reports what it cannot handle itself.
class PageEventSink {
public:
    virtual ~PageEventSink() = default;
    virtual void outsideLink(OutsideLink link) = 0;
    virtual void popup(std::shared_ptr<PopupPage> page) = 0;
    // A request nobody keeps is dismissed when the last copy goes.
    virtual void scriptDialog(const ScriptDialogRequest& request) = 0;
};

// Connects the handlers to `view`; they stay until the view goes or its handlers with `sink`
// as data are disconnected. `sink` must outlive the view's handlers.
void connectPageBehaviour(WebKitWebView* view, PageEventSink* sink);

}  // namespace quorvel::webview
