#include "browser_ui/popup_window.hpp"

#include <algorithm>
#include <string>

#include "browser_ui/widget_helpers.hpp"

namespace quorvel {

namespace {

struct Popup {
    std::shared_ptr<webview::PopupPage> page;
    GtkWindow* parent;  // weak: the popup goes with it
    bool closedByPage = false;
    webview::Subscription titleChanged;
    webview::Subscription closed;
};
inline constexpr ObjectKey<Popup> kPopupKey{"quorvel-popup-page"};

void showTitle(GtkWindow* window, Popup& popup, const std::string& title) {
    if (!title.empty()) {
        gtk_window_set_title(window, title.c_str());
        return;
    }
    const char* parentTitle = popup.parent ? gtk_window_get_title(popup.parent) : nullptr;
    gtk_window_set_title(window, parentTitle ? parentTitle : "");
}

void onPopupDestroyed(GtkWidget* window, gpointer data) {
    auto* popup = static_cast<Popup*>(data);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onPopupDestroyed), data);
    popup->titleChanged.cancel();
    popup->closed.cancel();
    if (popup->parent) {
        g_object_remove_weak_pointer(G_OBJECT(popup->parent), reinterpret_cast<gpointer*>(&popup->parent));
        popup->parent = nullptr;
    }
    // The page asked for this end itself; in every other case it learns of it here.
    if (!popup->closedByPage) popup->page->close();
}

}  // namespace

GtkWindow* openPopupWindow(GtkApplication* app, GtkWindow* parent, std::shared_ptr<webview::PopupPage> page) {
    GtkWindow* window = GTK_WINDOW(app ? gtk_application_window_new(app) : gtk_window_new());
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);

    int width = kPopupDefaultWidth;
    int height = kPopupDefaultHeight;
    if (const auto size = page->requestedSize()) {
        width = std::clamp(size->first, kPopupMinSide, kPopupMaxSide);
        height = std::clamp(size->second, kPopupMinSide, kPopupMaxSide);
    }
    gtk_window_set_default_size(window, width, height);
    // In an overlay, where its script dialogs go.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), static_cast<GtkWidget*>(page->display()));
    gtk_window_set_child(window, overlay);

    // The window owns its page to the end: the page's widget is its child until it is
    // disposed, and the engine may still call on the page while it finalises.
    Popup* popup = &attach(window, kPopupKey, std::make_unique<Popup>(Popup{std::move(page), parent, false, {}, {}}));
    if (parent) g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&popup->parent));
    showTitle(window, *popup, popup->page->title());
    popup->titleChanged =
        popup->page->onTitleChanged([window, popup](const std::string& title) { showTitle(window, *popup, title); });
    popup->closed = popup->page->onClose([window, popup] {
        popup->closedByPage = true;
        gtk_window_destroy(window);
    });
    g_signal_connect(window, "destroy", G_CALLBACK(onPopupDestroyed), popup);

    gtk_window_present(window);
    return window;
}

}  // namespace quorvel
