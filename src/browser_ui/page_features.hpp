// What a window offers around its page, as a browser would: the list of downloads over the
// page, a question before a link goes to another program, windows of their own for the pages
// the page opens, a question when a page wants a permission, and the page's notifications on
// the desktop.
#pragma once

#include <gtk/gtk.h>

#include "platform/services.hpp"
#include "webview/download_manager.hpp"
#include "webview/user_decisions.hpp"
#include "webview/web_view_engine.hpp"

namespace quorvel {

// Process-wide, created in main; each must outlive the windows.
struct PageFeatureServices {
    webview::WebViewEngine& engine;
    webview::DownloadManager& downloads;
    webview::UserDecisions& decisions;
    UrlLauncher* launcher = nullptr;
    FileManager* fileManager = nullptr;
    DesktopNotifier* notifier = nullptr;  // null: pages' notifications are not shown
};

// Puts `content` in an overlay with the download list over it and makes the overlay the
// window's child; for as long as the window exists, the engine's outside links and its pages'
// permission requests are asked about over it, the pages it opens get windows above it, and
// its notifications show on the desktop. Returns the overlay, whose
// child may be replaced.
GtkOverlay* attachPageFeatures(GtkWindow* window, GtkWidget* content, const PageFeatureServices& services);

}  // namespace quorvel
