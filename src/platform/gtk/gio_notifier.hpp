// Desktop notifications through GIO (GNotification): the desktop's notification service shows
// them in the application's name, and a click comes back as the application action
// "app.notification-clicked" with the notification's id.
#pragma once

#include <gio/gio.h>

#include <map>
#include <string>

#include "platform/glib_ptr.hpp"
#include "platform/services.hpp"

namespace quorvel::gtk {

class GioNotifier final : public DesktopNotifier {
public:
    // `application` must be registered (or be about to be, before the first notification);
    // the notifier holds a reference to it.
    explicit GioNotifier(GApplication* application);
    ~GioNotifier() override;
    GioNotifier(const GioNotifier&) = delete;
    GioNotifier& operator=(const GioNotifier&) = delete;

    void show(const std::string& id, const std::string& title, const std::string& body,
              std::function<void()> clicked) override;
    void withdraw(const std::string& id) override;

private:
    static void onClicked(GSimpleAction* action, GVariant* parameter, gpointer self);

    GlibPtr<GApplication> application_;
    GlibPtr<GSimpleAction> action_;
    std::map<std::string, std::function<void()>> clicks_;
};

}  // namespace quorvel::gtk
