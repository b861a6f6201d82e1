// Puts one EmbeddedWindowsWebView on screen: a centred spinner until the view is ready,
// then the view filling the space. The returned widget owns the instance and disposes it
// when the widget is destroyed (the shell replacing it on Retry, or the window closing).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "webview/embedded_windows_web_view.hpp"

namespace quorvel {

// Creates the widget and starts the instance, which loads `firstLoad` first when it is not
// empty (see EmbeddedWindowsWebView). The engine of `process` must be the WebKitGTK engine
// (its controllers show a GtkWidget).
GtkWidget* createWebViewWidget(webview::WebViewProcessState& process, std::string initialUrl,
                               webview::EmbeddedWindowsWebView::OnError onError,
                               webview::EmbeddedWindowsWebView::OnReady onReady, std::string firstLoad = {});

// Disposes the instance a widget made by createWebViewWidget holds, at once rather than
// whenever the widget itself goes away; later calls do nothing.
void disposeWebViewWidget(GtkWidget* widget);

// The view of a widget made by createWebViewWidget, or null once it was disposed (or for any
// other widget).
webview::WebViewController* webViewControllerOf(GtkWidget* widget);

}  // namespace quorvel
