// The keys and mouse moves a browser user reaches for, in every window of the program. One
// table, windowKeyOf(), decides what each key does and whether the page sees it first; the
// README's table of keys is this function's.
//
// The find, zoom and print keys are the page's first: they act only when the page did not
// handle them (a page that calls preventDefault() on keydown keeps the key, as in a
// browser). WebKitGTK hands an event the page left alone back to the window, where a
// bubble-phase controller sees it. The reload, close and history keys are the program's, taken
// before the page sees them: reloading and closing must work on a page that misbehaves (as in
// a browser, a page cannot keep Ctrl+W), and WebKitGTK
// reports Alt+Left and Alt+Right handled by its own arrow-key handling whatever the page
// did. Ctrl+wheel and the mouse's back and forward buttons are the program's too: WebKitGTK
// does not hand an unhandled scroll or button back.
//
// Ctrl+V and Shift+Insert in the page are the program's as well: it reads the clipboard and
// hands the page what the engine would not (an image, the clipboard's types) before pasting.
//
// F6 and Shift+F6 are the program's too: they move the focus from the page to the parts around
// it that can take it (the find bar, the download card) and back, so that the keyboard alone
// reaches them, as F6 does in a browser.
//
// Builds without the toolkit inspector also take Ctrl+Shift+I and Ctrl+Shift+D, when the page
// leaves them, before GTK's own window binding would open its inspector on them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "webview/page.hpp"
#include "webview/user_decisions.hpp"

namespace quorvel {

enum class WindowCommand {
    None,
    Reload,
    HardReload,  // bypassing the cache
    Find,
    FindNext,
    FindPrevious,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Back,
    Forward,
    Print,
    Paste,        // the desktop's clipboard into the page, when the page has the focus
    CloseWindow,  // asking the page first
    Quit,         // every window, asking each page first
    Swallow,      // taken from GTK's own bindings and dropped
    NextPane,     // the focus to the next part of the window: the page, the find bar, the download card
    PreviousPane,
};

// Who gets a key first.
enum class KeyTurn {
    Program,    // the window, before the page sees the key
    PageFirst,  // the page; the window acts only when the page left the key alone
};

struct WindowKey {
    WindowCommand command = WindowCommand::None;
    KeyTurn turn = KeyTurn::PageFirst;
    // Whether a key held down acts again on each of its auto-repeats.
    bool repeats = true;
};

// What the key `keyval` pressed with the modifiers `state` does in a window.
WindowKey windowKeyOf(guint keyval, GdkModifierType state, bool toolkitInspector);

struct BrowserKeyOptions {
    // The page the keys act on; null while there is none.
    std::function<webview::Page*()> currentView;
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

// Makes the close and quit keys of `owner` work in `dialog`, a dialog of the toolkit's over
// it (the print dialog), which takes the keys while it shows: Ctrl+W closes `owner` as it
// would otherwise (its page dismisses the dialog first), Ctrl+Q ends the program.
void attachDialogKeys(GtkWindow* dialog, GtkWindow* owner);

// Gives a new view the zoom level remembered for `origin`.
void applyRememberedZoom(webview::Page& view, const webview::UserDecisions& decisions,
                         const std::optional<std::string>& origin);

}  // namespace quorvel
