// Shows a page's notifications on the desktop for as long as the page keeps them: the page
// closing one takes it away, and a click on one brings the window forward and tells the page.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "platform/services.hpp"
#include "webview/page_permissions.hpp"

namespace quorvel {

class PageNotifications {
public:
    // `window` is brought forward by a click; `notifier` must outlive this.
    PageNotifications(GtkWindow* window, DesktopNotifier& notifier);
    // Takes away the notifications still shown: their clicks would have nowhere to go.
    ~PageNotifications();
    PageNotifications(const PageNotifications&) = delete;
    PageNotifications& operator=(const PageNotifications&) = delete;

    void show(const std::shared_ptr<webview::PageNotification>& notification);

private:
    struct Shown {
        std::shared_ptr<webview::PageNotification> notification;
        webview::Subscription closed;
    };
    void clicked(const std::string& id);
    void closed(const std::string& id);

    GtkWindow* window_;  // weak
    DesktopNotifier& notifier_;
    std::map<std::string, Shown> shown_;
};

}  // namespace quorvel
