// The shell's web area: one web view instance for the entry address, its error and ready
// reports passed through to the shell unchanged.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "webview/embedded_windows_web_view.hpp"

namespace quorvel {

struct WebContainer {
    webview::EmbeddedWindowsWebView::OnError onError;
    std::function<void()> onReady;

    // A new widget holding a new web view instance for the entry address `initialUrl`, which
    // loads `firstLoad` first when it is not empty; destroying the widget disposes it.
    GtkWidget* build(webview::WebViewProcessState& process, const std::string& initialUrl,
                     std::string firstLoad = {}) const;
    // Disposes the instance of a widget made by build() now, before the widget goes.
    static void dispose(GtkWidget* widget);
};

}  // namespace quorvel
