// The shell's web area: one web view instance for the entry address, its error and ready
// reports passed through to the shell unchanged.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "webview/embedded_windows_web_view.hpp"

namespace quorvel {

struct WebContainer {
    std::function<void(const std::string&)> onError;
    std::function<void()> onReady;

    // A new widget holding a new web view instance; destroying the widget disposes it.
    GtkWidget* build(webview::WebViewProcessState& process, const std::string& initialUrl) const;
    // Disposes the instance of a widget made by build() now, before the widget goes.
    static void dispose(GtkWidget* widget);
};

}  // namespace quorvel
