// The keys and mouse moves a browser user reaches for, in the program's window, in one place:
//
//   Ctrl+F                find bar; F3 / Shift+F3 (or Ctrl+G / Ctrl+Shift+G) next / previous
//   Ctrl+plus, Ctrl+=     zoom in; Ctrl+minus zoom out; Ctrl+0 back to 100 %
//   Ctrl+wheel            zoom in (up) and out (down)
//   Alt+Left / Alt+Right  back / forward in the view's history, as the mouse's back and
//                         forward buttons (and the keyboard's Back / Forward keys)
//   Ctrl+P                print
//
// The find, zoom and print keys are the page's first: they act only when the page did not
// handle them (a page that calls preventDefault() on keydown keeps the key, as in a
// browser). WebKitGTK hands an event the page left alone back to the window, where a
// bubble-phase controller sees it. The history keys, Ctrl+wheel and the mouse buttons are
// the program's, taken before the page sees them: WebKitGTK reports Alt+Left and Alt+Right
// handled by its own arrow-key handling whatever the page did, and does not hand an
// unhandled scroll or button back; the zoom and the way back should work on every page.
// The reload keys (Ctrl+R, F5, ...) belong to the reload channel (webview_shell_channel.hpp),
// the program's before the page's.
//
// Builds without the toolkit inspector also take Ctrl+Shift+I and Ctrl+Shift+D, when the page
// leaves them, before GTK's own window binding would open its inspector on them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "webview/user_decisions.hpp"
#include "webview/web_view_engine.hpp"

namespace quorvel {

struct BrowserKeyOptions {
    // The view the keys act on; null while there is none.
    std::function<webview::WebViewController*()> currentView;
    // Where the zoom level is remembered, for `zoomOrigin` (the application's origin);
    // nothing is remembered without one. Must outlive the window.
    webview::UserDecisions& decisions;
    std::optional<std::string> zoomOrigin;
    // Whether GTK's inspector keys stay (debug builds).
    bool toolkitInspector = false;
};

// Adds the keys to `window` and the find bar and the zoom indicator to `overlay`, which
// covers the page.
void attachBrowserKeys(GtkWindow* window, GtkOverlay* overlay, BrowserKeyOptions options);

// Gives a new view the zoom level remembered for `origin`.
void applyRememberedZoom(webview::WebViewController& view, const webview::UserDecisions& decisions,
                         const std::optional<std::string>& origin);

}  // namespace quorvel
