// Pasting from the desktop's clipboard into a page as a browser does. WebKitGTK 2.50 hands a
// page's paste event an empty clipboardData: no types even for text, and nothing at all for an
// image (a screenshot), which chat, issue and document applications take from there. The
// program reads the clipboard itself when the user pastes (the paste keys, the context menu's
// Paste) and hands the page what it holds: text/plain, text/html and an image as an
// "image/png" File, listed in clipboardData.types ("Files" for the image). The engine's own
// paste then runs as before, so that text lands in a field as usual; the page's listeners see
// the event's clipboardData filled in.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

// The script, run at the start of every document in every frame, that fills in the next paste
// event of its document with what pasteFromClipboard() handed it.
const char* clipboardPasteScript();

// Reads the clipboard of `view`'s display, hands it to the page, then pastes in `view`.
void pasteFromClipboard(WebKitWebView* view);

}  // namespace quorvel::webview
