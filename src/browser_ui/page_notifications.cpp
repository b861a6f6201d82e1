/*
 * Keeps each shown notification in a map under a desktop id such as "page-7", with the
 * subscription that hears the page close it. A click and a close both end in erasing that entry,
 * so whichever comes second finds nothing and does nothing.
 */
#include "browser_ui/page_notifications.hpp"

#include <utility>

namespace quorvel {

PageNotifications::PageNotifications(GtkWindow* window, DesktopNotifier& notifier)
    : window_(window), notifier_(notifier) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

PageNotifications::~PageNotifications() {
    for (const auto& [id, shown] : shown_) notifier_.withdraw(id);
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void PageNotifications::show(const std::shared_ptr<webview::PageNotification>& notification) {
    const std::string id = "page-" + std::to_string(notification->id());
    Shown entry{notification, notification->onClosed([this, id] { closed(id); })};
    shown_.insert_or_assign(id, std::move(entry));
    notifier_.show(id, notification->title(), notification->body(), [this, id] { clicked(id); });
}

void PageNotifications::clicked(const std::string& id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    // Moved out before the entry is erased, so the notification lives until clicked() has
    // returned, while the map has already forgotten it.
    const std::shared_ptr<webview::PageNotification> notification = std::move(it->second.notification);
    shown_.erase(it);
    if (window_) gtk_window_present(window_);
    notification->clicked();
}

void PageNotifications::closed(const std::string& id) {
    if (shown_.erase(id) == 0) return;
    notifier_.withdraw(id);
}

}  // namespace quorvel
