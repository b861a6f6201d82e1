#include "browser_ui/popup_window.hpp"

#include <algorithm>
#include <string>

#include "browser_ui/failure_overlay.hpp"
#include "browser_ui/page_features.hpp"
#include "browser_ui/widget_helpers.hpp"

namespace quorvel {

namespace {

struct Popup {
    std::shared_ptr<webview::PopupPage> page;
    GtkWindow* parent;  // weak: the popup goes with it
    bool closedByPage = false;
    webview::Subscription titleChanged;
    webview::Subscription closed;
    // What the window shows when its page cannot be shown, as the main window does.
    std::unique_ptr<PageFailureOverlay> failure;
    webview::Subscription loadFailed;
    webview::Subscription loadCompleted;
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
    popup->loadFailed.cancel();
    popup->loadCompleted.cancel();
    // While the overlay it lies on still exists.
    popup->failure.reset();
    if (popup->parent) {
        g_object_remove_weak_pointer(G_OBJECT(popup->parent), reinterpret_cast<gpointer*>(&popup->parent));
        popup->parent = nullptr;
    }
    // The page asked for this end itself; in every other case it learns of it here.
    if (!popup->closedByPage) popup->page->close();
}

// The size the window `parent` has on screen (or was given), 0 by 0 without one.
std::pair<int, int> parentSize(GtkWindow* parent) {
    if (!parent) return {0, 0};
    int width = gtk_widget_get_width(GTK_WIDGET(parent));
    int height = gtk_widget_get_height(GTK_WIDGET(parent));
    if (width <= 0 || height <= 0) gtk_window_get_default_size(parent, &width, &height);
    return {std::max(width, 0), std::max(height, 0)};
}

// The area of the monitor the new window opens on: the parent's, or the display's first.
// GTK 4 tells no work area on X11; the monitor's area is the bound.
std::pair<int, int> workArea(GtkWindow* parent) {
    GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
    if (!display) return {0, 0};
    GdkMonitor* monitor = nullptr;
    GdkSurface* surface = parent ? gtk_native_get_surface(GTK_NATIVE(parent)) : nullptr;
    if (surface) monitor = gdk_display_get_monitor_at_surface(display, surface);
    g_autoptr(GdkMonitor) first = nullptr;
    if (!monitor) {
        first = GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(display), 0));
        monitor = first;
    }
    if (!monitor) return {0, 0};
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    return {area.width, area.height};
}

}  // namespace

std::pair<int, int> popupWindowSize(std::optional<std::pair<int, int>> requested, std::pair<int, int> parent,
                                    std::pair<int, int> screen) {
    auto within = [](int side, int least, int most) {
        return most > 0 ? std::clamp(side, least, std::max(least, most)) : std::max(side, least);
    };
    if (requested) {
        return {within(requested->first, kPopupMinSide, screen.first),
                within(requested->second, kPopupMinSide, screen.second)};
    }
    const int width = parent.first > 0 ? parent.first : kPopupDefaultWidth;
    const int height = parent.second > 0 ? parent.second : kPopupDefaultHeight;
    return {within(width, kPopupLeastWidth, screen.first), within(height, kPopupLeastHeight, screen.second)};
}

GtkWindow* openPopupWindow(GtkApplication* app, GtkWindow* parent, std::shared_ptr<webview::PopupPage> page,
                           const PageFeatureServices* services) {
    GtkWindow* window = GTK_WINDOW(app ? gtk_application_window_new(app) : gtk_window_new());
    // The popup goes with its opener's window. GTK's own destroy-with-parent leaves the popup
    // pointing at its parent, and a popup that outlives the parent's memory (the program
    // ending) then touches it when it goes: the popup lets go of its parent first, in a
    // handler that runs before GTK's.
    if (parent) {
        g_signal_connect_object(parent, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer popup) {
                                    gtk_window_set_transient_for(GTK_WINDOW(popup), nullptr);
                                    gtk_window_destroy(GTK_WINDOW(popup));
                                }),
                                window, G_CONNECT_DEFAULT);
    }
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);

    const auto [width, height] = popupWindowSize(page->requestedSize(), parentSize(parent), workArea(parent));
    gtk_window_set_default_size(window, width, height);
    GtkWidget* view = page->nativeView();
    GtkOverlay* features = nullptr;
    if (services) {
        webview::PopupPage* shown = page.get();
        features = attachPageFeatures(window, view, *services, {[shown]() -> webview::Page* { return shown; }, false});
        followPage(window, shown);
    } else {
        // In an overlay, where its script dialogs go.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(overlay), view);
        gtk_window_set_child(window, overlay);
    }

    // The window owns its page to the end: the page's widget is its child until it is
    // disposed, and the engine may still call on the page while it finalises.
    Popup* popup = &attach(window, kPopupKey, std::make_unique<Popup>(Popup{std::move(page), parent, false}));
    if (features) {
        // Retry loads the failed address again in the same view: a new one would lose the
        // page's opener.
        webview::PopupPage* shown = popup->page.get();
        popup->failure = std::make_unique<PageFailureOverlay>(
            features, [shown](const std::string& address) { shown->load(address); });
        const bool developerBuild = services->zoomOrigin && webview::isLoopbackAddress(*services->zoomOrigin);
        PageFailureOverlay* overlay = popup->failure.get();
        popup->loadFailed =
            shown->events().loadFailed.add([overlay, developerBuild](const webview::LoadFailure& failure) {
                overlay->show(webview::loadFailureOf(failure, developerBuild));
            });
        popup->loadCompleted = shown->events().loadCompleted.add([overlay] { overlay->clear(); });
    }
    if (parent) g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&popup->parent));
    showTitle(window, *popup, popup->page->title());
    popup->titleChanged = popup->page->events().titleChanged.add(
        [window, popup](const std::string& title) { showTitle(window, *popup, title); });
    popup->closed = popup->page->events().closedItself.add([window, popup] {
        popup->closedByPage = true;
        gtk_window_destroy(window);
    });
    g_signal_connect(window, "destroy", G_CALLBACK(onPopupDestroyed), popup);

    gtk_window_present(window);
    return window;
}

}  // namespace quorvel
