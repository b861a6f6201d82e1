#include "browser_ui/page_features.hpp"

#include <memory>

#include "browser_ui/download_list.hpp"
#include "browser_ui/outside_link_prompt.hpp"
#include "browser_ui/page_notifications.hpp"
#include "browser_ui/permission_prompt.hpp"
#include "browser_ui/popup_window.hpp"
#include "browser_ui/script_dialog.hpp"

namespace quorvel {

namespace {

// What the window keeps for its features; released with the window.
struct WindowFeatures {
    OutsideLinkPrompts prompts;
    PermissionPrompts permissions;
    std::unique_ptr<PageNotifications> notifications;
    webview::Subscription outsideLinks;
    webview::Subscription popups;
    webview::Subscription permissionRequests;
    webview::Subscription pageNotifications;
    webview::Subscription scriptDialogs;
};

// True when the view `display` shows in `window` or in a window of a page it opened.
bool asksIn(GtkWindow* window, void* display) {
    GtkRoot* root = display ? gtk_widget_get_root(GTK_WIDGET(display)) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) return false;
    return GTK_WINDOW(root) == window || gtk_window_get_transient_for(GTK_WINDOW(root)) == window;
}

}  // namespace

GtkOverlay* attachPageFeatures(GtkWindow* window, GtkWidget* content, const PageFeatureServices& services) {
    auto* overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(overlay, content);
    gtk_overlay_add_overlay(overlay, createDownloadList(services.downloads, services.launcher, services.fileManager));
    gtk_window_set_child(window, GTK_WIDGET(overlay));

    auto* features = new WindowFeatures{OutsideLinkPrompts(overlay, services.decisions, services.launcher),
                                        PermissionPrompts(overlay, services.decisions),
                                        nullptr,
                                        {},
                                        {},
                                        {},
                                        {},
                                        {}};
    if (services.notifier) features->notifications = std::make_unique<PageNotifications>(window, *services.notifier);
    features->outsideLinks = services.engine.onOutsideLink(
        [features](const webview::OutsideLink& link) { features->prompts.request(link); });
    features->popups = services.engine.onPopup([window](std::shared_ptr<webview::PopupPage> page) {
        openPopupWindow(gtk_window_get_application(window), window, std::move(page));
    });
    features->permissionRequests =
        services.engine.onPermissionRequest([window, features](std::shared_ptr<webview::PermissionRequest> request) {
            if (asksIn(window, request->display())) features->permissions.request(std::move(request));
        });
    features->pageNotifications =
        services.engine.onNotification([features](const std::shared_ptr<webview::PageNotification>& notification) {
            if (features->notifications) features->notifications->show(notification);
        });
    // Every view's, popups' included: each goes over the window of the view that asked.
    features->scriptDialogs = services.engine.onScriptDialog(
        [](webview::ScriptDialogRequest request) { showScriptDialog(std::move(request)); });
    g_object_set_data_full(G_OBJECT(window), "quorvel-page-features", features,
                           [](gpointer data) { delete static_cast<WindowFeatures*>(data); });
    return overlay;
}

}  // namespace quorvel
