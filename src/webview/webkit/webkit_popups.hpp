// The windows a page opens (window.open, a same-site target="_blank" link), on WebKitGTK:
// each new view becomes a PopupPage of its own, handed to its opener's page once WebKit
// says it is ready to show. A link to another site or another program goes out instead.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

class WebKitPageState;

// Connects the handler of new windows to `view`, with `page` as its data (see
// WebKitPageState::attach).
void connectPopups(WebKitWebView* view, WebKitPageState* page);

// The page whose window shows a download `page` started: `page` itself, or its opener's when
// `page` is a popup that was opened only for the download, which then closes.
WebKitPageState* downloadWindowPage(WebKitPageState* page);

}  // namespace quorvel::webview
