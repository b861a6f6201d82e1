// The page's context menu, shaped for a desktop program: a link to another site opens in the
// user's browser, an editable field offers Undo and Redo, the engine's spelling suggestions
// stay first, the save items ask where (webkit_downloads.hpp), and the program's own items
// end only the menu of the page itself, not that of a link, an image or a field.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

class WebKitPageState;

// Connects the menu's handler to `view`, with `page` as its data (see WebKitPageState::attach).
void connectContextMenu(WebKitWebView* view, WebKitPageState* page);

}  // namespace quorvel::webview
