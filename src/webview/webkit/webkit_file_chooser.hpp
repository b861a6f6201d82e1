// The file dialog of a page's <input type=file>: over the view's window, filtering by the
// input's accept list (with an "All files" choice) and taking several files when the input
// takes them.
#pragma once

#include <webkit/webkit.h>

namespace quorvel::webview {

// Connects the dialog to `view`'s "run-file-chooser"; it stays until the view goes.
void connectFileChooser(WebKitWebView* view);

}  // namespace quorvel::webview
