// What a window offers around its page, as a browser would: the list of downloads over the
// page, a question before a link goes to another program, windows of their own for the pages
// the page opens, a question when a page wants a permission or a server a password, the
// address of the link under the pointer, and the page's notifications on the desktop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/client_certificates.hpp"
#include "platform/services.hpp"
#include "webview/client_certificate_choices.hpp"
#include "webview/download_manager.hpp"
#include "webview/page.hpp"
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
    // The origin whose zoom level is remembered (the application's), if it has one.
    std::optional<std::string> zoomOrigin;
    // Whether GTK's inspector keys stay (debug builds).
    bool toolkitInspector = false;
    // Client certificates: the choices made (null: a server asking for one gets none), the
    // user's token certificates and the dialog for "Choose a file..." (each null: not offered).
    webview::ClientCertificateChoices* certificateChoices = nullptr;
    ClientCertificateStore* certificateStore = nullptr;
    FileDialog* certificateFileDialog = nullptr;
};

// The page a window shows, as its surroundings reach it.
struct WindowPage {
    // The page's view; null while there is none (the main window between two views).
    std::function<webview::Page*()> view;
    // The main window: closing it ends the program.
    bool main = false;
};

// The one place that builds a window's surroundings, the main window's and each popup's: puts
// `content` in an overlay with the download list over it and makes the overlay the window's
// child, adds the window's keys with the find bar and the zoom indicator, and makes every
// close ask the page first. The main window shows the engine's notifications on the desktop.
// Returns the overlay, whose child may be replaced.
GtkOverlay* attachPageFeatures(GtkWindow* window, GtkWidget* content, const PageFeatureServices& services,
                               const WindowPage& page);

// From now on `window` (given its features by attachPageFeatures) hears `page`, the page it
// shows, and no page it showed before: what the page asks (outside links, permissions, script
// dialogs, client certificates, sign-ins, new windows) is asked or opened over the window, and
// the downloads it starts and the link under the pointer show in it. Null: no page.
void followPage(GtkWindow* window, webview::Page* page);

}  // namespace quorvel
