// Closing a window asks its page first, as a browser does: however the close comes (the title
// bar's button, the desktop's close, Ctrl+W), the page runs its beforeunload, and a page that
// asks gets the "Leave this page?" question over its window. Stay keeps the window as it is;
// Leave closes it. A window without such a page closes at once.
//
// Closing the main window (or Ctrl+Q) ends the program, and so closes every window: each
// page is asked in turn, the popups first and the main window last, and only when every one
// agreed do they all close. One Stay, and nothing closes.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "webview/page.hpp"

namespace quorvel {

// Makes every close of `window` ask `page()` first (null: nothing to ask). With
// `endsProgram`, closing it ends the program as above.
void askBeforeClosing(GtkWindow* window, std::function<webview::Page*()> page, bool endsProgram);

// Ends the program that `window` belongs to, asking every window's page first; what Ctrl+Q
// does. Does nothing while the windows are being asked already.
void quitAsking(GtkWindow* window);

}  // namespace quorvel
